// Extraction: the text of every match of a Matcher, or of one of its capture groups, taken out
// of a document. `run_extract` streams the texts one per line (the extract command),
// `count_match_texts` tallies how often each distinct text occurs (the extract command with
// "--count", the match-values tool), and the match writer of "Save matches" writes every match,
// or a template expanded with its groups, into a file, always as UTF-8.
//
// The text of a match: for group 0 the matched bytes decoded to UTF-8 (invalid bytes become
// U+FFFD), taken from the window the search holds when the match lies in it, else read from the
// document; for a group above 0 that group's text. A match whose group took no part gives none
// and is skipped. run_extract and count_match_texts leave out the empty matches of group 0
// (they have no text); the match writer of "Save matches" writes them as empty lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "replace.h"
#include "search/document.h"
#include "search/query.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

// Longest counted text, in characters; the most distinct texts held.
inline constexpr std::size_t kCountedTextChars = 200;
inline constexpr std::size_t kMaxDistinctTexts = 100'000;

struct ValueCount {
    std::string text;  // UTF-8
    std::uint64_t count = 0;
    friend bool operator==(const ValueCount&, const ValueCount&) = default;
};

struct ValueCounts {
    std::vector<ValueCount> entries;  // most frequent first; equal counts by first occurrence
    std::uint64_t total = 0;          // matches counted
    std::uint64_t dropped = 0;        // matches of texts that were new once the map was full
};

// How one match becomes its text (group 0 or a capture group); the text is written to `text`.
// Answers false when the match's bytes could not be read, or when the run for its groups hit the
// limits of both expression engines (that error then goes to `pattern_error` when given); sets
// `skip` when the group took no part.
bool match_text(const PieceTree& doc, const Matcher& matcher, std::size_t group, std::uint64_t start,
                std::uint64_t end, std::string_view window, std::uint64_t base, std::string& text, bool& skip,
                std::string* pattern_error = nullptr);

// Counts the distinct texts of the matches in [a, b). None when cancelled; the error "Could not
// read the document", or the pattern's error when the expression hit its limits.
std::expected<std::optional<ValueCounts>, std::string> count_match_texts(
    const PieceTree& doc, const Matcher& matcher, std::size_t group, std::uint64_t a, std::uint64_t b,
    const CancelFlag& cancel, const ProgressPair* progress, const SearchLimits& limits = {});

// The extract command over the whole text: with an argument exactly "--count" the counted texts
// as "COUNT<TAB>TEXT" lines (reporting the total), else every match's text and a line feed
// (reporting the lines written). A cancelled run reports 0. Errors: the write error's text,
// "Could not read the document", or the pattern's error.
std::expected<std::uint64_t, std::string> run_extract(const std::vector<std::string>& args, const PieceTree& doc,
                                                      const Matcher& matcher, std::size_t group,
                                                      const CancelFlag& cancel, const ByteWriter& out,
                                                      const SearchLimits& limits = {});

// The sink of "Save matches": writes each match's text (or `group`'s text, or the template
// expanded with its groups) and a line feed to `out`, as UTF-8.
struct MatchWriter {
    const PieceTree* doc = nullptr;
    const Matcher* matcher = nullptr;
    std::optional<Replacement> template_text;  // when given, `group` is not used
    std::size_t group = 0;
    ByteWriter out;
    bool read_error = false;
    std::uint64_t written = 0;
    std::optional<IoError> error;
    std::optional<std::string> pattern_error;  // a group run hit the limits of both engines

    // The search's sink: continue (true) or stop.
    bool write_match(std::uint64_t start, std::uint64_t end, std::string_view window, std::uint64_t base);

private:
    std::string text_;
};

// The outcome of writing matches: the count written, or cancelled.
struct SaveMatchesDone {
    bool cancelled = false;
    std::uint64_t written = 0;
};

// Runs the match writer over [a, b) into `out`. Errors, in this order: the write error; "Could
// not read the document" (a failed read); the pattern's error (kind InvalidInput).
IoResult<SaveMatchesDone> save_match_texts(const PieceTree& doc, const Matcher& matcher, std::size_t group,
                                           const std::optional<Replacement>& template_text, std::uint64_t a,
                                           std::uint64_t b, const CancelFlag& cancel, const ProgressPair* progress,
                                           const ByteWriter& out, const SearchLimits& limits = {});

// "Save matches" into a named file: writes through a temporary file beside `target`, compressed
// when the target's name asks for it, and puts it in the target's place only when everything
// was written. A failure or a cancel leaves the target as it was and no temporary file behind.
// The error is the user's message (describe_save_error, or the atomic replace's message).
struct SaveMatchesFile {
    bool cancelled = false;
    std::uint64_t written = 0;
};
std::expected<SaveMatchesFile, std::string> save_matches_to_file(
    const PieceTree& doc, const Matcher& matcher, std::size_t group, const std::optional<Replacement>& template_text,
    std::uint64_t a, std::uint64_t b, const std::filesystem::path& target, const CancelFlag& cancel,
    const ProgressPair* progress, const SearchLimits& limits = {});

}  // namespace quorvel
