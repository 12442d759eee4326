/*
 * Opens a remote address for reading in place, or copies the remote file whole to a byte writer.
 * Both ways split on the form of the address: web addresses go through the HTTP client, the others
 * through an ssh child process. An opened file has its first part read at once, to detect the
 * encoding and start the line index before the result is handed over. Downloads report progress
 * through shared counters and look at a cancel flag between pieces; a cancelled download returns
 * the number of bytes written so far, not an error.
 */
#include "remote/remote_open.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file/read_worker.h"
#include "i18n.h"
#include "remote/decimal.h"
#include "remote/http.h"
#include "remote/http_range.h"
#include "remote/ssh.h"
#include "remote/ssh_reader.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The sample is 1 MiB, which is exactly 16 index blocks of 64 KiB. It has to stay a multiple of
// kIndexBlock, or the index of a larger file would end on a partly read block.
constexpr std::uint64_t kSampleLimit = 1 << 20;
constexpr std::uint64_t kIndexBlock = 65536;
constexpr std::size_t kCopyBuffer = 256 * 1024;

std::string translated_ssh_hint(std::string text) {
    const std::string_view translated = translate(kSshMissingHint);
    // The search resumes after the inserted text. Starting again at the same place would never end
    // when the translation contains the hint, as it does when both are the same.
    for (auto at = text.find(kSshMissingHint); at != std::string::npos; at = text.find(kSshMissingHint, at + translated.size())) {
        text.replace(at, kSshMissingHint.size(), translated);
    }
    return text;
}

// Shared last step of both address forms. The reader moves into the source first, and the sample
// is then read through the source's worker; a failed read returns its message in place of an
// opened file.
RemoteOpenResult open_reader(std::unique_ptr<ReadAt> reader, std::uint64_t size,
                             std::optional<RemoteAddress::Ssh> ssh_address) {
    SharedSource source = ByteSource::from_remote_reader(std::move(reader), size, std::nullopt);
    const std::uint64_t n = std::min(size, kSampleLimit);
    std::vector<std::uint8_t> sample;
    if (n > 0) {
        auto read = source->worker()->read_direct(0, n);
        if (!read) return read.error().message;
        sample = std::move(*read);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(sample.data()), sample.size());
    // Tells the detection whether the sample is the complete file or only its beginning, where the
    // last character may be cut in two.
    const bool whole = size <= kSampleLimit;
    const DetectedEncoding detected = detect_encoding(bytes, whole);
    OpenedRemote opened;
    opened.encoding = sniff_encoding(bytes, whole, detected.kind, detected.bom_len);
    // A whole file rounds up to include its last partial block: 150000 bytes give 3 blocks. A
    // larger file gets the 16 blocks that the sample covers.
    const std::uint64_t blocks = whole ? (size + kIndexBlock - 1) / kIndexBlock : kSampleLimit / kIndexBlock;
    // Running totals: entry j is the number of line breaks before block j, so there is one entry
    // more than there are blocks. An empty file has the single entry 0.
    opened.line_break_blocks.push_back(0);
    for (std::uint64_t j = 0; j < blocks; ++j) {
        const std::uint64_t from = j * kIndexBlock;
        const std::uint64_t to = std::min((j + 1) * kIndexBlock, size);
        const std::uint64_t count = count_line_breaks(opened.encoding.encoding, bytes.substr(from, to - from), from);
        opened.line_break_blocks.push_back(opened.line_break_blocks.back() + count);
    }
    opened.ssh_address = std::move(ssh_address);
    opened.source = std::move(source);
    return opened;
}

// Streams the body to `out`. The handlers can only say "stop", which get() reports as success, so
// the reasons for stopping are kept in `held` and `write_failure` and are looked at before the
// result.
std::expected<WholeDownload, std::string> download_web(const RemoteAddress::Web& web, const ByteWriter& out,
                                                       ProgressCounter done, ProgressCounter total,
                                                       CancelFlag cancel, const RemoteSettings& settings,
                                                       const DownloadSpace& space) {
    auto client = new_http_client(kDownloadUserAgent, settings);
    std::uint64_t written = 0;
    std::optional<std::string> write_failure;
    std::optional<DownloadNeedsSpace> held;
    auto result = client->get(
        web.url, {},
        [&](const HttpHead& head) {
            std::optional<std::uint64_t> size;
            if (auto length = head.header("Content-Length"); length && is_plain_header_value(*length)) {
                size = parse_decimal_u64(*length);
                if (size) total.store(*size);
            }
            // Nothing has been written yet at this point, so the caller can ask and start again
            // with a grant. With 1000 bytes free, a length of 1500 is held, and so is an answer
            // that gives no usable length.
            if (space.free && !space.granted && (!size || *size > *space.free)) {
                held = DownloadNeedsSpace{size, *space.free};
                return false;
            }
            return !cancel.is_set();
        },
        [&](std::string_view bytes) {
            if (cancel.is_set()) return false;
            bool over = false;
            // `written` never passes the grant, so the subtraction cannot wrap. With 1000 granted
            // and 900 written, a chunk of 300 is cut to 100, written, and then the download stops
            // with a message.
            if (space.granted && bytes.size() > *space.granted - written) {
                bytes = bytes.substr(0, static_cast<std::size_t>(*space.granted - written));
                over = true;
            }
            if (auto st = out(bytes); !st) {
                write_failure = st.error().message;
                return false;
            }
            written += bytes.size();
            // Stored only after `out` has taken the bytes, so the counter never runs ahead of what
            // was written.
            done.store(written);
            if (over) {
                write_failure = translate_format("The download stopped at {size}, the free space it was allowed.",
                                                 {{"size", format_size(written)}});
                return false;
            }
            return true;
        });
    if (held) return WholeDownload{*held};
    if (write_failure) return std::unexpected(*write_failure);
    if (!result) {
        const HttpFailure& failure = result.error();
        if (failure.status) {
            const std::string code = std::to_string(*failure.status);
            return std::unexpected(translate_format("The server answered with HTTP status {code}.", {{"code", code}}));
        }
        return std::unexpected(failure.description);
    }
    return written;
}

// Runs the remote command and copies its standard output to `out`. The copy and the exit code are
// judged separately, since a command can fail after sending part of the file.
std::expected<std::uint64_t, std::string> download_ssh(const RemoteAddress::Ssh& ssh, const ByteWriter& out,
                                                       ProgressCounter done, CancelFlag cancel,
                                                       const RemoteSettings& settings) {
    const ProcessCommand cmd = ssh_tail_command(ssh.target, ssh.port, ssh.path, std::nullopt, false, settings);
    auto spawned = spawn_ssh(cmd);
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    ChildProcess child = std::move(*spawned);
    platform::OwnedFd output = child.take_stdout();
    platform::OwnedFd errors = child.take_stderr();
    if (!output.valid() || !errors.valid()) return std::unexpected(std::string("no output"));
    // Started before the copy so that error output is drained meanwhile; a child blocked on a full
    // error pipe would stop sending the file.
    PipeTextCollector collector = PipeTextCollector::start(std::move(errors));
    auto copied = copy_pipe_to_file(std::move(output), out, done, cancel);
    // The copy loop has ended but the child may still be running, so it is killed before the wait
    // below, which could otherwise last until the remote command finishes.
    if (cancel.is_set()) (void)child.kill();
    child.close_stdin();
    const auto code = child.wait();
    if (!code) {
        (void)collector.wait();
        return std::unexpected(std::string(std::strerror(code.error())));
    }
    const std::string error_text = collector.wait();
    // A failed read or write on this side comes first, because the child's exit code may only be a
    // consequence of it.
    if (!copied) return std::unexpected(copied.error().message);
    // A cancelled child was killed, so its exit code says nothing about the file and is ignored.
    if (*code == 0 || cancel.is_set()) return *copied;
    return std::unexpected(ssh_failure_message_translated(error_text, true, *code));
}

}  // namespace

RemoteOpenResult open_remote_source(const RemoteAddress& address, const RemoteSettings& settings) {
    if (const auto* web = address.web()) {
        RangeProbe probe = remote_range_reader(web->url, settings);
        if (auto* failure = std::get_if<std::string>(&probe)) return std::move(*failure);
        if (std::holds_alternative<RangesNotServed>(probe)) return WholeFileOnly{};
        auto& probed = std::get<ProbedRange>(probe);
        return open_reader(std::move(probed.reader), probed.size, std::nullopt);
    }
    // The form holds either Web or Ssh, so once web() is null this pointer is not.
    const auto& ssh = *address.ssh();
    auto connected = SshReader::connect(ssh, settings);
    if (!connected) return translated_ssh_hint(std::move(connected.error()));
    return open_reader(std::move(connected->reader), connected->size, ssh);
}

// Takes its arguments by value so that the job owns them while it runs. The address moves into the
// report only after the open has used it, and the repaint is asked for after the sink has the
// result.
void run_remote_open_job(RemoteAddress address, std::uint64_t tab_id, RemoteSettings settings, RemoteOpenedSink sink,
                         RepaintNotifier repaint) {
    RemoteOpenResult result = open_remote_source(address, settings);
    if (sink) sink(RemoteOpenedReport{tab_id, std::move(address), std::move(result)});
    notify(repaint);
}

std::expected<std::uint64_t, std::string> download_remote_file(const RemoteAddress& address, const ByteWriter& out,
                                                              ProgressCounter done, ProgressCounter total,
                                                              CancelFlag cancel, const RemoteSettings& settings) {
    auto result = download_within_space(address, out, done, total, cancel, settings, DownloadSpace{});
    if (!result) return std::unexpected(std::move(result.error()));
    // std::get would throw if the result were a request for space. download_web gives that only
    // when `space.free` is set, so this relies on a default DownloadSpace leaving it empty.
    return std::get<std::uint64_t>(*result);
}

std::expected<WholeDownload, std::string> download_within_space(const RemoteAddress& address, const ByteWriter& out,
                                                               ProgressCounter done, ProgressCounter total,
                                                               CancelFlag cancel, const RemoteSettings& settings,
                                                               const DownloadSpace& space) {
    // Only the web form uses `total` and `space`; an ssh download leaves `total` as it was.
    if (const auto* web = address.web()) return download_web(*web, out, done, total, cancel, settings, space);
    auto copied = download_ssh(*address.ssh(), out, done, cancel, settings);
    if (!copied) return std::unexpected(std::move(copied.error()));
    return WholeDownload{*copied};
}

// Copies until the end of the pipe and returns the number of bytes that `out` accepted. The cancel
// flag is read before each read, so a cancel takes effect once a pending read returns; the count
// so far is then a normal result.
IoResult<std::uint64_t> copy_pipe_to_file(platform::OwnedFd pipe, const ByteWriter& out,
                                          std::optional<ProgressCounter> done, std::optional<CancelFlag> cancel) {
    std::vector<char> buffer(kCopyBuffer, '\0');
    std::uint64_t count = 0;
    for (;;) {
        if (cancel && cancel->is_set()) break;
        const ssize_t n = ::read(pipe.fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR) continue;
            if (errno == EPIPE) break;
            return io_fail(IoError::from_errno(errno));
        }
        if (auto st = out(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !st) return io_fail(st.error());
        count += static_cast<std::uint64_t>(n);
        if (done) done->store(count);
    }
    return count;
}

}  // namespace quorvel
