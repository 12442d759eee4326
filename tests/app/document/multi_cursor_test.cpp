// Several cursors and block selections: edits at every place as one undo step, merging,
// pasting line by line, the copy limits, and column edits.
#include <gtest/gtest.h>

#include "app/document/multi_cursor.h"

namespace quorvel {
namespace {

// Drives documents through the same entry points for typing, keys, pasting and column edits, and
// checks the text, the positions and the undo history after each. The main selection lives in the
// document itself and the extra ones in its `selections` list, which belongs to one version of the
// text; carets() joins the two for comparison. Offsets count bytes of the text as it is at that
// moment, so later steps of a test depend on the edits before them.
std::unique_ptr<Document> text_document(const std::string& text, LineBreakKind breaks = LineBreakKind::Lf) {
    auto doc = Document::new_untitled(1, 1);
    // Writing to the tree directly leaves no undo step behind, so the tests can expect exactly one
    // after their own edit.
    doc->tree.replace(0, 0, text);
    doc->line_breaks = breaks;
    doc->saved_modification_id = doc->modification_id;
    return doc;
}
std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

std::vector<std::uint64_t> carets(const Document& doc) {
    std::vector<std::uint64_t> out{doc.caret()};
    for (const SelectionPair& p : doc.selections) out.push_back(p.caret);
    // Sorted because the main caret is put first whatever its place in the text; which cursor is
    // the main one has to be checked separately.
    std::sort(out.begin(), out.end());
    return out;
}

InputEvent key(Key k, bool shift = false) {
    InputEvent e = InputEvent::key_press(k);
    e.modifiers.shift = shift;
    return e;
}

TEST(MultiCursorTest, TypingAtThreeLineEndsIsOneUndoStep) {
    auto doc = text_document("ab\ncd\nef");
    doc->set_caret(2);
    add_selection(*doc, 5, 5);
    add_selection(*doc, 8, 8);
    EXPECT_TRUE(type_at_cursors(*doc, InputEvent::typed("x"), false, 0, {}).handled);
    EXPECT_EQ(text_of(*doc), "abx\ncdx\nefx");
    // Each caret moves by its own insertion and by those before it: 2 becomes 3, 5 becomes 7 and 8
    // becomes 11.
    EXPECT_EQ(carets(*doc), (std::vector<std::uint64_t>{3, 7, 11}));
    EXPECT_EQ(doc->caret(), 11u) << "the main cursor stays the main one";
    EXPECT_EQ(doc->undo_steps.size(), 1u);
    doc->undo();
    EXPECT_EQ(text_of(*doc), "ab\ncd\nef");
    // An edit made elsewhere ends the multi-cursor mode (the view drops stale selections).
    EXPECT_NE(doc->selections_version, doc->version());
}

TEST(MultiCursorTest, SelectionsMergeAndAddingPicksTheMainOne) {
    auto doc = text_document("0123456789");
    doc->set_caret(3);
    add_selection(*doc, 3, 3);
    EXPECT_TRUE(doc->selections.empty()) << "adding at the main selection changes nothing";
    add_selection(*doc, 6, 6);
    add_selection(*doc, 6, 6);
    // Adding 6 made it the main cursor and turned 3 into an extra; adding 6 again hit the main one
    // and changed nothing, so one extra is left.
    ASSERT_EQ(doc->selections.size(), 1u);
    add_selection(*doc, 3, 3);  // an extra becomes the main one, the old main one goes
    EXPECT_EQ(doc->caret(), 3u);
    EXPECT_TRUE(doc->selections.empty());

    doc->set_selection(1, 4);
    // Here 3 to 6 overlaps the main selection 1 to 4 and joins it as 1 to 6, which stays the main
    // one. The range 6 to 8 shares just an end with it and is kept.
    doc->selections = {{3, 6}, {6, 8}};
    EXPECT_EQ(sorted_selections(*doc),
              (std::vector<SortedSelection>{{1, 6, true}, {6, 8, false}}))
        << "overlapping ones merge, touching ones stay apart";
    doc->set_selection(2, 2);
    doc->selections = {{2, 2}};
    // Extras written straight into the list need the current version noted beside them, or they
    // count as left over from an older text.
    doc->selections_version = doc->version();
    type_at_cursors(*doc, InputEvent::typed("x"), false, 0, {});
    EXPECT_EQ(text_of(*doc), "01x23456789") << "two cursors at one place type once";
}

TEST(MultiCursorTest, PastingLineByLineAndCopyLimits) {
    auto doc = text_document("a\nb\nc\n");
    doc->set_caret(1);
    add_selection(*doc, 3, 3);
    add_selection(*doc, 5, 5);
    InputEvent paste = InputEvent::simple(InputKind::Paste);
    // Three pasted lines meet three cursors, so each cursor gets one line without its break. The
    // counts have to match for this; the next paste has two cursors and puts in the whole text at
    // both.
    type_at_cursors(*doc, paste, false, 0, "1\n2\n3");
    EXPECT_EQ(text_of(*doc), "a1\nb2\nc3\n");
    doc->undo();
    doc->set_caret(1);
    doc->selections.clear();
    add_selection(*doc, 3, 3);
    type_at_cursors(*doc, paste, false, 0, "1\n2\n3");
    EXPECT_EQ(text_of(*doc), "a1\n2\n3\nb1\n2\n3\nc\n") << "two cursors, three lines: all of it at each";

    // A cut with one range above 1 MiB copies the others and deletes nothing.
    auto big = text_document("xy" + std::string(kCursorCopyLimit + 10, 'z'));
    // The main selection is the single "x", while the extra one starts at 2 and is ten bytes over
    // the limit. Just the small one is copied, and `cut` stays false so that the caller does not
    // remove text that was never copied.
    big->set_selection(0, 1);
    add_selection(*big, 2, big->text_length());
    const CursorInput cut = type_at_cursors(*big, InputEvent::simple(InputKind::Cut), false, 0, {});
    ASSERT_TRUE(cut.copied.has_value());
    EXPECT_EQ(*cut.copied, "x");
    EXPECT_FALSE(cut.cut) << "nothing is to be removed";
    EXPECT_EQ(big->text_length(), kCursorCopyLimit + 12);
}

TEST(MultiCursorTest, KeysAtEveryCursor) {
    auto doc = text_document("ab\r\ncd\r\nef", LineBreakKind::Crlf);
    doc->set_caret(4);  // after the first CR LF
    add_selection(*doc, 8, 8);
    type_at_cursors(*doc, key(Key::Backspace), false, 0, {});
    EXPECT_EQ(text_of(*doc), "abcdef") << "each Backspace takes a whole CR LF";
    doc->undo();
    doc->set_caret(0);
    doc->selections = {{4, 4}};
    doc->selections_version = doc->version();
    type_at_cursors(*doc, key(Key::End), false, 0, {});
    // The two lines start at 0 and 4 and their texts end at 2 and 6. Right then steps over both
    // bytes of each break, to 4 and 8, and Shift+Left selects those same two bytes backwards.
    EXPECT_EQ(carets(*doc), (std::vector<std::uint64_t>{2, 6}));
    type_at_cursors(*doc, key(Key::Right), false, 0, {});
    EXPECT_EQ(carets(*doc), (std::vector<std::uint64_t>{4, 8})) << "Right crosses a CR LF at once";
    type_at_cursors(*doc, key(Key::Left, true), false, 0, {});
    EXPECT_EQ(sorted_selections(*doc), (std::vector<SortedSelection>{{2, 4, true}, {6, 8, false}}));
    type_at_cursors(*doc, key(Key::Tab), false, 0, {});
    EXPECT_EQ(text_of(*doc), "ab\tcd\tef") << "each selected CR LF replaced";
    // Enter inserts the document's own kind of break, so both carets, each just after its TAB, get
    // a CR LF.
    type_at_cursors(*doc, key(Key::Enter), false, 0, {});
    EXPECT_EQ(text_of(*doc), "ab\t\r\ncd\t\r\nef");
    EXPECT_TRUE(type_at_cursors(*doc, key(Key::Escape), false, 0, {}).handled);
    EXPECT_TRUE(doc->selections.empty());
    add_selection(*doc, 0, 0);
    EXPECT_FALSE(type_at_cursors(*doc, key(Key::X, true), false, 0, {}).handled);
    EXPECT_FALSE(doc->selections.empty()) << "a character key waits for its text";
    // Unlike the character key above, Up also drops the extra cursors before it is passed on, so
    // the view has a single one to move.
    EXPECT_FALSE(type_at_cursors(*doc, key(Key::Up), false, 0, {}).handled) << "the view moves the main cursor";
    EXPECT_TRUE(doc->selections.empty());
}

TEST(BlockTest, ColumnEditsRowsAndText) {
    auto doc = text_document("abcd\nef\nghij\nk\nlmnop\n");
    // The offsets only choose the rows and the cells choose the columns: 16 lies in "lmnop", the
    // fifth row, and is not itself at column 3.
    Block block{0, 3, 16, 3};  // zero width at column 3 over five rows
    const auto rows = block_rows(*doc, block);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 5u);
    EXPECT_TRUE(apply_column_edit(*doc, block, ColumnEdit::insert("x")));
    EXPECT_EQ(text_of(*doc), "abcxd\nefx\nghixj\nkx\nlmnxop\n") << "short rows get it at their end";
    EXPECT_EQ(block.anchor_cell, 4u);
    EXPECT_EQ(block.caret_cell, 4u) << "a zero-width block one column further";
    EXPECT_EQ(doc->undo_steps.size(), 1u);

    Block left{0, 0, 6, 0};
    EXPECT_FALSE(apply_column_edit(*doc, left, ColumnEdit::backspace())) << "nothing left of column 0";

    // After the insertion the third row is "ghixj" and starts at 10, so 12 lies in it. Columns 1
    // to 3 of the three rows are "bc", "fx" and "hi".
    Block two{0, 1, 12, 3};
    EXPECT_EQ(block_selection_text(*doc, two), std::optional<std::string>("bc\nfx\nhi"));
    auto crlf = text_document("abc\r\ndef\r\n", LineBreakKind::Crlf);
    EXPECT_EQ(block_selection_text(*crlf, Block{0, 0, 5, 2}), std::optional<std::string>("ab\r\nde"));
    // The edit updates the block it is given and so needs an object it can write to, which the
    // dereferenced pointer supplies. Each row has its first two columns replaced by its own entry:
    // "abc" becomes "1c" and "def" becomes "2f".
    EXPECT_TRUE(apply_column_edit(*crlf, *std::make_unique<Block>(Block{0, 0, 5, 2}), ColumnEdit::insert_each({"1", "2"})));
    EXPECT_EQ(text_of(*crlf), "1c\r\n2f\r\n");

    std::string lines;
    for (int i = 0; i < 20'000; ++i) lines += "line\n";
    auto long_doc = text_document(lines);
    const auto many = block_rows(*long_doc, Block{0, 0, long_doc->text_length(), 2});
    ASSERT_TRUE(many.has_value());
    // A block over more rows than the limit is cut to that many rows and still gives a result,
    // rather than being refused.
    EXPECT_EQ(many->size(), kBlockRowLimit);
}

}  // namespace
}  // namespace quorvel
