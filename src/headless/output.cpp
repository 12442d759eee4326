#include "headless/output.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "cli/interrupt_cleanup.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "file/paths.h"

namespace quorvel {
namespace {

// Standard output's buffer starts small, so that the first lines reach a reader while the
// command may still be working through a long stretch without results, and grows with each
// write to this size: large writes keep the system calls (and a pipe reader's wake-ups) few
// when a command writes millions of lines.
constexpr std::size_t kStdoutBuffer = 8192;
constexpr std::size_t kStdoutBufferGrown = 131'072;
constexpr std::size_t kFileBuffer = 8 * 1024 * 1024;

// An output into a device or pipe (-o /dev/null, -o /dev/stdout, a FIFO) is written into it as
// it is: there is no file to keep whole and nothing to force to a disk.
std::expected<void, std::string> to_stream(const std::filesystem::path& target, const OutputBody& body) {
    auto file = FileWriter::open_stream(target, kFileBuffer);
    if (!file) return std::unexpected(fmt::format("{}: {}", display_path(target), cli_error_text(file.error())));
    auto writer = CompressedWriter::create(compression_from_path(target), std::move(*file));
    if (!writer) return std::unexpected(cli_error_text(writer.error()));
    if (auto done = body(writer->byte_writer()); !done) return done;
    auto finished = std::move(*writer).finish();
    if (!finished) return std::unexpected(cli_error_text(finished.error()));
    if (auto flushed = finished->flush(); !flushed) return std::unexpected(cli_error_text(flushed.error()));
    finished->close();
    return {};
}

// The first failed write of a body, which may write from several threads: the body's own
// message then says only what the system said, and the output's name belongs in front of it.
class WriteFailure {
public:
    ByteWriter watch(ByteWriter writer) {
        return [this, writer = std::move(writer)](std::string_view bytes) {
            IoStatus status = writer(bytes);
            if (!status) {
                std::lock_guard lock(mutex_);
                if (!first_) first_ = status.error();
            }
            return status;
        };
    }
    std::optional<IoError> first() const {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<IoError> first_;
};

std::string output_error(const std::filesystem::path& target, const IoError& error) {
    return fmt::format("{}: {}", display_path(target), cli_error_text(error));
}

std::expected<void, std::string> to_file(const std::filesystem::path& target, const OutputBody& body) {
    if (is_stream_target(target)) return to_stream(target, body);
    // A killed run's temporary of this output would take the space this one needs.
    const std::filesystem::path temp = fresh_temp_beside(target);
    remove_on_interrupt(temp);
    struct Forget {
        const std::filesystem::path& path;
        ~Forget() { forget_on_interrupt(path); }
    } forget{temp};
    auto file = FileWriter::create_new(temp, kFileBuffer);
    // The temporary is the file that could not be made.
    if (!file) return std::unexpected(output_error(temp, file.error()));
    file->start_writeback_every(kFileBuffer);
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return std::unexpected(std::move(message));
    };
    auto writer = CompressedWriter::create(compression_from_path(target), std::move(*file));
    if (!writer) return fail(output_error(target, writer.error()));
    WriteFailure failure;
    if (auto done = body(failure.watch(writer->byte_writer())); !done) {
        if (const auto written = failure.first()) return fail(output_error(target, *written));
        return fail(done.error());
    }
    auto finished = std::move(*writer).finish();
    if (!finished) return fail(output_error(target, finished.error()));
    if (auto synced = finished->sync(); !synced) return fail(output_error(target, synced.error()));
    finished->close();
    return replace_file_atomically(temp, target, false);
}

}  // namespace

IoStatus BufferedStreamWriter::write(std::string_view bytes) {
    if (first_through_) {
        first_through_ = false;
        return stream_.write(bytes);
    }
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto st = flush(); !st) return st;
        if (bytes.size() >= capacity_) return stream_.write(bytes);
    }
    buffer_.append(bytes);
    return {};
}

IoStatus BufferedStreamWriter::flush() {
    if (buffer_.empty()) return {};
    auto st = stream_.write(buffer_);
    buffer_.clear();
    if (capacity_ < grown_) {
        capacity_ = std::min(capacity_ * 2, grown_);
        buffer_.reserve(capacity_);
    }
    return st;
}

std::expected<void, std::string> run_job_to_output(const std::optional<std::filesystem::path>& target, CliStream& out,
                                                   const OutputBody& body) {
    if (target) return to_file(*target, body);
    BufferedStreamWriter buffered(out, kStdoutBuffer);
    buffered.grow_to(kStdoutBufferGrown);
    // The first result goes out as soon as it is there (a reader may want only that one).
    buffered.pass_first_write_through();
    if (auto done = body(buffered.byte_writer()); !done) return done;
    if (auto st = buffered.flush(); !st) return std::unexpected(cli_error_text(st.error()));
    if (auto st = out.flush(); !st) return std::unexpected(cli_error_text(st.error()));
    return {};
}

}  // namespace quorvel
