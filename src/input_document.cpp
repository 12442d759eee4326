#include "input_document.h"

#include <algorithm>

#include "cli/temp_copies.h"
#include "decompress/decompress.h"
#include "file.h"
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

}  // namespace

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
    const Compression compression = compression_kind(path);
    if (compression != Compression::None) {
        // Command mode never cancels; nobody reads the progress.
        CancelFlag cancel;
        auto copy = open_decompressed_for_command(path, compression, cancel, ProgressPair::new_pair(0));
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
    return CommandDocument{std::move(text), guess};
}

}  // namespace quorvel
