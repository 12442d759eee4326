// Replace: every match of a Matcher turned into new bytes in the document's encoding. Three
// ways share one `Replacer`: in memory (`collect_replacements`, the edits of a range up to a
// limit, for one undoable batch), as a stream (`replace_into_output`, the whole document with
// the matches of a range replaced, for saving a replaced copy of a file of any size and for the
// command line), and as a preview (`collect_matches`, `replacement_for_match`).
//
// Replacement text syntax: the escapes \n \r \t \0 and \\ become LF, CR, TAB, NUL and one
// backslash; a backslash before anything else stays (with that character), as does a backslash
// at the end. In a regular-expression search a text holding "$" refers to groups: "$$" is one
// dollar sign, "${ref}" takes everything up to the next "}" (none: the "$" is literal), "$ref"
// the longest run of ASCII letters, digits and "_" (none: the "$" is literal). A reference of
// decimal digits is a group number (0 the whole match), any other a group name; a group that
// does not exist or took no part adds nothing. A template never fails to parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "error.h"
#include "file/save.h"
#include "jobs.h"
#include "search/document.h"
#include "search/query.h"
#include "snippets.h"
#include "text/buffer.h"
#include "text/edit.h"
#include "text/tree.h"

namespace quorvel {

// The search bar's hint for the replacement syntax.
inline constexpr std::string_view kReplacementHint = "$1, ${name}, \\n, \\t";

// The replace-all job's in-memory limit, and the preview's row limit.
inline constexpr std::size_t kReplaceAllLimit = 50'000;
inline constexpr std::size_t kReplacePreviewLimit = 200;

// A replacement text after escape processing (UTF-8), and whether its group references are to
// be expanded per match (regular-expression search and a "$" in the text).
struct Replacement {
    std::string text;
    bool needs_expansion = false;
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

Replacement parse_replacement(std::string_view text, bool regex);

// One piece of a replacement template: literal text or a group reference.
struct TemplatePart {
    enum class Kind : std::uint8_t { Text, Group, Name } kind = Kind::Text;
    std::string text;        // Text: the literal; Name: the group name
    std::size_t number = 0;  // Group: the group number
    friend bool operator==(const TemplatePart&, const TemplatePart&) = default;
};
// The template split into literal runs and references. A number too large for any group is kept
// as a Group reference of SIZE_MAX (it names no group).
std::vector<TemplatePart> parse_template(std::string_view text);

// The per-operation state of one replace: the literal replacement encoded once, or the parsed
// template with its capture scratch. Belongs to one thread.
class Replacer {
public:
    Replacer(const Matcher& matcher, const Replacement& replacement);

    const Matcher& matcher() const { return *matcher_; }
    const Replacement& replacement() const { return replacement_; }
    // The replacement bytes when no match needs its own expansion.
    const std::optional<std::string>& literal_bytes() const { return literal_; }

    // Appends the replacement bytes of the match [start, end) of `text` to `out`.
    void expand(const PieceTree& text, std::uint64_t start, std::uint64_t end, std::string& out);
    // The same, taking the groups from `window` (document bytes from absolute offset `base`, as
    // a search passes them) when it holds the match, so that nothing is read again.
    void expand(const PieceTree& text, std::uint64_t start, std::uint64_t end, std::string_view window,
                std::uint64_t base, std::string& out);
    // Set when a run for a match's groups hit the limits of both expression engines: the
    // pattern's error. The replacement of that match is not to be used.
    const std::optional<std::string>& error() const { return error_; }

private:
    // Appends the template expanded with the captures held in the scratch: document bytes for
    // UTF-8 documents, UTF-8 text (encoded afterwards) for transcoded ones.
    void interpolate(std::string& out);

    const Matcher* matcher_;
    Replacement replacement_;
    std::optional<std::string> literal_;
    std::vector<TemplatePart> parts_;
    std::optional<std::string> unexpanded_;  // the text encoded as it is (anchored run found nothing)
    Captures captures_;
    std::string scratch_;
    std::string expansion_;
    std::optional<std::string> error_;
};

// Takes the groups of the known match [start, end) again: the anchored run over the match with
// a few bytes of context on each side, never reaching into the byte-order mark (a "^" right
// after the mark holds there as it did in the search). False for a literal matcher, a failed
// read, or when the anchored run finds nothing.
std::expected<bool, std::string> take_captures(const PieceTree& text, const Matcher& matcher, std::uint64_t start,
                                               std::uint64_t end, Captures& captures, std::string& scratch);
// The same from bytes in hand: `window` holds the document from absolute offset `base` on and
// must cover [start, end); only the match and its context are handed to the anchored run.
std::expected<bool, std::string> take_captures_in(std::string_view window, std::uint64_t base, const Matcher& matcher,
                                                  std::uint64_t start, std::uint64_t end, Captures& captures,
                                                  std::string& scratch);

// expand_replacement: the replacer's bytes for the match [start, end), appended to `out`.
void expand_replacement(Replacer& replacer, const PieceTree& text, std::uint64_t start, std::uint64_t end,
                        std::string& out);

// The replacement bytes (document encoding) of the single match [start, end).
std::string replacement_for_match(const Replacement& replacement, const PieceTree& text, const Matcher& matcher,
                                  std::uint64_t start, std::uint64_t end);

// The text `replacement` expanded with the captures of the match [start, end), as UTF-8 (the
// template of "Save matches"). None when the captures cannot be taken: a literal matcher, a
// failed read, or an anchored run that finds nothing; the error is the pattern's when neither
// expression engine can run it there.
std::expected<std::optional<std::string>, std::string> expand_match_template(const Matcher& matcher,
                                                                             const PieceTree& text,
                                                                             std::uint64_t start, std::uint64_t end,
                                                                             const Replacement& replacement);

// One edit of a replace: [start, end) and the replacement bytes in the document encoding.
using Edit = BatchEdit;

struct CollectedReplacements {
    enum class Kind : std::uint8_t { Done, TooMany, Failed } kind = Kind::Done;
    std::vector<Edit> edits;  // Done only, in document order
    // Failed: empty when cancelled, else the error ("could not read the document", or the
    // pattern's error when the expression hit its limits).
    std::string error;
};

// The edits of every match in [a, b), up to `limit`; TooMany (list dropped) when one more match
// exists.
CollectedReplacements collect_replacements(const PieceTree& text, const Matcher& matcher,
                                           const Replacement& replacement, std::uint64_t a, std::uint64_t b,
                                           std::size_t limit, const CancelFlag& cancel, const ProgressPair* progress,
                                           const SearchLimits& limits = {});

// Up to `limit` preview rows of the matches in [a, b). A pattern error goes to `error` when given.
std::vector<PreviewRow> collect_matches(const PieceTree& text, const Matcher& matcher, const Replacement& replacement,
                                        std::uint64_t a, std::uint64_t b, std::size_t limit, const CancelFlag& cancel,
                                        const SearchLimits& limits = {}, std::string* error = nullptr);

struct ReplaceStats {
    std::uint64_t replacements = 0;
    std::uint64_t input = 0;    // length of the document text
    std::uint64_t written = 0;  // bytes written
    friend bool operator==(const ReplaceStats&, const ReplaceStats&) = default;
};
struct ReplaceDone {
    bool cancelled = false;
    ReplaceStats stats;
};

// Writes the whole document (from offset 0, byte-order mark included) with every match inside
// [a, b) replaced. Errors: the write error (the search stops at once), "could not read the
// document", or the pattern's error (kind InvalidInput) when the expression hit its limits.
IoResult<ReplaceDone> replace_into_output(const PieceTree& text, const Matcher& matcher,
                                          const Replacement& replacement, std::uint64_t a, std::uint64_t b,
                                          const ByteWriter& out, const CancelFlag& cancel,
                                          const ProgressPair* progress, const SearchLimits& limits = {});

// The command line's form: any writer, the same behaviour.
inline IoResult<ReplaceDone> replace_to_writer(const PieceTree& text, const Matcher& matcher,
                                               const Replacement& replacement, std::uint64_t a, std::uint64_t b,
                                               const ByteWriter& out, const CancelFlag& cancel,
                                               const ProgressPair* progress = nullptr) {
    return replace_into_output(text, matcher, replacement, a, b, out, cancel, progress);
}

// Copies [from, to) of the document to `out`: straight from `window` (document bytes from
// absolute offset `base`) when the range lies in it, else read in 4 MiB pieces into `scratch`.
// Adds to - from to `written`. A failed read gives "could not read the document".
IoStatus copy_range_to_writer(const PieceTree& text, std::string& scratch, std::uint64_t from, std::uint64_t to,
                              std::string_view window, std::uint64_t base, const ByteWriter& out,
                              std::uint64_t& written);

// The save operation that streams the replaced document into a save's temporary file. Its
// numbers: replacements, input length, bytes written. The matcher must outlive the save.
EngineSave replace_save_op(std::shared_ptr<const Matcher> matcher, Replacement replacement, std::uint64_t a,
                           std::uint64_t b, SearchLimits limits = {});

// Joins lines with `separator` between each two, and once more after the last line when
// `trailing` (an empty list gives an empty text).
std::string join_lines(const std::vector<std::string>& lines, std::string_view separator, bool trailing);
// The same over records whose second field is the line text (sort keys with their lines).
template <class Record>
std::string join_lines(const std::vector<Record>& records, std::string_view separator, bool trailing) {
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(std::get<1>(records[i]));
    }
    if (trailing && !records.empty()) out.append(separator);
    return out;
}

}  // namespace quorvel
