/*
 * Turns a path into an opened byte source with its encoding, byte-order mark, modification time
 * and read-only state, or into an error text. One sample from the file's start serves all the
 * sniffing. Detection runs even when the caller names an encoding, because its result decides
 * whether that choice may apply.
 */
#include "app/tabs/open_file.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "file/paths.h"
#include "input_document.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The first MiB decides the encoding and the line breaks.

BomEncoding bom_of(const EncodingGuess& guess) {
    // The caller puts the mark's length in `content_start`, so UTF-8 text without a mark yields
    // None, not Utf8.
    if (guess.encoding.content_start == 0) return BomEncoding::None;
    switch (guess.encoding.kind) {
    case EncodingKind::Utf8:
        return BomEncoding::Utf8;
    case EncodingKind::Utf16Le:
        return BomEncoding::Utf16Le;
    case EncodingKind::Utf16Be:
        return BomEncoding::Utf16Be;
    default:
        return BomEncoding::None;
    }
}

}  // namespace

OpenResult open_file_document(const fs::path& path, std::uint8_t encoding_choice, bool growing) {
    std::error_code ec;
    // With an error code this does not throw: a path that cannot be examined counts as no folder,
    // and open_source reports the failure.
    if (fs::is_directory(path, ec)) return OpenResult{std::string(kOpenErrorIsFolder)};
    auto source = open_source(path, growing);
    if (!source) return OpenResult{fmt::format("{}: {}", display_path(path), source.error().message)};
    const std::uint64_t size = (*source)->size();
    const std::uint64_t n = std::min(size, kSniffBytes);
    auto sample = read_source_start(**source, n);
    if (!sample) return OpenResult{fmt::format("{}: {}", display_path(path), sample.error())};
    // A 200-byte file gives n = 200 and true; a 3 MiB file gives n = 1,048,576 and false.
    const bool whole = n == size;
    const DetectedEncoding detected = detect_encoding(*sample, whole);
    EncodingKind kind = detected.kind;
    std::uint64_t start = detected.bom_len;
    // A byte-order mark wins over a remembered choice; the App reopens with detection then.
    if (encoding_choice != 255 && detected.bom_len == 0) {
        kind = EncodingKind(encoding_choice);
        start = 0;
    }
    OpenedFile file;
    file.path = path;
    file.encoding_guess = sniff_encoding(*sample, whole, kind, start);
    // Built from `detected`, not from `kind`, so it names the mark found in the file.
    file.bom_encoding = bom_of(EncodingGuess{Encoding{detected.bom_len, detected.kind, false}, {}, false});
    if (const auto& modified = (*source)->modified()) {
        // Back from 100 ns units since 1601 to the POSIX scale.
        constexpr std::uint64_t kEpochDelta = 116'444'736'000'000'000ULL;
        // Times before 1970 become 0, as the unsigned subtraction would otherwise wrap round.
        const std::uint64_t t = *modified >= kEpochDelta ? *modified - kEpochDelta : 0;
        // For example, t = 15,000,000 gives 1 second and 5,000,000 * 100 = 500,000,000
        // nanoseconds.
        file.modified = ModifiedTime{std::int64_t(t / 10'000'000), std::uint32_t(t % 10'000'000) * 100};
    }
    file.read_only = ::access(path.c_str(), W_OK) != 0;
    file.source = std::move(*source);
    return OpenResult{std::move(file)};
}


}  // namespace quorvel
