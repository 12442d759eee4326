// The four stream decoders behind open_decompressor, and the read buffer they take their input
// from. Each decoder works straight out of the buffer's window and straight into the caller's
// buffer, so a large caller buffer (the copy loop hands over megabytes) gets the decoder's
// fastest path with no copy in between.
#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "decompress/reader.h"
#include "platform/owned_fd.h"

namespace quorvel {

// A capacity of 0 is raised to 1, because an empty buffer would make every refill look like the
// end of the input.
BufferedReader::BufferedReader(ProgressReader inner, std::size_t capacity)
    : inner_(std::move(inner)), buffer_(std::max<std::size_t>(capacity, 1)) {}

// Returns the unread bytes without consuming them, and reads from inner_ only when none are left.
// An empty span therefore means the end of the input. The span points into buffer_, so it holds
// only until the next refill.
IoResult<std::span<const std::uint8_t>> BufferedReader::fill_buf() {
    if (pos_ == end_) {
        // Reset before reading, so that a failed read leaves an empty buffer and not stale bytes.
        pos_ = end_ = 0;
        for (;;) {
            auto n = inner_.read(buffer_);
            if (n) {
                end_ = *n;
                break;
            }
            if (n.error().kind != IoErrorKind::Interrupted) return std::unexpected(n.error());
        }
    }
    return std::span<const std::uint8_t>(buffer_.data() + pos_, end_ - pos_);
}

// Clamped, so pos_ never passes end_ and the subtraction in fill_buf cannot wrap.
void BufferedReader::consume(std::size_t n) { pos_ = std::min(pos_ + n, end_); }

IoResult<std::size_t> BufferedReader::read(std::span<std::uint8_t> buf) {
    if (buf.empty()) return 0;
    // Reading straight into the caller's buffer saves a copy. It is allowed only when nothing is
    // buffered, or bytes would arrive out of order. Unlike fill_buf, this path hands an
    // Interrupted error on to the caller.
    if (pos_ == end_ && buf.size() >= buffer_.size()) return inner_.read(buf);
    auto have = fill_buf();
    if (!have) return std::unexpected(have.error());
    const std::size_t n = std::min(have->size(), buf.size());
    if (n > 0) std::memcpy(buf.data(), have->data(), n);
    consume(n);
    return n;
}

namespace {

// Shared by decode_into, ZstdDecoder and lzma_text, so a truncated file gives the same message
// whichever of them notices it.
constexpr std::string_view kUnexpectedEnd = "unexpected end of file";

IoError decode_error(std::string text) { return IoError{IoErrorKind::InvalidData, std::move(text), 0}; }

// Longest piece handed to a decoder whose lengths are 32-bit.
std::size_t clamp_u32(std::size_t n) { return std::min<std::size_t>(n, UINT_MAX); }

// One decoder step: the input it may take (empty at the end of the input) and the room for its
// output; it reports what it took and gave and whether the whole stream is complete.
struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
};

// The loop every decoder shares: feed the buffered input until some output comes, the stream
// is complete, or the input ends where it should not.
template <class Decoder>
IoResult<std::size_t> decode_into(BufferedReader& input, Decoder& d, std::span<std::uint8_t> out) {
    // With no room for output a decoder could stall, and the check for missing progress below
    // would report a false error.
    if (out.empty()) return 0;
    for (;;) {
        if (d.complete()) {
            // A complete stream may be followed by another one (members, frames, streams).
            auto more = input.fill_buf();
            if (!more) return std::unexpected(more.error());
            // The only place that returns 0 for a non-empty buffer: the true end of the data.
            if (more->empty()) return 0;
            auto restarted = d.restart();
            if (!restarted) return std::unexpected(restarted.error());
        }
        auto in = input.fill_buf();
        if (!in) return std::unexpected(in.error());
        auto step = d.step(*in, out);
        if (!step) return std::unexpected(step.error());
        // Must precede the return below, or the same input would be decoded twice.
        input.consume(step->consumed);
        // A step may both give output and finish the stream; the next call then sees complete()
        // and looks for a following stream.
        if (step->produced > 0) return step->produced;
        if (d.complete()) continue;
        // The span still has the size it had before consume, so empty means that no input was left
        // to offer, not that this step used it up.
        if (in->empty()) return io_fail(decode_error(std::string(kUnexpectedEnd)));
        // Input was offered, yet nothing was taken or given. Going round again would repeat this
        // forever.
        if (step->consumed == 0) return io_fail(decode_error("the decoder made no progress"));
    }
}

// Decodes gzip members one at a time. A finished member sets complete_, and decode_into calls
// restart only if more bytes follow, so whatever follows a member must be another valid member.
class GzipDecoder {
public:
    GzipDecoder() {
        std::memset(&zs_, 0, sizeof zs_);
        // Adding 16 makes zlib expect a gzip header and trailer and check them; MAX_WBITS allows
        // the full 32 KiB window.
        ok_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
    }
    ~GzipDecoder() {
        if (ok_) inflateEnd(&zs_);
    }
    // zlib's internal state points back at zs_, so the object has to stay where it was built.
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    bool complete() const { return complete_; }
    IoStatus restart() {
        // Keeps the allocated state and the gzip setting, and expects a new header next.
        if (inflateReset(&zs_) != Z_OK) return io_fail(decode_error("cannot restart the gzip decoder"));
        complete_ = false;
        return {};
    }
    IoResult<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        if (!ok_) return io_fail(IoError::other("cannot start the gzip decoder"));
        // No input while a member is unfinished: the empty step makes decode_into report the
        // unexpected end.
        if (in.empty()) return Step{};
        // The cast only satisfies zlib's older signature; inflate does not write to its input.
        zs_.next_in = const_cast<Bytef*>(in.data());
        // Anything beyond the 32-bit limit stays in the buffer, as only the bytes taken are
        // reported as consumed.
        zs_.avail_in = static_cast<uInt>(clamp_u32(in.size()));
        zs_.next_out = out.data();
        zs_.avail_out = static_cast<uInt>(clamp_u32(out.size()));
        const uInt in_before = zs_.avail_in;
        const uInt out_before = zs_.avail_out;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        const Step s{in_before - zs_.avail_in, out_before - zs_.avail_out};
        switch (rc) {
            case Z_STREAM_END:
                complete_ = true;
                return s;
            case Z_OK:
            // Z_BUF_ERROR says that this call could make no progress, not that the data is
            // damaged. decode_into judges from the counts.
            case Z_BUF_ERROR:
                return s;
            case Z_MEM_ERROR:
                return io_fail(IoError::other("out of memory"));
            default:
                // zlib does not set msg for every failure, hence the fallback text.
                return io_fail(decode_error(zs_.msg ? zs_.msg : "invalid gzip data"));
        }
    }

private:
    z_stream zs_;
    bool ok_ = false;
    bool complete_ = false;
};

// Decodes any number of consecutive frames with one context. Completion is recognised only when
// step is called with empty input between frames, so frame_open_ has to be current after each
// call.
class ZstdDecoder {
public:
    ZstdDecoder() : ds_(ZSTD_createDStream()) {
        // Every window the format allows (up to 2 GiB, as `zstd --long=31` writes), not only the
        // library's default of 128 MiB: such files are valid, and refusing them as damaged is wrong.
        if (ds_) {
            const ZSTD_bounds window = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
            if (!ZSTD_isError(window.error)) ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, window.upperBound);
        }
    }
    ~ZstdDecoder() { ZSTD_freeDStream(ds_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    // Frames follow each other without a restart; the stream is complete once the input ends
    // right after a finished frame.
    bool complete() const { return ended_; }
    IoStatus restart() { return {}; }
    IoResult<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        if (!ds_) return io_fail(IoError::other("cannot start the zstd decoder"));
        // The input ended on a frame boundary. A file without a single byte is an error here, not
        // an empty result.
        if (in.empty() && !frame_open_) {
            if (!seen_input_) return io_fail(decode_error(std::string(kUnexpectedEnd)));
            ended_ = true;
            return Step{};
        }
        seen_input_ = true;
        ZSTD_inBuffer ib{in.data(), in.size(), 0};
        ZSTD_outBuffer ob{out.data(), out.size(), 0};
        const std::size_t rc = ZSTD_decompressStream(ds_, &ob, &ib);
        if (ZSTD_isError(rc)) return io_fail(decode_error(ZSTD_getErrorName(rc)));
        // Zero means a frame is fully decoded and flushed. While it is non-zero, step still calls
        // the library on empty input, so output held inside can come out; if none comes,
        // decode_into reports the truncation.
        frame_open_ = rc != 0;
        return Step{ib.pos, ob.pos};
    }

private:
    ZSTD_DStream* ds_;
    bool frame_open_ = false;
    bool seen_input_ = false;
    bool ended_ = false;
};

std::string lzma_text(lzma_ret rc) {
    switch (rc) {
        case LZMA_MEM_ERROR: return "out of memory";
        case LZMA_MEMLIMIT_ERROR: return "memory usage limit reached";
        case LZMA_FORMAT_ERROR: return "file format not recognized";
        case LZMA_OPTIONS_ERROR: return "unsupported options";
        case LZMA_DATA_ERROR: return "compressed data is corrupt";
        // liblzma gives this when repeated calls can make no progress, which is what a truncated
        // file leads to.
        case LZMA_BUF_ERROR: return std::string(kUnexpectedEnd);
        default: return "internal decoder error";
    }
}

class XzDecoder {
public:
    XzDecoder() {
        // Concatenated streams are decoded one after the other, as the system's xz tool does;
        // stopping after the first one would silently drop the rest of the file.
        ok_ = lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    }
    // Valid even when the start failed, since s_ begins as LZMA_STREAM_INIT.
    ~XzDecoder() { lzma_end(&s_); }
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    bool complete() const { return complete_; }
    // In concatenated mode the end is reported only after LZMA_FINISH. This is reached only if the
    // input yields bytes after it had already reported its end.
    IoStatus restart() { return io_fail(decode_error("data after the end of the xz stream")); }
    IoResult<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        if (!ok_) return io_fail(IoError::other("cannot start the xz decoder"));
        s_.next_in = in.data();
        s_.avail_in = in.size();
        s_.next_out = out.data();
        s_.avail_out = out.size();
        // Empty input is the end of the file, and LZMA_FINISH passes that on. Without it the
        // concatenating decoder would go on waiting for another stream and never return
        // LZMA_STREAM_END.
        const lzma_ret rc = lzma_code(&s_, in.empty() ? LZMA_FINISH : LZMA_RUN);
        // liblzma counts in 64 bits, so no clamping is needed here.
        const Step st{in.size() - s_.avail_in, out.size() - s_.avail_out};
        if (rc == LZMA_STREAM_END) {
            complete_ = true;
            return st;
        }
        if (rc == LZMA_OK) return st;
        // Lack of memory says nothing about the file, so it must not be reported as InvalidData.
        if (rc == LZMA_MEM_ERROR) return io_fail(IoError::other(lzma_text(rc)));
        return io_fail(decode_error(lzma_text(rc)));
    }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    bool ok_ = false;
    bool complete_ = false;
};

std::string bzip2_text(int rc) {
    switch (rc) {
        case BZ_DATA_ERROR_MAGIC: return "invalid bzip2 header";
        case BZ_DATA_ERROR: return "data integrity error";
        case BZ_MEM_ERROR: return "out of memory";
        default: return "internal decoder error";
    }
}

// Works like GzipDecoder, stream by stream, but a restart rebuilds the library state.
class Bzip2Decoder {
public:
    Bzip2Decoder() { init(); }
    ~Bzip2Decoder() {
        if (ok_) BZ2_bzDecompressEnd(&s_);
    }
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    bool complete() const { return complete_; }
    IoStatus restart() {
        // libbz2 has no reset call, so the old state is released and a new one made. If init
        // fails, ok_ becomes false and the destructor does not release it a second time.
        if (ok_) BZ2_bzDecompressEnd(&s_);
        init();
        if (!ok_) return io_fail(IoError::other("cannot start the bzip2 decoder"));
        complete_ = false;
        return {};
    }
    IoResult<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        if (!ok_) return io_fail(IoError::other("cannot start the bzip2 decoder"));
        // As in the gzip decoder, an empty step lets decode_into report the truncation.
        if (in.empty()) return Step{};
        s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        s_.avail_in = static_cast<unsigned>(clamp_u32(in.size()));
        s_.next_out = reinterpret_cast<char*>(out.data());
        s_.avail_out = static_cast<unsigned>(clamp_u32(out.size()));
        const unsigned in_before = s_.avail_in;
        const unsigned out_before = s_.avail_out;
        const int rc = BZ2_bzDecompress(&s_);
        const Step st{in_before - s_.avail_in, out_before - s_.avail_out};
        if (rc == BZ_STREAM_END) {
            complete_ = true;
            return st;
        }
        if (rc == BZ_OK) return st;
        if (rc == BZ_MEM_ERROR) return io_fail(IoError::other(bzip2_text(rc)));
        return io_fail(decode_error(bzip2_text(rc)));
    }

private:
    void init() {
        // Zeroed allocator pointers select the library's malloc and free, and clearing also drops
        // the finished stream's pointers.
        std::memset(&s_, 0, sizeof s_);
        // The zeros ask for no diagnostic output and for the faster algorithm, which needs more
        // memory than the small one.
        ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    }
    bz_stream s_;
    bool ok_ = false;
    bool complete_ = false;
};

// Joins one decoder to its input behind the ByteReader interface. It owns both, and the input must
// not be null, because read dereferences it.
template <class Decoder>
class DecodingReader final : public ByteReader {
public:
    explicit DecodingReader(std::unique_ptr<BufferedReader> input) : input_(std::move(input)) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        // Checked before the decoder is touched, so even a read into an empty buffer repeats the
        // stored error.
        if (failed_) return io_fail(*failed_);
        auto n = decode_into(*input_, decoder_, buf);
        // A decoder is not resumed after an error: the same error answers every later read.
        if (!n) failed_ = n.error();
        return n;
    }

private:
    std::unique_ptr<BufferedReader> input_;
    Decoder decoder_;
    std::optional<IoError> failed_;
};

}  // namespace

std::unique_ptr<ByteReader> open_decompressor(Compression compression, std::unique_ptr<BufferedReader> input) {
    switch (compression) {
        case Compression::Gzip: return std::make_unique<DecodingReader<GzipDecoder>>(std::move(input));
        case Compression::Zstd: return std::make_unique<DecodingReader<ZstdDecoder>>(std::move(input));
        case Compression::Xz: return std::make_unique<DecodingReader<XzDecoder>>(std::move(input));
        case Compression::Bzip2: return std::make_unique<DecodingReader<Bzip2Decoder>>(std::move(input));
        case Compression::None: break;
    }
    // Without compression the buffered input is itself the reader, and its bytes pass through
    // unchanged.
    return input;
}

namespace {

using platform::OwnedFd;

// A ProgressReader over an owned descriptor; a broken pipe reads as the end of the input.
ProgressReader progress_reader_over(std::shared_ptr<OwnedFd> file, CancelFlag cancel, ProgressCounter done) {
    // The descriptor is shared, so it stays open for as long as any copy of this function exists.
    ProgressReader::ReadFn read = [file = std::move(file)](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(file->fd, buf.data(), buf.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            if (errno == EPIPE) return std::size_t{0};
            return io_fail(IoError::from_errno(errno));
        }
    };
    return ProgressReader(std::move(read), std::move(cancel), std::move(done));
}

}  // namespace

IoResult<std::unique_ptr<BufferedReader>> open_compressed_input(const std::filesystem::path& path,
                                                                const CancelFlag& cancel,
                                                                const ProgressPair& progress) {
    // Blocking, unlike read_file_head: opening a named pipe waits here until a writer appears.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    // Takes ownership before the checks below, so their error returns do not leak the descriptor.
    auto file = std::make_shared<OwnedFd>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return io_fail(IoError::from_errno(errno));
    // Opening a directory read-only succeeds, and the failure would otherwise surface only at the
    // first read.
    if (S_ISDIR(st.st_mode)) return io_fail(IoError{IoErrorKind::IsDirectory, "path is a directory", EISDIR});
    // The total is the compressed size, not the unpacked one. It is 0 for input without a known
    // size, such as a pipe.
    progress.total.store(static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
    return std::make_unique<BufferedReader>(progress_reader_over(std::move(file), cancel, progress.done));
}

// Failures to open come back from here, but no compressed byte has been read yet. A damaged file
// or a decoder that could not start shows up only at the first read.
IoResult<std::unique_ptr<ByteReader>> open_decompressing_reader(const std::filesystem::path& path,
                                                                Compression compression, CancelFlag cancel,
                                                                ProgressPair progress) {
    auto input = open_compressed_input(path, cancel, progress);
    if (!input) return io_fail(input.error());
    if (compression == Compression::None) return std::unique_ptr<ByteReader>(std::move(*input));
    return open_decompressor(compression, std::move(*input));
}

}  // namespace quorvel
