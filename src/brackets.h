// Bracket, tag and fold matching over a document text of any size: the bracket or XML/HTML tag
// pair at the caret, the partner of a bracket or tag, the innermost bracket that encloses an
// offset, the fold of the block a pair encloses, and the bodies of the "match-bracket" and
// "fold" jobs.
//
// Every search is a bounded scan in windows over the raw bytes, reading through
// PieceTree::read_range and polling a CancelFlag before each window. A failed read, a reached
// limit or a set flag ends a scan with "none"; nothing here reports to the user. Matching works
// on the raw bytes of UTF-8 and the 8-bit code pages; a UTF-16 text has no bracket or tag at the
// caret and no enclosing bracket.
//
// Brackets are ( ) [ ] { }. Inside a double-quoted string (from a double quote to the next one
// not escaped by a backslash, or to the end of the line) brackets do not count; single quotes
// are not strings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "jobs.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

// A limit of all ones: the scan runs to the start or end of the text.
inline constexpr std::uint64_t kNoBracketLimit = UINT64_MAX;
// The limit of the highlight that the interface thread computes every frame.
inline constexpr std::uint64_t kBracketHighlightLimit = 1'048'576;
// At most this many enclosing bracket pairs are tried when looking for a fold.
inline constexpr std::uint32_t kMaxEnclosingFoldPairs = 256;

// Sizes of the scans. The defaults are the program's; tests shrink them so that window seams
// show on small texts.
struct BracketWindows {
    std::uint64_t window = 1'048'576;  // bytes scanned per read
    std::uint64_t look_behind = 64;    // extra bytes read before a backward window (backslashes)
};

// A byte range (start, end) of a tag name inside its tag.
struct NameRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const NameRange&, const NameRange&) = default;
};

// The result of matching at the caret: a bracket pair (lower offset first), a tag pair (name
// ranges of the opening and the closing tag), or none.
struct BracketMatch {
    enum class Kind : std::uint8_t { None, Brackets, Tags };
    Kind kind = Kind::None;
    std::uint64_t open = 0;   // Brackets
    std::uint64_t close = 0;  // Brackets
    NameRange open_name;      // Tags
    NameRange close_name;     // Tags

    static BracketMatch none() { return {}; }
    static BracketMatch brackets(std::uint64_t open, std::uint64_t close) { return {Kind::Brackets, open, close, {}, {}}; }
    static BracketMatch tags(NameRange open, NameRange close) { return {Kind::Tags, 0, 0, open, close}; }
    friend bool operator==(const BracketMatch&, const BracketMatch&) = default;
};

// One tag as read from its "<": the name, the whole tag [tag_start, tag_end) (tag_end just after
// the ">"), whether it begins with "</", and its kind.
struct TagSpan {
    enum : std::uint8_t { kOpenOrClose = 0, kSelfClosing = 1, kNone = 2 };
    std::uint64_t name_start = 0;
    std::uint64_t name_end = 0;
    std::uint64_t tag_start = 0;
    std::uint64_t tag_end = 0;
    std::uint8_t closing = 0;
    std::uint8_t kind = kNone;

    bool is_none() const { return kind == kNone; }
    friend bool operator==(const TagSpan&, const TagSpan&) = default;
};

// The bracket pair at the caret within `limit` bytes of it, else the tag pair around the caret.
BracketMatch find_bracket_pair(const PieceTree& text, std::uint64_t caret, std::uint64_t limit,
                               const CancelFlag& cancel, const BracketWindows& windows = {});

// The offset of a bracket at the caret, else of one just before it; brackets inside a string
// do not count.
std::optional<std::uint64_t> bracket_at_caret(const PieceTree& text, std::uint64_t caret);

// The partner of the bracket at `offset`, searched forward for an opening bracket and backward
// for a closing one over at most `limit` bytes; only the same kind of bracket counts.
std::optional<std::uint64_t> find_partner_bracket(const PieceTree& text, std::uint64_t offset, std::uint64_t limit,
                                                  const CancelFlag& cancel, const BracketWindows& windows = {});

// The innermost unmatched opening bracket before `offset`, within `limit` bytes (depths are kept
// per kind, mismatched kinds are not detected).
std::optional<std::uint64_t> enclosing_bracket(const PieceTree& text, std::uint64_t offset, std::uint64_t limit,
                                               const CancelFlag& cancel, const BracketWindows& windows = {});

// Whether `offset` lies inside a string of its line (looking at most 64 KiB back).
bool in_string_at(const PieceTree& text, std::uint64_t offset);

// The byte at `offset`; none at or past the end or when the read fails.
std::optional<unsigned char> byte_at(const PieceTree& text, std::uint64_t offset);

// The opening or closing (not self-closing) tag around the caret; kind none without one.
TagSpan tag_at_caret(const PieceTree& text, std::uint64_t caret);

// The tag that starts at the "<" at `offset` (read within 4,096 bytes); kind none when there is
// no well-formed tag there.
TagSpan read_tag(const PieceTree& text, std::uint64_t offset);

// The partner of an opening or closing tag within `limit` bytes: same name (case matters),
// nested tags of that name balanced, self-closing ones ignored. Kind none without one.
TagSpan find_partner_tag(const PieceTree& text, const TagSpan& tag, std::uint64_t limit, const CancelFlag& cancel,
                         const BracketWindows& windows = {});

// The fold at `offset`: of the bracket pair at it, else of the tag pair around it, else of the
// nearest enclosing bracket pair (at most 256 tried), the first of these that spans at least one
// whole line between its opening and its closing line.
std::optional<Fold> fold_range_at(const PieceTree& text, std::uint64_t offset, const CancelFlag& cancel,
                                  const BracketWindows& windows = {});

// ---- Jobs -------------------------------------------------------------------------------------

// What the "match-bracket" and "fold" jobs run on: a snapshot of the text, their own stop flag,
// the repaint notifier, the caret, the document's id and edit generation and, for match-bracket,
// the select flag of the command (only the receiver interprets it).
struct BracketJobContext {
    PieceTree text;
    CancelFlag cancel;
    RepaintNotifier notifier;
    std::uint64_t caret = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    bool select = false;
};

// The match-bracket result: whether a target was found and where, the select flag, the caret the
// job started from, and the document id and edit generation it was computed for.
struct BracketJobResult {
    bool found = false;
    std::uint64_t target = 0;
    bool select = false;
    std::uint64_t caret = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    friend bool operator==(const BracketJobResult&, const BracketJobResult&) = default;
};

// The fold result: no fold or one, the document id and edit generation, and a count (0 here).
struct FoldJobResult {
    std::vector<Fold> folds;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t count = 0;
    friend bool operator==(const FoldJobResult&, const FoldJobResult&) = default;
};

// Where a job's result goes (the application wraps its own message channel in one of these).
using BracketResultSender = std::function<void(BracketJobResult)>;
using FoldResultSender = std::function<void(FoldJobResult)>;

// The target of a jump from the caret: the partner of the bracket at the caret, else just after
// the "<" of the partner of the tag around it, else the enclosing opening bracket.
std::optional<std::uint64_t> match_bracket_target(const PieceTree& text, std::uint64_t caret, const CancelFlag& cancel,
                                                  const BracketWindows& windows = {});

// The job bodies: compute, then, unless the flag was set by then, send the result and call the
// notifier. A cancelled job sends nothing.
void match_bracket_job(const BracketJobContext& context, const BracketResultSender& send);
void fold_job(const BracketJobContext& context, const FoldResultSender& send);

// Start the bodies above on a detached thread named "match-bracket" or "fold".
void spawn_match_bracket_job(BracketJobContext context, BracketResultSender send);
void spawn_fold_job(BracketJobContext context, FoldResultSender send);

}  // namespace quorvel
