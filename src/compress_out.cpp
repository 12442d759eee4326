#include "compress_out.h"

#include <bzlib.h>
#include <fmt/core.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <thread>

#include "file/atomic_replace.h"
#include "i18n.h"
#include "text/tree.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Encoder output is collected here before it goes to the file.
constexpr std::size_t kEncoderOut = 262'144;
// The most handed to one encoder call (their counters are 32-bit).
constexpr std::size_t kMaxEncoderIn = std::size_t{1} << 30;

constexpr std::array<std::string_view, 10> kTarSuffixes = {
    ".tar", ".tar.gz", ".tgz", ".tar.zst", ".tzst", ".tar.xz", ".txz", ".tar.bz2", ".tbz2", ".tbz",
};

struct ExtensionRow {
    std::string_view extension;
    Compression compression;
};
constexpr std::array<ExtensionRow, 7> kExtensions = {{
    {"gz", Compression::Gzip},
    {"gzip", Compression::Gzip},
    {"zst", Compression::Zstd},
    {"zstd", Compression::Zstd},
    {"xz", Compression::Xz},
    {"bz2", Compression::Bzip2},
    {"bzip2", Compression::Bzip2},
}};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Threads a zstd frame is compressed on: the cores, at most 4 (a frame is cut into four jobs).
int zstd_workers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

IoError encoder_error(std::string_view format, int code) {
    return IoError::other(fmt::format("{} compression failed (code {})", format, code));
}

}  // namespace

std::string_view compression_name(Compression c) {
    switch (c) {
    case Compression::Gzip: return "gzip";
    case Compression::Zstd: return "zstd";
    case Compression::Xz: return "xz";
    case Compression::Bzip2: return "bzip2";
    default: return "";
    }
}

Compression compression_from_extension(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    for (const auto& row : kExtensions)
        if (row.extension == lower) return row.compression;
    return Compression::None;
}

Compression compression_from_path(const fs::path& path) {
    if (!path.has_filename()) return Compression::None;
    const std::string name = ascii_lower(path.filename().string());
    if (name.size() >= 4) {
        for (const auto suffix : kTarSuffixes)
            if (name.ends_with(suffix)) return Compression::None;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return Compression::None;
    return compression_from_extension(std::string_view(name).substr(dot + 1));
}

// ---- The writer ------------------------------------------------------------------------------

struct CompressedWriter::Impl {
    Compression kind = Compression::None;
    FileWriter inner;
    std::string out;  // encoder output scratch

    z_stream z{};
    bool z_ready = false;
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xz_ready = false;
    bz_stream bz{};
    bool bz_ready = false;
    ZSTD_CCtx* zstd = nullptr;
    std::string zstd_in;
    std::uint64_t frames = 0;

    explicit Impl(FileWriter f) : inner(std::move(f)) {}
    ~Impl() {
        if (z_ready) deflateEnd(&z);
        if (xz_ready) lzma_end(&xz);
        if (bz_ready) BZ2_bzCompressEnd(&bz);
        if (zstd) ZSTD_freeCCtx(zstd);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    IoStatus emit(std::size_t n) { return n == 0 ? IoStatus{} : inner.write(std::string_view(out.data(), n)); }

    // ---- gzip ----
    IoStatus gzip_run(std::string_view in, int mode) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&z, mode);
            if (rc == Z_STREAM_ERROR) return io_fail(encoder_error("gzip", rc));
            if (auto r = emit(out.size() - z.avail_out); !r) return r;
            if (mode == Z_FINISH) {
                if (rc == Z_STREAM_END) return {};
                continue;
            }
            if (z.avail_in == 0 && z.avail_out != 0) return {};
        }
    }

    // ---- xz ----
    IoStatus xz_run(std::string_view in, lzma_action action) {
        xz.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        xz.avail_in = in.size();
        for (;;) {
            xz.next_out = reinterpret_cast<std::uint8_t*>(out.data());
            xz.avail_out = out.size();
            const lzma_ret rc = lzma_code(&xz, action);
            if (rc != LZMA_OK && rc != LZMA_STREAM_END) return io_fail(encoder_error("xz", static_cast<int>(rc)));
            if (auto r = emit(out.size() - xz.avail_out); !r) return r;
            if (action == LZMA_RUN) {
                if (xz.avail_in == 0 && xz.avail_out != 0) return {};
            } else if (rc == LZMA_STREAM_END) {
                return {};
            }
        }
    }

    // ---- bzip2 ----
    IoStatus bz_run(std::string_view in, int action) {
        bz.next_in = const_cast<char*>(in.data());
        bz.avail_in = static_cast<unsigned>(in.size());
        for (;;) {
            bz.next_out = out.data();
            bz.avail_out = static_cast<unsigned>(out.size());
            const int rc = BZ2_bzCompress(&bz, action);
            if (rc < 0) return io_fail(encoder_error("bzip2", rc));
            if (auto r = emit(out.size() - bz.avail_out); !r) return r;
            if (action == BZ_RUN) {
                if (bz.avail_in == 0 && bz.avail_out != 0) return {};
            } else if (action == BZ_FLUSH) {
                if (rc == BZ_RUN_OK) return {};
            } else if (rc == BZ_STREAM_END) {
                return {};
            }
        }
    }

    // ---- zstd ----
    IoStatus zstd_frame(std::string_view input) {
        const std::size_t bound = ZSTD_compressBound(input.size());
        if (out.size() < bound) out.resize(bound);
        // Streamed in, so that the library's threads take the frame's jobs at once (its one-call
        // form compresses a frame on one thread); the size given first goes into the header.
        const auto failed = [](std::size_t code) {
            return io_fail(IoError::other(fmt::format("zstd compression failed: {}", ZSTD_getErrorName(code))));
        };
        if (const std::size_t r = ZSTD_CCtx_reset(zstd, ZSTD_reset_session_only); ZSTD_isError(r)) return failed(r);
        if (const std::size_t r = ZSTD_CCtx_setPledgedSrcSize(zstd, input.size()); ZSTD_isError(r)) return failed(r);
        ZSTD_inBuffer in{input.data(), input.size(), 0};
        ZSTD_outBuffer to{out.data(), out.size(), 0};
        // The frame ends once a call told to end it has nothing left to write.
        for (bool ended = false; !ended;) {
            const ZSTD_EndDirective step = in.pos < in.size ? ZSTD_e_continue : ZSTD_e_end;
            const std::size_t left = ZSTD_compressStream2(zstd, &to, &in, step);
            if (ZSTD_isError(left)) return failed(left);
            ended = step == ZSTD_e_end && left == 0;
        }
        if (auto r = emit(to.pos); !r) return r;
        ++frames;
        return {};
    }
    IoStatus zstd_buffered_frame() {
        auto r = zstd_frame(zstd_in);
        if (r) zstd_in.clear();
        return r;
    }
};

CompressedWriter::CompressedWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompressedWriter::CompressedWriter(CompressedWriter&& other) noexcept = default;
CompressedWriter& CompressedWriter::operator=(CompressedWriter&& other) noexcept = default;
CompressedWriter::~CompressedWriter() = default;

IoResult<CompressedWriter> CompressedWriter::create(Compression compression, FileWriter inner) {
    auto impl = std::make_unique<Impl>(std::move(inner));
    const auto value = static_cast<std::uint8_t>(compression);
    impl->kind = value <= 3 ? compression : Compression::None;
    switch (impl->kind) {
    case Compression::Gzip: {
        // windowBits 15 + 16 asks for the gzip wrapper; its default header carries no name, no
        // comment, no extra field and modification time 0.
        const int rc = deflateInit2(&impl->z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) return io_fail(encoder_error("gzip", rc));
        impl->z_ready = true;
        break;
    }
    case Compression::Zstd: {
        impl->zstd = ZSTD_createCCtx();
        if (!impl->zstd) return io_fail(IoError::other("zstd compression failed: out of memory"));
        // Level 1 is the lowest-effort standard level (the negative ones are not standard).
        const std::size_t level = ZSTD_CCtx_setParameter(impl->zstd, ZSTD_c_compressionLevel, 1);
        if (ZSTD_isError(level)) return io_fail(IoError::other(fmt::format("zstd compression failed: {}", ZSTD_getErrorName(level))));
        // Each frame is compressed in parts on the library's own threads, the frame still one
        // with its content size: a large save waits for the disk rather than for one core. A
        // library built without threads refuses, and compresses on the calling thread.
        if (!ZSTD_isError(ZSTD_CCtx_setParameter(impl->zstd, ZSTD_c_nbWorkers, zstd_workers()))) {
            (void)ZSTD_CCtx_setParameter(impl->zstd, ZSTD_c_jobSize, kZstdFrameInput / 4);
        }
        impl->zstd_in.reserve(kZstdFrameInput);
        break;
    }
    case Compression::Xz: {
        lzma_options_lzma options{};
        if (lzma_lzma_preset(&options, 3)) return io_fail(IoError::other("xz compression failed: preset 3 refused"));
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret rc = lzma_stream_encoder(&impl->xz, filters, LZMA_CHECK_CRC64);
        if (rc != LZMA_OK) return io_fail(encoder_error("xz", static_cast<int>(rc)));
        impl->xz_ready = true;
        break;
    }
    case Compression::Bzip2: {
        const int rc = BZ2_bzCompressInit(&impl->bz, 6, 0, 30);
        if (rc != BZ_OK) return io_fail(encoder_error("bzip2", rc));
        impl->bz_ready = true;
        break;
    }
    default: break;
    }
    if (impl->kind != Compression::None) impl->out.resize(kEncoderOut);
    return CompressedWriter(std::move(impl));
}

Compression CompressedWriter::compression() const { return impl_->kind; }

std::uint64_t CompressedWriter::frames_written() const { return impl_->frames; }

IoResult<std::size_t> CompressedWriter::write(std::string_view bytes) {
    Impl& s = *impl_;
    switch (s.kind) {
    case Compression::None: {
        if (auto r = s.inner.write(bytes); !r) return io_fail(r.error());
        return bytes.size();
    }
    case Compression::Zstd: {
        if (s.zstd_in.empty() && bytes.size() >= kZstdFrameInput) {
            // A whole frame's input is at hand: compress it where it lies instead of copying it.
            if (auto r = s.zstd_frame(bytes.substr(0, kZstdFrameInput)); !r) return io_fail(r.error());
            return kZstdFrameInput;
        }
        const std::size_t n = std::min(bytes.size(), kZstdFrameInput - s.zstd_in.size());
        s.zstd_in.append(bytes.substr(0, n));
        if (s.zstd_in.size() >= kZstdFrameInput) {
            if (auto r = s.zstd_buffered_frame(); !r) return io_fail(r.error());
        }
        return n;
    }
    default: break;
    }
    const std::string_view piece = bytes.substr(0, std::min(bytes.size(), kMaxEncoderIn));
    IoStatus r;
    if (s.kind == Compression::Gzip) r = s.gzip_run(piece, Z_NO_FLUSH);
    else if (s.kind == Compression::Xz) r = s.xz_run(piece, LZMA_RUN);
    else r = s.bz_run(piece, BZ_RUN);
    if (!r) return io_fail(r.error());
    return piece.size();
}

IoStatus CompressedWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = write(bytes);
        if (!n) {
            if (n.error().kind == IoErrorKind::Interrupted) continue;
            return io_fail(n.error());
        }
        if (*n == 0) return io_fail(IoError::other("failed to write whole buffer"));
        bytes.remove_prefix(*n);
    }
    return {};
}

IoStatus CompressedWriter::write_all(std::initializer_list<std::string_view> buffers) {
    for (const auto b : buffers)
        if (auto r = write_all(b); !r) return r;
    return {};
}

IoStatus CompressedWriter::flush() {
    Impl& s = *impl_;
    IoStatus r;
    if (s.kind == Compression::Gzip) r = s.gzip_run({}, Z_SYNC_FLUSH);
    else if (s.kind == Compression::Xz) r = s.xz_run({}, LZMA_SYNC_FLUSH);
    else if (s.kind == Compression::Bzip2) r = s.bz_run({}, BZ_FLUSH);
    if (!r) return r;
    return s.inner.flush();
}

IoResult<FileWriter> CompressedWriter::finish() && {
    Impl& s = *impl_;
    IoStatus r;
    switch (s.kind) {
    case Compression::Gzip: r = s.gzip_run({}, Z_FINISH); break;
    case Compression::Zstd:
        if (!s.zstd_in.empty() || s.frames == 0) r = s.zstd_buffered_frame();
        break;
    case Compression::Xz: r = s.xz_run({}, LZMA_FINISH); break;
    case Compression::Bzip2: r = s.bz_run({}, BZ_FINISH); break;
    default: break;
    }
    if (!r) return io_fail(r.error());
    FileWriter inner = std::move(s.inner);
    impl_.reset();
    return inner;
}

IoResult<std::uint64_t> CompressedWriter::seek(SeekPos pos) {
    Impl& s = *impl_;
    if (s.kind != Compression::None)
        return io_fail(IoError{IoErrorKind::Other, std::string(kCannotSeekCompressed), 0});
    if (pos.origin == SeekOrigin::Start && pos.offset < 0)
        return io_fail(IoError{IoErrorKind::InvalidInput, "invalid seek to a negative position", EINVAL});
    if (auto r = s.inner.flush(); !r) return io_fail(r.error());
    const int whence = pos.origin == SeekOrigin::Start ? SEEK_SET : pos.origin == SeekOrigin::End ? SEEK_END : SEEK_CUR;
    const off_t at = ::lseek(s.inner.fd(), static_cast<off_t>(pos.offset), whence);
    if (at < 0) return io_fail(IoError::from_errno(errno));
    return static_cast<std::uint64_t>(at);
}

IoResult<std::uint64_t> CompressedWriter::seek_relative(std::int64_t offset) {
    return seek({SeekOrigin::Current, offset});
}

IoResult<std::uint64_t> CompressedWriter::stream_position() { return seek({SeekOrigin::Current, 0}); }

IoStatus CompressedWriter::rewind() {
    auto r = seek({SeekOrigin::Start, 0});
    if (!r) return io_fail(r.error());
    return {};
}

IoResult<std::uint64_t> CompressedWriter::stream_len() {
    auto here = stream_position();
    if (!here) return here;
    auto end = seek({SeekOrigin::End, 0});
    if (!end) return end;
    if (*end != *here) {
        auto back = seek({SeekOrigin::Start, static_cast<std::int64_t>(*here)});
        if (!back) return back;
    }
    return end;
}

ByteWriter CompressedWriter::byte_writer() {
    return [this](std::string_view bytes) { return write_all(bytes); };
}

// ---- Saving a range --------------------------------------------------------------------------

namespace {

CompressedCopyResult failed(std::string message) {
    return {CompressedCopyResult::Kind::Failed, std::move(message), {}};
}

void delete_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

CompressedCopyResult save_compressed_copy(const PieceTree& doc, std::uint64_t start, std::uint64_t end,
                                          const fs::path& target, const ProgressPair* progress,
                                          const CancelFlag& cancel) {
    end = std::min(end, doc.len());
    start = std::min(start, end);
    // A range that begins inside the byte-order mark must not get the mark twice: the mark is
    // written once, then the part of the range after it.
    const std::uint64_t mark = std::min(doc.encoding().content_start, doc.len());
    const std::uint64_t body_start = mark > 0 ? std::max(start, mark) : start;
    const std::uint64_t body_start_clamped = std::min(body_start, end);
    if (progress) {
        progress->total.store(end - body_start_clamped);
        progress->done.store(0);
    }

    const fs::path temp = fresh_temp_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return failed(describe_save_error(file.error(), target));
    // The copy is forced to disk before it replaces the target: writing back as it grows leaves
    // that flush little to wait for.
    file->start_writeback_every(kOutputBuffer);

    const Compression c = compression_from_path(target);
    // Any error from here on: the file is closed and deleted, the target stays as it was.
    auto fail_with = [&](const IoError& e) {
        delete_quietly(temp);
        return failed(describe_save_error(e, target));
    };

    auto made = CompressedWriter::create(c, std::move(*file));
    if (!made) return fail_with(made.error());
    CompressedWriter writer = std::move(*made);

    if (mark > 0) {
        if (auto bytes = doc.read_vec(0, mark)) {
            if (auto r = writer.write_all(*bytes); !r) return fail_with(r.error());
        }
    }

    const ProgressCounter* done_counter = progress ? &progress->done : nullptr;
    auto written = doc.write_range(body_start_clamped, end, writer.byte_writer(), &cancel, done_counter);
    if (!written) return fail_with(written.error());
    if (written->cancelled) {
        // Dropping the writer closes the file; what it left there is deleted with it.
        { CompressedWriter dropped = std::move(writer); }
        delete_quietly(temp);
        return {CompressedCopyResult::Kind::Cancelled, {}, {}};
    }

    const std::string file_text = path_to_string_lossy(target);
    std::string message = translate_format("Saved {size} to {file}.",
                                           {{"size", format_size(end - start)}, {"file", file_text}});

    auto inner = std::move(writer).finish();
    if (!inner) return fail_with(inner.error());
    if (auto r = inner->sync(); !r) return fail_with(r.error());
    inner->close();

    if (auto replaced = replace_file_atomically(temp, target, false); !replaced)
        return failed(replaced.error());

    if (c != Compression::None) {
        std::error_code ec;
        const auto size = fs::file_size(target, ec);
        if (!ec) {
            message += ' ';
            message += translate_format("Compressed to {size}.", {{"size", format_size(size)}});
        }
    }
    return {CompressedCopyResult::Kind::Saved, std::move(message), target};
}

}  // namespace quorvel
