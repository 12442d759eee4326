// The line commands of a document (delete, duplicate, delete to a line's edge, toggle comment)
// and the reading operations much of the program shares (the line around an offset, the token
// at the caret). Documents may be many gigabytes long, so each operation reads only a bounded
// window around the caret and refuses a line that does not fit in it. Every change goes
// through the document's edit path and is one undo step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "log/times.h"  // ByteRange
#include "view/highlight/comment.h"

namespace quorvel {

// How far the line commands, bookmarks and comments look from the caret, each way.
inline constexpr std::uint64_t kLineCommandReach = 8'388'608;
// How far the token at the caret looks, each way.
inline constexpr std::uint64_t kTokenReach = 65'536;
// The most bytes of whole lines a comment toggle changes.
inline constexpr std::uint64_t kCommentLimit = 8'388'608;

// One line: its first byte, where its text ends (before CR LF, LF or CR) and where it ends
// (after its break; the text length for a last line without one).
struct LineSpan {
    std::uint64_t start = 0;
    std::uint64_t text_end = 0;
    std::uint64_t end = 0;
    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// The line holding `offset`; none when its start or end lies more than `limit` bytes away or a
// read fails.
std::optional<LineSpan> line_around(const Document& doc, std::uint64_t offset, std::uint64_t limit);

// Whether a CR LF pair ends at `offset` (never in a CR-only document).
bool crlf_ends_at(const Document& doc, std::uint64_t offset);
// Whether the text's last unit is the break character.
bool text_ends_with_break(const Document& doc);

// Deletes the caret's line with its break (the last line takes the break before it instead).
void delete_line(Document& doc);
// Duplicates the selection after itself, or without one the caret's line below it. Pieces are
// copied, never bytes, so a selection of any size can be duplicated.
void duplicate_line(Document& doc);
// Deletes from the caret to the end of its line's text (forward) or from the line's start.
void delete_to_line_edge(Document& doc, bool forward);
// Comments the lines of the selection out or back in; none on success, else the message to
// show.
std::optional<std::string> toggle_comment(Document& doc, const CommentStyle& style);

// The byte range of the token around the caret (delimited by white space and " ' < > `), or
// none.
std::optional<ByteRange> token_at_caret(const Document& doc);

// The time from the selection's first line to its last in milliseconds, each line read on its
// own clock; none for a selection within one line, a line without a timestamp, or when one has
// a date and the other not.
std::optional<std::int64_t> selection_time_span(const Document& doc);

// Jumps to the next (or previous) of the sorted line starts `marks` (a comparison's differences),
// wrapping around; its position counted from 1 and the number of marks, or none without marks.
struct MarkPosition {
    std::size_t index = 0;
    std::size_t count = 0;
    friend bool operator==(const MarkPosition&, const MarkPosition&) = default;
};
std::optional<MarkPosition> adjacent_mark(Document& doc, const std::vector<std::uint64_t>& marks, bool forward);

}  // namespace quorvel
