/*
 * Turns one keystroke at many places into a single batch of byte-range edits on the piece tree.
 * The main selection and the extras are gathered into records, sorted and merged into ranges,
 * turned into edits in offsets of the old text, applied together, and the resulting carets are
 * written back. Column blocks take a parallel path that builds edits row by row. Selections must
 * be written back after the edit, because they are clamped against the current text and stamped
 * with its version.
 */
#include "app/document/multi_cursor.h"

#include <algorithm>

#include "app/document/line_commands.h"
#include "utf8.h"

namespace quorvel {

namespace {

// One character on, over up to 32 characters of no width, and over the LF of a CR LF.
std::uint64_t step_right(const Document& doc, std::uint64_t at) {
    const PieceTree& t = doc.tree;
    if (at >= t.len()) return at;
    std::uint64_t p = t.next_char_offset(at);
    // The cap of 32 bounds the reads when a long run of zero-width characters follows.
    for (int i = 0; i < 32 && p < t.len() && is_zero_width_at(t, p); ++i) p = t.next_char_offset(p);
    // When the step went over a CR, p now stands on the LF, so the pair ends one unit further on.
    // Without this the caret could stop between CR and LF.
    if (p < t.len() && crlf_ends_at(doc, p + t.encoding().unit())) p += t.encoding().unit();
    return std::min(p, t.len());
}

// Mirror of step_right, with doc.text_start() as the lower bound instead of 0. It walks back while
// it stands on a zero-width character, so the caret lands before the character those belong to.
std::uint64_t step_left(const Document& doc, std::uint64_t at) {
    const PieceTree& t = doc.tree;
    if (at <= doc.text_start()) return doc.text_start();
    std::uint64_t p = t.prev_char_offset(at);
    for (int i = 0; i < 32 && p > 0 && is_zero_width_at(t, p); ++i) p = t.prev_char_offset(p);
    // From just after a CR LF, p is on the LF here; one more unit back puts it before the CR.
    if (p > 0 && crlf_ends_at(doc, p + t.encoding().unit())) p -= t.encoding().unit();
    return std::max(p, doc.text_start());
}

// One character outside the control ranges is enough; empty text and text made only of control
// characters give false.
bool has_printable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F))) return true;
    }
    return false;
}

// Equal selections become one, keeping the primary mark.
std::vector<SelectionRecord> merge_equal(std::vector<SelectionRecord> in) {
    std::vector<SelectionRecord> out;
    for (const SelectionRecord& r : in) {
        auto same = std::find_if(out.begin(), out.end(), [&](const SelectionRecord& o) { return o.anchor == r.anchor && o.caret == r.caret; });
        if (same == out.end()) out.push_back(r);
        else same->primary = same->primary || r.primary;
    }
    return out;
}

// Puts the main selection first and marks it alone as primary, which is how later steps find it
// again after sorting and merging.
std::vector<SelectionRecord> all_records(const Document& doc) {
    std::vector<SelectionRecord> records{{doc.anchor(), doc.caret(), true}};
    for (const SelectionPair& p : doc.selections) records.push_back({p.anchor, p.caret, false});
    return records;
}

}  // namespace

void add_selection(Document& doc, std::uint64_t anchor, std::uint64_t caret) {
    // Clamped and moved to character starts, so that no edit can split a character.
    anchor = doc.clamp_offset(anchor);
    caret = doc.clamp_offset(caret);
    // The version is stamped only when the first extra is about to join; later additions leave the
    // stamp alone.
    if (doc.selections.empty()) doc.selections_version = doc.version();
    const SelectionPair added{anchor, caret};
    const SelectionPair main{doc.anchor(), doc.caret()};
    const bool known = added == main || std::find(doc.selections.begin(), doc.selections.end(), added) != doc.selections.end();
    // With the main caret at 5 and a new one at 9, the extras gain 5 and 9 becomes the main one.
    if (!known) doc.selections.push_back(main);
    std::erase(doc.selections, added);
    doc.set_selection(anchor, caret);
}

std::vector<SortedSelection> sorted_selections(const Document& doc) {
    std::vector<SortedSelection> all;
    for (const SelectionRecord& r : all_records(doc))
        all.push_back({std::min(r.anchor, r.caret), std::max(r.anchor, r.caret), r.primary});
    std::stable_sort(all.begin(), all.end(), [](const SortedSelection& a, const SortedSelection& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<SortedSelection> merged;
    for (const SortedSelection& s : all) {
        if (!merged.empty()) {
            SortedSelection& last = merged.back();
            // The comparison is strict, so ranges that only touch stay apart: 2-5 and 4-8 become
            // 2-8, while 2-5 and 5-8 remain two. The second test is for equal carets, whose empty
            // ranges do not overlap.
            if (s.start < last.end || (s.start == last.start && s.end == last.end)) {
                last.end = std::max(last.end, s.end);
                last.primary = last.primary || s.primary;
                continue;
            }
        }
        merged.push_back(s);
    }
    return merged;
}

void set_selections(Document& doc, const std::vector<SelectionRecord>& records) {
    if (!records.empty()) {
        auto main = std::find_if(records.begin(), records.end(), [](const SelectionRecord& r) { return r.primary; });
        // At least one record exists here, so end() - 1 is valid.
        if (main == records.end()) main = records.end() - 1;
        doc.selections.clear();
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it != main) doc.selections.push_back({doc.clamp_offset(it->anchor), doc.clamp_offset(it->caret)});
        }
        doc.set_selection(main->anchor, main->caret);
    }
    // Runs for an empty list too, which keeps the present selections and only marks them as
    // belonging to the current version.
    doc.selections_version = doc.version();
}

bool edit_selections(Document& doc, const ColumnEdit& edit) {
    if (!doc.editable()) return false;
    const PieceTree& tree = doc.tree;
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::vector<SortedSelection> ranges = sorted_selections(doc);
    std::vector<BatchEdit> edits;
    std::vector<SelectionRecord> cursors;
    // End of the previous range in old offsets. Each start is raised to it, which keeps the batch
    // ascending and free of overlaps.
    std::uint64_t floor = 0;
    // Net growth in bytes from the edits so far, negative after deletions. It converts old offsets
    // to new ones.
    std::int64_t delta = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::uint64_t s = ranges[i].start, e = ranges[i].end;
        std::string replacement;
        switch (edit.kind) {
        case ColumnEdit::Kind::Backspace:
            // An empty range grows back by one character, or by both units of a CR LF so that the
            // pair is not split. A non-empty range is deleted as it is.
            if (s == e && s > doc.text_start()) s = crlf_ends_at(doc, s) ? s - 2 * enc.unit() : tree.prev_char_offset(s);
            // With 2-5 selected and a caret at 5, the caret would reach back to 4, but the floor
            // of 5 leaves it empty. The min with e keeps a range lying before text_start() from
            // being turned round.
            s = std::max({s, floor, std::min(doc.text_start(), e)});
            break;
        case ColumnEdit::Kind::Delete:
            if (s == e && s < len) {
                e = tree.next_char_offset(s);
                // The probe is capped at len to stay inside the text; the second test then rejects
                // a capped probe, where two whole units do not remain.
                if (crlf_ends_at(doc, std::min(len, s + 2 * enc.unit())) && s + 2 * enc.unit() <= len) e = s + 2 * enc.unit();
            }
            s = std::max(s, floor);
            break;
        case ColumnEdit::Kind::Insert:
            replacement = enc.encode(edit.text);
            s = std::max(s, floor);
            e = std::max(e, s);
            break;
        case ColumnEdit::Kind::InsertEach:
            // Texts pair with ranges by position in text order. A range beyond the list gets an
            // empty replacement, which deletes its contents.
            if (i < edit.texts.size()) replacement = enc.encode(edit.texts[i]);
            s = std::max(s, floor);
            e = std::max(e, s);
            break;
        }
        e = std::max(e, s);
        // With carets at 3 and 7 and two bytes inserted, the first lands at 5 and delta becomes 2;
        // the second lands at 7 + 2 + 2 = 11.
        const std::uint64_t cursor = std::uint64_t(std::int64_t(s + replacement.size()) + delta);
        cursors.push_back({cursor, cursor, ranges[i].primary});
        // A range that changes nothing still keeps its cursor but adds no edit.
        if (!(s == e && replacement.empty())) {
            delta += std::int64_t(replacement.size()) - std::int64_t(e - s);
            edits.push_back({s, e, std::move(replacement)});
        }
        floor = e;
    }
    if (edits.empty()) return false;
    std::uint64_t primary = 0;
    for (const SelectionRecord& c : cursors) {
        if (c.primary) primary = c.caret;
    }
    PieceEdit applied = doc.tree.apply_batch(doc.tree.build_batch(edits));
    doc.apply_batch_edit(std::move(applied), primary, primary);
    // Carets that met, for example after the text between them was deleted, become one here, so
    // that the next keystroke does not act twice at that place.
    set_selections(doc, merge_equal(cursors));
    return true;
}

CursorInput type_at_cursors(Document& doc, const InputEvent& event, bool wrap, std::uint32_t cols,
                            const std::string& pasted) {
    CursorInput out;
    if (doc.selections.empty()) return out;
    const Encoding& enc = doc.tree.encoding();
    const std::string joint = doc.line_breaks == LineBreakKind::Crlf ? "\r\n" : "\n";
    const auto copy_ranges = [&] {
        std::string text;
        bool first = true;
        for (const SortedSelection& s : sorted_selections(doc)) {
            // Carets and ranges over the copy limit add neither text nor a joining break. The
            // pieces follow text order, not the order in which the selections were made.
            if (s.start == s.end || s.end - s.start > kCursorCopyLimit) continue;
            const auto bytes = doc.tree.read_vec(s.start, s.end);
            if (!bytes) continue;
            if (!first) text += joint;
            text += enc.decode_to_string(*bytes);
            first = false;
        }
        return text;
    };
    switch (event.kind) {
    case InputKind::Copy:
        out.copied = copy_ranges();
        out.handled = true;
        return out;
    case InputKind::Cut: {
        out.copied = copy_ranges();
        out.handled = true;
        const auto sorted = sorted_selections(doc);
        // One oversized range stops the removal of all of them, since copy_ranges left its text
        // out.
        const bool all_small = std::all_of(sorted.begin(), sorted.end(), [](const SortedSelection& s) { return s.end - s.start <= kCursorCopyLimit; });
        out.cut = all_small;
        return out;
    }
    case InputKind::Paste: {
        std::vector<std::string> pieces;
        std::size_t from = 0;
        while (true) {
            const std::size_t lf = pasted.find('\n', from);
            pieces.push_back(pasted.substr(from, lf == std::string::npos ? std::string::npos : lf - from));
            if (lf == std::string::npos) break;
            from = lf + 1;
        }
        // Counts merged ranges, because edit_selections numbers its texts by the same list.
        // "a\nb\nc" at three cursors gives each one line; a trailing LF adds an empty last piece,
        // so "a\nb\n" at two cursors is inserted whole at both.
        const std::size_t n = sorted_selections(doc).size();
        if (n >= 2 && pieces.size() == n) edit_selections(doc, ColumnEdit::insert_each(std::move(pieces)));
        else edit_selections(doc, ColumnEdit::insert(pasted));
        // Handled means the event was consumed here, even if the document was not editable and
        // nothing changed.
        out.handled = true;
        return out;
    }
    case InputKind::Text:
        if (!has_printable(event.text)) return out;
        edit_selections(doc, ColumnEdit::insert(event.text));
        out.handled = true;
        return out;
    case InputKind::Key:
        break;
    default:
        return out;
    }
    if (!event.pressed) return out;
    const Modifiers m = event.modifiers;
    const bool command = m.command || m.ctrl;
    const auto finish = [&](std::vector<SelectionRecord> moved) {
        set_selections(doc, merge_equal(std::move(moved)));
        doc.scroll_to_caret = true;
        out.handled = true;
    };
    switch (event.key) {
    case Key::Left:
    case Key::Right: {
        // A break in this switch leads to the code after it, which ends the multi-cursor mode and
        // leaves the event unhandled.
        if (command) break;
        const bool right = event.key == Key::Right;
        std::vector<SelectionRecord> moved;
        for (SelectionRecord r : all_records(doc)) {
            if (r.anchor == r.caret || m.shift) {
                r.caret = right ? step_right(doc, r.caret) : step_left(doc, r.caret);
                if (!m.shift) r.anchor = r.caret;
            } else {
                // Without Shift a range collapses to its edge and does not step further: Right on
                // 3-8 gives a caret at 8, Left one at 3.
                r.caret = r.anchor = right ? std::max(r.anchor, r.caret) : std::min(r.anchor, r.caret);
            }
            moved.push_back(r);
        }
        finish(std::move(moved));
        return out;
    }
    case Key::Home:
    case Key::End: {
        if (command) break;
        std::vector<SelectionRecord> moved;
        for (SelectionRecord r : all_records(doc)) {
            const VisualLine line = visual_line_at(doc.tree, r.caret, wrap, cols);
            // If the row can't be found the caret stays where it is, though without Shift the
            // selection still collapses to it.
            if (line.row.ending != kRowFailed)
                r.caret = event.key == Key::Home ? std::max(line.start, doc.text_start()) : line.end;
            if (!m.shift) r.anchor = r.caret;
            moved.push_back(r);
        }
        finish(std::move(moved));
        return out;
    }
    case Key::Escape:
        doc.selections.clear();
        out.handled = true;
        return out;
    case Key::Tab:
        if (m.shift || command) break;
        edit_selections(doc, ColumnEdit::insert("\t"));
        out.handled = true;
        return out;
    case Key::Backspace:
        if (command) break;
        edit_selections(doc, ColumnEdit::backspace());
        out.handled = true;
        return out;
    case Key::Delete:
        if (command) break;
        edit_selections(doc, ColumnEdit::del());
        out.handled = true;
        return out;
    case Key::Enter:
        // ColumnEdit carries UTF-8, so the document's break is decoded here and encoded again by
        // edit_selections.
        edit_selections(doc, ColumnEdit::insert(enc.decode_to_string(doc.line_break_bytes())));
        out.handled = true;
        return out;
    default:
        break;
    }
    // A key that types a character brings its text event next: the cursors wait for it.
    // Modifier keys alone change nothing either.
    const bool types = !key_symbol(event.key).empty() && !command && !m.alt;
    // A range test that relies on the modifier keys standing together in the Key enumeration, from
    // ShiftLeft to SuperRight.
    const bool modifier = event.key >= Key::ShiftLeft && event.key <= Key::SuperRight;
    if (!types && !modifier) doc.selections.clear();  // any other key ends the multi-cursor mode
    return out;
}

std::optional<std::vector<VisualLine>> block_rows(const Document& doc, const Block& block) {
    const std::uint64_t low = std::min(block.anchor, block.caret), high = std::max(block.anchor, block.caret);
    VisualLine line = visual_line_at(doc.tree, low, false, 0);
    if (line.row.ending == kRowFailed) return std::nullopt;
    std::vector<VisualLine> rows{line};
    // A row starting exactly at high still belongs to the block: for 3 to 10 with rows at 0, 10
    // and 20, the first two are taken. Rows past the limit are dropped without an error.
    while (rows.size() < kBlockRowLimit && line.start < high) {
        const VisualLine next = next_visual_line(doc.tree, line, false, 0);
        if (next.row.ending == kRowReadFailed) return std::nullopt;
        // The test for a start that does not advance keeps a repeated row from being added again.
        if (next.row.ending == kRowFailed || next.start <= line.start || next.start > high) break;
        rows.push_back(next);
        line = next;
    }
    return rows;
}

namespace {

// A row's part of the block as byte offsets, b exclusive; equal offsets mean nothing is covered.
struct Span {
    std::uint64_t a = 0, b = 0;
};

std::optional<Span> span_of(const Document& doc, const VisualLine& row, std::uint32_t low, std::uint32_t high) {
    const auto a = offset_at_column(doc.tree, row.start, row.end, low);
    const auto b = offset_at_column(doc.tree, row.start, row.end, high);
    if (!a || !b) return std::nullopt;
    // The cap at row.end keeps a row shorter than the block from reaching into its line break.
    return Span{std::min(*a, row.end), std::min(*b, row.end)};
}

}  // namespace

std::optional<std::string> block_selection_text(const Document& doc, const Block& block) {
    const auto rows = block_rows(doc, block);
    if (!rows) return std::nullopt;
    const std::uint32_t low = std::min(block.anchor_cell, block.caret_cell), high = std::max(block.anchor_cell, block.caret_cell);
    const std::string joint = doc.line_breaks == LineBreakKind::Crlf ? "\r\n" : "\n";
    std::string text;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto span = span_of(doc, (*rows)[i], low, high);
        // One failed row discards the whole text, so a partial block is not returned as if
        // complete.
        if (!span) return std::nullopt;
        const auto bytes = doc.tree.read_vec(span->a, span->b);
        if (!bytes) return std::nullopt;
        // Joined even around empty parts, so the text keeps one line for each row.
        if (i > 0) text += joint;
        text += doc.tree.encoding().decode_to_string(*bytes);
    }
    return text;
}

bool apply_column_edit(Document& doc, Block& block, const ColumnEdit& edit) {
    if (!doc.editable()) return false;
    const auto rows = block_rows(doc, block);
    if (!rows) return false;
    const std::uint32_t low = std::min(block.anchor_cell, block.caret_cell), high = std::max(block.anchor_cell, block.caret_cell);
    const bool zero_width = low == high;
    const Encoding& enc = doc.tree.encoding();
    std::vector<BatchEdit> edits;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const VisualLine& row = (*rows)[i];
        auto span = span_of(doc, row, low, high);
        // Nothing has been applied yet, so a failure here leaves both the document and the block
        // as they were.
        if (!span) return false;
        std::string replacement;
        switch (edit.kind) {
        case ColumnEdit::Kind::Backspace:
            // Only a zero-width column reaches for a neighbouring character; a wider one just
            // deletes its span. The row.start bound keeps Backspace from joining rows, as row.end
            // does for Delete.
            if (zero_width && span->a > row.start && span->a > doc.text_start()) span->a = doc.tree.prev_char_offset(span->a);
            break;
        case ColumnEdit::Kind::Delete:
            if (zero_width && span->b < row.end) span->b = doc.tree.next_char_offset(span->b);
            break;
        case ColumnEdit::Kind::Insert:
            replacement = enc.encode(edit.text);
            break;
        case ColumnEdit::Kind::InsertEach:
            if (i < edit.texts.size()) replacement = enc.encode(edit.texts[i]);
            break;
        }
        if (span->a == span->b && replacement.empty()) continue;
        edits.push_back({span->a, span->b, std::move(replacement)});
    }
    if (edits.empty()) return false;
    // Moves an old offset by the net growth of the edits that start before it. Inserting one byte
    // at 3 and at 10 leaves an anchor of 3 in place and moves a caret at 10 to 11.
    const auto shifted = [&](std::uint64_t offset) {
        std::int64_t d = 0;
        for (const BatchEdit& e : edits) {
            if (e.start < offset) d += std::int64_t(e.bytes.size()) - std::int64_t(e.end - e.start);
        }
        return std::uint64_t(std::int64_t(offset) + d);
    };
    block.anchor = shifted(block.anchor);
    block.caret = shifted(block.caret);
    // No edit precedes the first one, so its old start is also valid in the new text.
    const std::uint64_t at = edits.front().start + edits.front().bytes.size();
    PieceEdit applied = doc.tree.apply_batch(doc.tree.build_batch(edits));
    doc.apply_batch_edit(std::move(applied), at, at);
    const VisualLine line = visual_line_at(doc.tree, doc.caret(), false, 0);
    std::uint32_t cell = low;
    // The cell is measured in the new text, not computed from the inserted length, because bytes
    // and cells need not match. If measuring fails, the old left column stands in.
    if (line.row.ending != kRowFailed) cell = display_column(doc.tree, line.start, line.end, doc.caret()).value_or(low);
    block.anchor_cell = block.caret_cell = cell;
    return true;
}

}  // namespace quorvel
