#include "input_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "cli/temp_copies.h"
#include "decompress/decompress.h"
#include "file.h"
#include "file/atomic_replace.h"
#include "file/paths.h"
#include "file/read_worker.h"
#include "index.h"
#include "jobs.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

std::string with_path(const fs::path& path, std::string_view text) {
    std::string message = display_path(path);
    message += ": ";
    message += text;
    return message;
}

// Standard input's copy in this run: "-" named twice (diff - -) is the same text both times,
// as the stream can be read only once.
thread_local std::optional<fs::path> t_stdin_copy;

std::expected<fs::path, std::string> copy_of_stdin() {
    std::error_code ec;
    if (t_stdin_copy && fs::exists(*t_stdin_copy, ec)) return *t_stdin_copy;
    auto copy = copy_stream_for_command(STDIN_FILENO, "stdin");
    if (!copy) return std::unexpected(fmt::format("standard input: {}", system_error_text(copy.error())));
    remember_temp_copy(*copy);
    t_stdin_copy = *copy;
    return *copy;
}

// A pipe, a FIFO, a terminal or a device of characters has no size to read it by: its bytes are
// read to their end into a private copy first, which the command then reads like a file. Nothing
// (no copy) for a regular file, a folder or a path that cannot be looked up: those are opened as
// they are, and the open reports its own errors.
std::expected<std::optional<fs::path>, std::string> copy_of_stream(const fs::path& path) {
    if (path == "-") return copy_of_stdin();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
    if (S_ISBLK(st.st_mode)) {
        return std::unexpected(with_path(path, "is a block device; commands read files, pipes and standard input"));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(with_path(path, system_error_text(IoError::from_errno(errno))));
    // Named as the input is, so that a compressed stream is recognised by its name like a file.
    auto copy = copy_stream_for_command(fd, path.has_filename() ? path.filename() : fs::path("input"));
    ::close(fd);
    if (!copy) return std::unexpected(with_path(path, system_error_text(copy.error())));
    remember_temp_copy(*copy);
    return *copy;
}

}  // namespace

bool is_stream_input(const fs::path& path) {
    if (path == "-") return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The first n bytes straight from the source (never through the interface's block cache); a
// mapped source hands out its window without a copy.
std::expected<ByteView, std::string> read_source_sample(const ByteSource& source, std::uint64_t n) {
    if (n == 0 || source.is_empty_kind()) return ByteView();
    if (source.is_mapped()) {
        auto view = source.mapped()->read_range(0, n);
        if (!view) return std::unexpected(view.error().message);
        return std::move(*view);
    }
    auto bytes = source.worker()->read_direct(0, n);
    if (!bytes) return std::unexpected(bytes.error().message);
    return ByteView::owned(std::move(*bytes));
}

std::expected<std::string, std::string> read_source_start(const ByteSource& source, std::uint64_t n) {
    auto sample = read_source_sample(source, n);
    if (!sample) return std::unexpected(sample.error());
    return std::string(sample->as_chars());
}

std::expected<CommandDocument, std::string> open_document_for_command(const fs::path& path) {
    fs::path opened = path;
    auto stream = copy_of_stream(path);
    if (!stream) return std::unexpected(stream.error());
    if (*stream) opened = **stream;
    // A save of this file that was killed left its temporary beside it.
    else remove_stale_temporaries(path);
    const Compression compression = compression_kind(opened);
    if (compression != Compression::None) {
        // Command mode never cancels; nobody reads the progress.
        CancelFlag cancel;
        auto copy = open_decompressed_for_command(opened, compression, cancel, ProgressPair::new_pair(0));
        if (!copy) {
            if (copy.error().kind == IoErrorKind::Cancelled) return std::unexpected(std::string(kCancelledText));
            return std::unexpected(with_path(path, system_error_text(copy.error())));
        }
        remember_temp_copy(*copy);
        opened = *copy;
    }

    auto source = open_source(opened, false);
    if (!source) return std::unexpected(with_path(opened, system_error_text(source.error())));

    const std::uint64_t size = (*source)->size();
    const std::uint64_t n = std::min(size, kCommandSampleBytes);
    auto sample = read_source_sample(**source, n);
    if (!sample) return std::unexpected(sample.error());

    const bool whole = n == size;
    const DetectedEncoding detected = detect_encoding(sample->as_chars(), whole);
    const EncodingGuess guess = sniff_encoding(sample->as_chars(), whole, detected.kind, detected.bom_len);

    auto index = LineIndex::from_blocks(size, {0});
    // A snapshot of the opened text is the same text with the direct flag set.
    PieceTree text = PieceTree::open(*source, index, guess.encoding).snapshot();
    return CommandDocument{std::move(text), guess, compression};
}

}  // namespace quorvel
