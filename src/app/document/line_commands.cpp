/*
 * Carries out the commands that act on the line, selection or token at the caret, and steps
 * between marks. The line commands get their bounds from line_around, which reads a limited
 * stretch each way and gives none when a line's edge lies out of reach, so a huge line stops a
 * command instead of being read whole. Offsets are document bytes, counted in units of one byte,
 * or two in UTF-16; text is decoded to UTF-8 only where characters matter, and positions found
 * there are encoded back. Edits go through replace_range, or straight to the tree followed by a
 * single record call.
 */
#include "app/document/line_commands.h"

#include <algorithm>

#include "utf8.h"

namespace quorvel {

namespace {

// The characters of Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Ends a token on either side. Other punctuation does not, so a path or an address with slashes,
// colons and dots stays in one piece.
bool is_token_delimiter(char32_t c) {
    return is_white_space(c) || c == U'"' || c == U'\'' || c == U'<' || c == U'>' || c == U'`';
}

// The unit at `bytes[pos]` (a unit start) as a number, in the encoding's byte order.
std::uint32_t unit_at(const Encoding& e, std::string_view bytes, std::size_t pos) {
    // Goes through unsigned char because a plain char may be signed, and a byte from 0x80 up would
    // then widen with its high bits set.
    const auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
    if (!e.utf16()) return b(pos);
    return e.kind == EncodingKind::Utf16Le ? b(pos) | (b(pos + 1) << 8) : (b(pos) << 8) | b(pos + 1);
}

// Where the first break unit of `bytes` (absolute offset `at`) starts, relative, or none.
std::optional<std::size_t> first_break_unit(const Encoding& e, std::string_view bytes, std::uint64_t at) {
    // The search answers with the absolute offset after the break, so one unit is taken off again.
    // With `at` 100 and "ab\n" in a one-byte encoding it gives 103, and the result is 2.
    const auto after = e.find_line_break(bytes, at, at);
    if (!after) return std::nullopt;
    return std::size_t(*after - at) - e.unit();
}

// Records edits made directly on the tree as one step, with the selection after them.
void record(Document& doc, std::vector<PieceEdit> edits, std::uint64_t anchor, std::uint64_t caret) {
    doc.apply_batch_edits(std::move(edits), anchor, caret);
}

// Whole lines copied in at `at` push the bookmarks of the lines from there on down with them.
void shift_bookmarks_from(Document& doc, std::uint64_t at, std::uint64_t inserted) {
    // Needed because these edits bypass replace_range. A bookmark exactly at `at` moves too, as
    // its line now starts after the copy: 10 bytes copied in at 40 take a bookmark from 40 to 50
    // and leave one at 39.
    for (std::uint64_t& b : doc.bookmarks) {
        if (b >= at) b += inserted;
    }
}

}  // namespace

// Finds the line holding `a` by searching back for the previous break and ahead for the next.
// `end` includes the line's break and `text_end` stops before it; on a last line without a break
// both are the text's length. None means a failed read or an edge more than about `limit` bytes
// away, so callers must handle it.
std::optional<LineSpan> line_around(const Document& doc, std::uint64_t a, std::uint64_t limit) {
    const PieceTree& tree = doc.tree;
    const Encoding& e = tree.encoding();
    const std::uint64_t len = tree.len();
    a = std::min(a, len);
    LineSpan span;

    std::uint64_t from = a > limit ? a - limit : 0;
    // UTF-16 units start at even offsets; an odd start would pair the halves of neighbouring units
    // and miss or invent breaks.
    if (e.utf16()) from &= ~std::uint64_t{1};
    const auto back = tree.read_vec(from, a);
    if (!back) return std::nullopt;
    if (const auto at = e.rfind_line_break(*back, from)) {
        span.start = from + *at + e.unit();
    } else if (from == 0) {
        // The first line begins after any byte-order mark, but never after `a` itself, so an
        // offset inside the mark still gets a span that holds it.
        span.start = std::min(doc.text_start(), a);
    } else {
        return std::nullopt;  // the line is longer than the limit
    }

    const std::uint64_t to = std::min(len, a + limit);
    const auto ahead = tree.read_vec(a, to);
    if (!ahead) return std::nullopt;
    if (const auto hit = first_break_unit(e, *ahead, a)) {
        const std::uint64_t unit_start = a + *hit;
        span.end = unit_start + e.unit();
        span.text_end = unit_start;
        // The bound keeps the look-back inside this line: with no unit between its start and the
        // LF there is no CR of its own to take off.
        if (!e.cr_only && unit_start >= span.start + e.unit()) {
            // The unit before the LF may be a CR of the same line.
            if (*hit >= e.unit()) {
                if (unit_at(e, *ahead, *hit - e.unit()) == 0x0D) span.text_end -= e.unit();
            } else if (const auto before = tree.read_vec(unit_start - e.unit(), unit_start);
                       before && before->size() == e.unit() && unit_at(e, *before, 0) == 0x0D) {
                span.text_end -= e.unit();
            }
        }
    } else if (to == len) {
        span.text_end = span.end = len;
    } else {
        return std::nullopt;
    }
    return span;
}

bool crlf_ends_at(const Document& doc, std::uint64_t offset) {
    const Encoding& e = doc.tree.encoding();
    // The length test also keeps the unsigned subtraction below from wrapping near the start of
    // the text.
    if (e.cr_only || offset < 2 * e.unit()) return false;
    const auto pair = doc.tree.read_vec(offset - 2 * e.unit(), offset);
    return pair && pair->size() == 2 * e.unit() && unit_at(e, *pair, 0) == 0x0D && unit_at(e, *pair, e.unit()) == 0x0A;
}

bool text_ends_with_break(const Document& doc) {
    const Encoding& e = doc.tree.encoding();
    const std::uint64_t len = doc.tree.len();
    if (len < doc.text_start() + e.unit()) return false;
    const auto last = doc.tree.read_vec(len - e.unit(), len);
    return last && last->size() == e.unit() && unit_at(e, *last, 0) == e.break_byte();
}

// Removes the caret's line with its break. A last line that has none gives up the break before it
// instead, so no empty line stays behind: in "a\r\nb" with the caret in "b", start goes from 3
// back to 1 and "a" remains.
void delete_line(Document& doc) {
    if (!doc.editable()) return;
    const auto line = line_around(doc, doc.caret(), kLineCommandReach);
    if (!line) {
        doc.notice = DocNotice{DocNotice::Kind::Note, "Line is too long to delete with this command; select it instead"};
        return;
    }
    std::uint64_t start = line->start;
    const bool last_without_break = line->end == doc.text_length() && !text_ends_with_break(doc);
    // The text proper starts after a byte-order mark: there is no break before it to take.
    if (last_without_break && start > doc.text_start()) {
        start -= crlf_ends_at(doc, start) ? 2 * doc.tree.encoding().unit() : doc.tree.encoding().unit();
    }
    // The empty line after a final break, or an empty text: no undo step is made for nothing.
    if (start == line->end) return;
    doc.replace_range(start, line->end, {}, EditKind::Other);
}

// Copies pieces of the tree rather than text, so the size of the selection or line does not have
// to be read into memory. The pieces are collected before the first edit, while the offsets still
// describe the unchanged text.
void duplicate_line(Document& doc) {
    if (!doc.editable()) return;
    PieceTree& tree = doc.tree;
    if (doc.has_selection()) {
        const std::uint64_t s = doc.selection_start(), e = doc.selection_end();
        const std::vector<Piece> pieces = tree.pieces_in_range(s, e);
        std::vector<PieceEdit> edits;
        edits.push_back(tree.insert_pieces(e, pieces));
        shift_bookmarks_from(doc, e, e - s);
        // Selects the copy, so repeating the command adds another after it: a selection [2, 5)
        // becomes [5, 8).
        record(doc, std::move(edits), e, e + (e - s));
        return;
    }
    const auto line = line_around(doc, doc.anchor(), kLineCommandReach);
    if (!line) {
        doc.notice = DocNotice{DocNotice::Kind::Note, "Line is too long to duplicate"};
        return;
    }
    const std::uint64_t length = line->end - line->start;
    if (length == 0) return;  // the empty line after a final break: nothing to copy
    const std::vector<Piece> pieces = tree.pieces_in_range(line->start, line->end);
    const std::uint64_t caret = doc.caret();
    std::vector<PieceEdit> edits;
    if (line->end == tree.len() && !text_ends_with_break(doc)) {
        const std::string br = doc.line_break_bytes();
        const std::uint64_t end = tree.len();
        // A last line without a break needs one before its copy, and the second edit's offset
        // already counts it. In "ab" with an LF break and the caret at 1, the text becomes
        // "ab\nab" and the caret 1 + 1 + 2 = 4. Both edits form one undo step, and no later line
        // has bookmarks to move.
        edits.push_back(tree.replace(end, end, br));
        edits.push_back(tree.insert_pieces(end + br.size(), pieces));
        record(doc, std::move(edits), caret + br.size() + length, caret + br.size() + length);
        return;
    }
    edits.push_back(tree.insert_pieces(line->end, pieces));
    shift_bookmarks_from(doc, line->end, length);
    record(doc, std::move(edits), caret + length, caret + length);
}

void delete_to_line_edge(Document& doc, bool forward) {
    // A table shows cells, not lines: there is no line edge under its caret to delete to.
    if (!doc.editable() || doc.table_view) return;
    const auto line = line_around(doc, doc.caret(), kLineCommandReach);
    if (!line) return;
    const std::uint64_t caret = doc.caret();
    // Deleting backward spares the byte-order mark, and deleting forward stops at text_end, so the
    // line never joins the next one.
    const std::uint64_t a = forward ? caret : std::max(line->start, doc.text_start());
    const std::uint64_t b = forward ? line->text_end : caret;
    if (a >= b) return;
    doc.replace_range(a, b, {}, EditKind::Other);
}

// Returns none on success, otherwise the message to show. Every refusal comes before
// replace_range, so a refused command leaves the text untouched.
std::optional<std::string> toggle_comment(Document& doc, const CommentStyle& style) {
    if (!doc.editable()) return "The document is read-only (Edit \xE2\x86\x92 Read-only).";
    const PieceTree& tree = doc.tree;
    const Encoding& enc = tree.encoding();
    const bool selected = doc.has_selection();
    const std::uint64_t s = doc.selection_start();
    std::uint64_t e = doc.selection_end();
    // A selection that ends at a line start leaves that line out.
    if (selected) e = std::max(s, tree.prev_char_offset(e));
    const auto first = line_around(doc, s, kLineCommandReach);
    const auto last = line_around(doc, e, kLineCommandReach);
    if (!first || !last) return "Line is too long to comment with this command";
    const std::uint64_t start = first->start, end = std::max(first->text_end, last->text_end);
    if (end - start > kCommentLimit) return "Select less text to comment it out (up to 8 MB).";
    const auto bytes = tree.read_vec(start, end);
    if (!bytes) return "Could not read the text.";
    const std::string decoded = enc.decode_to_string(*bytes);
    if (enc.encode(decoded) != *bytes)
        return "The lines contain bytes that are not valid in this encoding; commenting them would change them.";

    // The toggle splits lines at LF. A CR-only document breaks its lines at CR and holds LF as
    // an ordinary character, so the two trade places on the way in and back out.
    const auto swap_breaks = [&](std::string text) {
        if (!enc.cr_only) return text;
        for (char& c : text) {
            if (c == '\r') c = '\n';
            else if (c == '\n') c = '\r';
        }
        return text;
    };
    CommentToggled toggled = quorvel::toggle_comment(swap_breaks(decoded), style);
    toggled.text = swap_breaks(std::move(toggled.text));
    const std::string encoded = enc.encode(toggled.text);
    const std::uint64_t caret = doc.caret();
    std::optional<CommentEdit> change;
    // Only a single edit gives one place to shift the caret around. After none or several it keeps
    // its offset, limited to the end of the new text.
    if (toggled.edits.size() == 1) change = toggled.edits.front();
    doc.replace_range(start, end, encoded, EditKind::Other);
    const std::uint64_t new_end = start + encoded.size();
    std::uint64_t anchor_after = 0, caret_after = 0;
    if (selected) {
        anchor_after = start;
        caret_after = new_end;
    } else {
        std::uint64_t at = caret;
        if (change) {
            // The change's place, the removed and the inserted part, measured in document bytes.
            const std::uint64_t pos = start + enc.encode(std::string_view(decoded).substr(0, change->at)).size();
            const std::uint64_t removed =
                enc.encode(std::string_view(decoded).substr(change->at, change->removed)).size();
            const std::uint64_t inserted =
                enc.encode(std::string_view(toggled.text).substr(change->at, change->inserted)).size();
            if (caret < pos) {
                at = caret;
            } else if (caret < pos + removed) {
                at = pos;
            } else {
                at = caret + inserted - removed;
            }
        }
        anchor_after = caret_after = std::min(at, new_end);
    }
    doc.select_range(anchor_after, caret_after);
    // replace_range ran before this selection was known, so the newest step is given it
    // afterwards.
    if (!doc.undo_steps.empty()) doc.undo_steps.back().selection_after = SelectionPair{doc.anchor(), doc.caret()};
    return std::nullopt;
}

std::optional<ByteRange> token_at_caret(const Document& doc) {
    const auto line = line_around(doc, doc.caret(), kTokenReach);
    if (!line) return std::nullopt;
    const Encoding& enc = doc.tree.encoding();
    const auto bytes = doc.tree.read_vec(line->start, line->text_end);
    if (!bytes) return std::nullopt;
    const std::string text = enc.decode_to_string(*bytes);
    // Offsets are mapped back by encoding prefixes of the decoded text, which is right only if the
    // whole line survives the round trip.
    if (enc.encode(text) != *bytes) return std::nullopt;
    // A caret between the CR and LF of a break lies past text_end and would otherwise reach beyond
    // the bytes read.
    const std::uint64_t caret = std::clamp(doc.caret(), line->start, line->text_end);
    const std::size_t here = enc.decode_to_string(std::string_view(*bytes).substr(0, caret - line->start)).size();

    std::size_t a = here;
    while (a > 0) {
        std::size_t p = a - 1;
        while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
        std::size_t q = p;
        if (is_token_delimiter(utf8::next(text, q))) break;
        a = p;
    }
    std::size_t b = here;
    while (b < text.size()) {
        std::size_t q = b;
        if (is_token_delimiter(utf8::next(text, q))) break;
        b = q;
    }
    // Delimiters or line edges on both sides. A caret touching either end of a token still finds
    // it: in `see "log" now`, offsets 5 to 8 all give [5, 8).
    if (a == b) return std::nullopt;
    const auto offset_of = [&](std::size_t i) { return line->start + enc.encode(std::string_view(text).substr(0, i)).size(); };
    return ByteRange{offset_of(a), offset_of(b)};
}

std::optional<std::int64_t> selection_time_span(const Document& doc) {
    const std::uint64_t s = doc.selection_start(), e = doc.selection_end();
    const std::uint64_t unit = doc.tree.encoding().unit();
    const auto first = line_around(doc, s, kTokenReach);
    if (!first) return std::nullopt;
    // Looks one unit before the selection's end, so a selection ending at a line start does not
    // count that line.
    const auto last = line_around(doc, std::max(s, e >= unit ? e - unit : 0), kTokenReach);
    if (!last || last->start == first->start) return std::nullopt;
    const auto a = line_timestamp(doc.tree, first->start);
    const auto b = line_timestamp(doc.tree, last->start);
    // A time with a date and one without cannot be subtracted meaningfully. The result is in
    // milliseconds and negative when the later line has the earlier time.
    if (!a || !b || !a->present() || !b->present() || a->has_date != b->has_date) return std::nullopt;
    return b->ms - a->ms;
}

// `marks` must be sorted, as both searches are binary. They start from the caret's line start, so
// a mark there is skipped, and they wrap at the ends. With marks 10, 50, 90 and the line at 50,
// forward goes to 90 and reports 3 of 3, backward to 10 and 1 of 3; forward from 90 returns to 10.
std::optional<MarkPosition> adjacent_mark(Document& doc, const std::vector<std::uint64_t>& marks, bool forward) {
    if (marks.empty()) return std::nullopt;
    const std::uint64_t reference = line_around(doc, doc.caret(), kTokenReach).value_or(LineSpan{doc.caret(), 0, 0}).start;
    std::size_t index = 0;
    if (forward) {
        const auto it = std::upper_bound(marks.begin(), marks.end(), reference);
        index = it != marks.end() ? std::size_t(it - marks.begin()) : 0;
    } else {
        const auto it = std::lower_bound(marks.begin(), marks.end(), reference);
        index = it != marks.begin() ? std::size_t(it - marks.begin()) - 1 : marks.size() - 1;
    }
    doc.jump_to_offset(marks[index]);
    return MarkPosition{index + 1, marks.size()};
}

}  // namespace quorvel
