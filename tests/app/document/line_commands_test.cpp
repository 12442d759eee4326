// The line commands over tables of cases, each in UTF-8, UTF-16 (both byte orders) and CR-only
// form, each undone and redone; the line and token reads; Enter's indentation; comment toggles.
#include <gtest/gtest.h>

#include <functional>

#include "app/document/line_commands.h"
#include "file.h"
#include "support/source_kinds.h"

namespace quorvel {
namespace {

// Runs the line commands on short texts that carry their caret and anchor inside them, and
// compares raw bytes and byte offsets rather than characters. mark() turns such a text into bytes
// and offsets for one TextForm, document_over() loads the bytes through a temporary file into an
// unmodified document, and text_of() reads the result back. Expected texts go through mark() too,
// so one row serves several forms. Both helpers must be given the same form, or offsets and
// document disagree. Tests about exact bytes, long lines or refusals call document_over() with
// hand-counted offsets instead.
struct TextForm {
    std::string name;
    Encoding encoding;
    // Has to agree with the encoding's cr_only flag: mark() writes CR for LF by that flag, while
    // the document takes this value as the kind of break it inserts.
    LineBreakKind breaks = LineBreakKind::Lf;
};

// The table is a function-local static, so it is built once and the returned reference stays valid
// for the whole run. The leading 0 in each encoding is the length of the byte order mark, here
// none.
const std::vector<TextForm>& forms() {
    static const std::vector<TextForm> all{
        {"UTF-8", Encoding{0, EncodingKind::Utf8, false}, LineBreakKind::Lf},
        {"UTF-16 LE", Encoding{0, EncodingKind::Utf16Le, false}, LineBreakKind::Lf},
        {"UTF-16 BE", Encoding{0, EncodingKind::Utf16Be, false}, LineBreakKind::Lf},
        {"CR only", Encoding{0, EncodingKind::Utf8, true}, LineBreakKind::Cr},
    };
    return all;
}

// A ready document over a file holding `bytes` (already in the encoding).
std::unique_ptr<Document> document_over(const std::string& bytes, const Encoding& enc, LineBreakKind breaks) {
    // An empty text skips the file and keeps the new document's own tree, so `enc` has no effect
    // in that case.
    auto doc = Document::new_untitled(1, 1);
    if (!bytes.empty()) {
        const auto path = test::write_temp_file(test::to_bytes(bytes), "lines");
        auto source = open_source(path, false);
        EXPECT_TRUE(source.has_value());
        doc->tree = PieceTree::open(*source, LineIndex::from_blocks(bytes.size(), {0}), enc);
    }
    doc->line_breaks = breaks;
    // Taking the current id as the saved one makes the document count as unmodified, so a later
    // modified() reports what the command did and not the set-up.
    doc->saved_modification_id = doc->modification_id;
    return doc;
}

// A failed read becomes a visible text that matches no expected value, so the comparison fails
// with a readable message instead of dereferencing an empty result.
std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

// A text written with '|' for the caret and '^' for the anchor (the caret's place when absent),
// in one of the forms: LF becomes CR in the CR-only form, every character two bytes in UTF-16.
struct Marked {
    std::string bytes;
    // Both positions are byte offsets into `bytes`, not character counts: after three ASCII
    // characters the offset is 3 in UTF-8 and 6 in UTF-16.
    std::uint64_t anchor = 0;
    std::uint64_t caret = 0;
};
// The marks are dropped while the text is collected, so a position is the length of the plain text
// gathered so far. For "a\nb|b\nc" the caret is noted at 3, which becomes byte 6 in UTF-16. A text
// under test can therefore hold neither '|' nor '^' as content.
Marked mark(std::string_view written, const TextForm& form) {
    std::string plain;
    std::optional<std::size_t> caret, anchor;
    for (const char c : written) {
        if (c == '|') caret = plain.size();
        else if (c == '^') anchor = plain.size();
        else plain += (form.encoding.cr_only && c == '\n') ? '\r' : c;
    }
    // Encoding the text before the mark and measuring it gives the byte offset in any of the
    // forms, without a rule for each character width. The mark must stand between whole
    // characters, since the prefix is encoded on its own.
    const auto at = [&](std::size_t n) { return form.encoding.encode(std::string_view(plain).substr(0, n)).size(); };
    Marked m;
    m.bytes = form.encoding.encode(plain);
    m.caret = at(caret.value_or(plain.size()));
    // With no '^' the anchor falls on the caret, which means an empty selection; with no '|' the
    // caret is at the end of the text.
    m.anchor = anchor ? at(*anchor) : m.caret;
    return m;
}

struct LineCase {
    std::string name;
    std::function<void(Document&)> command;
    std::string before;
    std::string after;
    bool crlf = false;  // holds CR LF pairs: not for the CR-only form
};

// These two fix the edge argument, true for the line's end and false for its start, so that both
// directions fit the one-argument signature of LineCase::command.
void delete_to_end(Document& d) { delete_to_line_edge(d, true); }
void delete_to_start(Document& d) { delete_to_line_edge(d, false); }

TEST(LineCommandsTest, EveryCommandInEveryFormWithUndoAndRedo) {
    // Positions in `after` are checked as strictly as the text. In "a^bc|d" the selection is 1 to
    // 3; the copy goes in at 3 and the new selection is 3 to 5, written "abc^bc|d". Rows whose two
    // texts are equal check that a command with nothing to do leaves no trace.
    const std::vector<LineCase> cases{
        {"delete the first line", delete_line, "a|\nb", "|b"},
        {"delete a middle line", delete_line, "a\nb|b\nc", "a\n|c"},
        {"delete the last line takes the break before it", delete_line, "a\nb|", "a|"},
        {"delete the last line takes a CR LF before it", delete_line, "a\r\nx|", "a|", true},
        {"delete the only line", delete_line, "ab|c", "|"},
        {"delete a line ending in CR LF", delete_line, "a|\r\nb", "|b", true},
        {"the empty line after a final break has nothing to delete", delete_line, "a\n|", "a\n|"},
        {"delete the line of a selection's caret", delete_line, "a^a\nb|b\nc", "aa\n|c"},
        {"duplicate a middle line keeps the column", duplicate_line, "a|b\nc", "ab\na|b\nc"},
        {"duplicate the last line adds a break first", duplicate_line, "a\nb|", "a\nb\nb|"},
        {"duplicate a line ending in CR LF", duplicate_line, "a|\r\nb", "a\r\na|\r\nb", true},
        {"duplicate a selection selects the copy", duplicate_line, "a^bc|d", "abc^bc|d"},
        {"duplicate a selection across lines", duplicate_line, "a^b\nc|d", "ab\nc^b\nc|d"},
        {"delete to the line end keeps the break", delete_to_end, "a|bc\nd", "a|\nd"},
        {"delete to the line end keeps a CR LF", delete_to_end, "a|bc\r\nd", "a|\r\nd", true},
        {"delete to the end at the end does nothing", delete_to_end, "ab|\nc", "ab|\nc"},
        {"delete to the line start", delete_to_start, "ab\ncd|e", "ab\n|e"},
        {"delete to the line start ignores the anchor", delete_to_start, "a^b|c", "|c"},
        {"delete to the start of the last line", delete_to_start, "a\nbc|", "a\n|"},
    };
    for (const TextForm& form : forms()) {
        for (const LineCase& c : cases) {
            // mark() would turn the LF of a CR LF into a second CR, giving two breaks where the
            // row means one.
            if (c.crlf && form.encoding.cr_only) continue;
            SCOPED_TRACE(form.name + ": " + c.name);
            const Marked before = mark(c.before, form), after = mark(c.after, form);
            auto doc = document_over(before.bytes, form.encoding, form.breaks);
            doc->set_selection(before.anchor, before.caret);
            c.command(*doc);
            EXPECT_EQ(text_of(*doc), after.bytes);
            EXPECT_EQ(doc->caret(), after.caret);
            EXPECT_EQ(doc->anchor(), after.anchor);
            // Decides what the history must show: a command that changed no byte may neither add
            // an undo step nor mark the document as modified. For those rows the undo and redo
            // below run on an empty history and must leave the text as it is.
            const bool changed = before.bytes != after.bytes;
            EXPECT_EQ(doc->undo_steps.size(), changed ? 1u : 0u) << "one undo step";
            EXPECT_EQ(doc->modified(), changed);
            doc->undo();
            EXPECT_EQ(text_of(*doc), before.bytes);
            // Undo has to bring back the selection as well as the text, including an anchor that
            // the command itself collapsed, as in the row where "a^b|c" becomes "|c".
            EXPECT_EQ(doc->caret(), before.caret);
            EXPECT_EQ(doc->anchor(), before.anchor);
            EXPECT_FALSE(doc->modified());
            doc->redo();
            EXPECT_EQ(text_of(*doc), after.bytes);
        }
    }
}

// The four editing commands return nothing, so the unchanged text is the evidence that they
// refused. toggle_comment instead returns its reason as an optional text, which is empty after
// success; dereferencing it here relies on the refusal.
TEST(LineCommandsTest, ReadOnlyDocumentsAreLeftAlone) {
    auto doc = document_over("a\nb", Encoding{}, LineBreakKind::Lf);
    doc->set_read_only(true);
    for (const auto& command : std::vector<std::function<void(Document&)>>{delete_line, duplicate_line, delete_to_end, delete_to_start}) {
        command(*doc);
        EXPECT_EQ(text_of(*doc), "a\nb");
    }
    EXPECT_EQ(*toggle_comment(*doc, CommentStyle::line("#")), "The document is read-only (Edit \xE2\x86\x92 Read-only).");
}

TEST(LineCommandsTest, DeletingToALineEdgeLeavesATableAlone) {
    auto doc = document_over("a,b\nc,d", Encoding{}, LineBreakKind::Lf);
    doc->table_view = true;
    // The caret after "a" leaves something to delete on both sides, ",b" up to the line's end and
    // "a" back to its start. An unchanged text thus shows a refusal and not an empty range.
    doc->set_caret(1);
    delete_to_line_edge(*doc, true);
    delete_to_line_edge(*doc, false);
    EXPECT_EQ(text_of(*doc), "a,b\nc,d");
    EXPECT_TRUE(doc->undo_steps.empty());
}

TEST(LineCommandsTest, AByteOrderMarkIsNeverDeleted) {
    const Encoding utf8_bom{3, EncodingKind::Utf8, false};
    auto doc = document_over("\xEF\xBB\xBFxy", utf8_bom, LineBreakKind::None);
    // The mark takes bytes 0 to 3 and "x" is byte 3, so the caret at 4 is just after "x". Deleting
    // to the line's start has to stop at 3, the first byte after the mark, and not at 0.
    doc->set_caret(4);
    delete_to_line_edge(*doc, false);
    EXPECT_EQ(text_of(*doc), "\xEF\xBB\xBFy");
    doc->set_caret(4);
    delete_line(*doc);  // the only line: there is no break before it to take
    EXPECT_EQ(text_of(*doc), "\xEF\xBB\xBF");
    EXPECT_EQ(doc->caret(), 3u);

    const Encoding utf16_bom{2, EncodingKind::Utf16Le, false};
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // The literal is split after \xFE since a following "a" would be read as one more hex digit.
    auto wide = document_over(std::string("\xFF\xFE" "a\0\n\0b\0", 8), utf16_bom, LineBreakKind::Lf);
    // Line "b" is bytes 6 to 8. As the last line it takes the two-byte break at 4 with it, leaving
    // the mark and "a", four bytes. The second deletion then finds an only line starting at 2 and
    // must stop there.
    wide->set_caret(8);
    delete_line(*wide);
    EXPECT_EQ(text_of(*wide), std::string("\xFF\xFE" "a\0", 4));
    wide->set_caret(4);
    delete_line(*wide);
    EXPECT_EQ(text_of(*wide), "\xFF\xFE");
}

TEST(LineCommandsTest, DuplicatingMovesLaterBookmarksWithTheirLines) {
    auto doc = document_over("a\nb\nc\n", Encoding{}, LineBreakKind::Lf);
    // The bookmarks are the starts of the lines a, b and c. Duplicating b adds two bytes at 4, so
    // c's bookmark goes from 4 to 6 while those at 0 and 2 stay.
    doc->bookmarks = {0, 2, 4};
    doc->set_caret(2);
    duplicate_line(*doc);
    EXPECT_EQ(text_of(*doc), "a\nb\nb\nc\n");
    EXPECT_EQ(doc->bookmarks, (std::vector<std::uint64_t>{0, 2, 6})) << "c's bookmark stays on c";
    // The selection is "a\n", so its copy goes in at 2, exactly where a bookmark stands. A
    // bookmark at the insertion point moves with the text after it: 2 becomes 4 and 6 becomes 8,
    // while 0 stays.
    doc->set_selection(0, 2);
    duplicate_line(*doc);
    EXPECT_EQ(doc->bookmarks, (std::vector<std::uint64_t>{0, 4, 8}));
}

TEST(LineCommandsTest, LinesLongerThanTheReachAreRefusedWithANote) {
    // One line of 17 MiB, then a short one; the caret in its middle is more than 8 MiB away
    // from both of its ends.
    const std::uint64_t long_line = 17u << 20;
    std::string bytes(long_line, 'x');
    bytes += "\nend";
    auto doc = document_over(bytes, Encoding{}, LineBreakKind::Lf);
    doc->set_caret(long_line / 2);
    delete_line(*doc);
    ASSERT_TRUE(doc->notice.has_value());
    EXPECT_EQ(doc->notice->text, "Line is too long to delete with this command; select it instead");
    // Cleared so that the next check sees a notice set by duplicate_line and not the one left by
    // delete_line.
    doc->notice.reset();
    duplicate_line(*doc);
    ASSERT_TRUE(doc->notice.has_value());
    EXPECT_EQ(doc->notice->text, "Line is too long to duplicate");
    EXPECT_EQ(*toggle_comment(*doc, CommentStyle::line("#")), "Line is too long to comment with this command");
    delete_to_line_edge(*doc, true);
    EXPECT_EQ(doc->text_length(), bytes.size()) << "nothing deleted";
    // An unchanged length alone could hide a replacement of equal size; a version still at 0 shows
    // that none of the four refused commands edited the text.
    EXPECT_EQ(doc->version(), 0u);

    // A selection of any size is duplicated (pieces are copied, not bytes), and the short line
    // at the end is found.
    doc->set_selection(0, long_line);
    duplicate_line(*doc);
    EXPECT_EQ(doc->text_length(), bytes.size() + long_line);
    // The copy of the 17 MiB line goes in at its end without a break between, and the caret lands
    // after it at twice the length. The four bytes read around that point are the last two x, the
    // break and the "e" of "end".
    EXPECT_EQ(doc->caret(), 2 * long_line);
    EXPECT_EQ(doc->tree.read_vec(2 * long_line - 2, 2 * long_line + 2).value_or(""), "xx\ne");
    doc->set_caret(doc->text_length());
    delete_line(*doc);
    // Deleting the last line "end" also takes the break before it, four bytes together.
    EXPECT_EQ(doc->text_length(), bytes.size() + long_line - 4);
}

TEST(LineCommandsTest, LineAroundFindsStartTextEndAndEnd) {
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t offset;
        // The reach in bytes, counted from the offset to each side on its own. With offset 4 and
        // limit 5 in "abcdefgh\nx" the start is 4 back and the end past the break is 5 on, so the
        // line is found; from offset 7 with limit 4 the start is 7 back, and there is no result.
        std::uint64_t limit;
        std::optional<LineSpan> span;
    };
    // A span holds the line's start, the end of its text and the end past its break. For offset 5
    // in "ab\r\ncd\r\nef" these are 4, 6 and 8. The last two are equal when no break follows.
    const std::vector<Case> cases{
        {"middle of a CR LF line", "ab\r\ncd\r\nef", 5, 100, LineSpan{4, 6, 8}},
        {"at the start of a line", "ab\ncd", 3, 100, LineSpan{3, 5, 5}},
        {"on the break itself", "ab\ncd", 2, 100, LineSpan{0, 2, 3}},
        {"the empty line after a final break", "ab\n", 3, 100, LineSpan{3, 3, 3}},
        {"empty text", "", 0, 100, LineSpan{0, 0, 0}},
        {"start further back than the limit", "abcdefgh\nx", 7, 4, std::nullopt},
        {"end further on than the limit", "abcdefgh\nx", 1, 4, std::nullopt},
        {"both within the limit", "abcdefgh\nx", 4, 5, LineSpan{0, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = document_over(c.text, Encoding{}, LineBreakKind::Lf);
        EXPECT_EQ(line_around(*doc, c.offset, c.limit), c.span);
    }
    // UTF-16: a 0x0A byte that is half of another character is no break.
    const std::string wide("a\0\x0A\x01" "b\0\n\0c\0", 10);  // a, U+010A, b, LF, c
    auto le = document_over(wide, Encoding{0, EncodingKind::Utf16Le, false}, LineBreakKind::Lf);
    // A search for the single byte 0x0A would stop at byte 2, inside U+010A. The real break is the
    // pair at 6, so the text ends at 6 and the line at 8. The next check starts from 9, the middle
    // of "c", and still finds the whole line.
    EXPECT_EQ(line_around(*le, 2, 100), (LineSpan{0, 6, 8}));
    EXPECT_EQ(line_around(*le, 9, 100), (LineSpan{8, 10, 10}));
    // CR-only: an LF is an ordinary character and a CR before... is the break itself.
    auto cr = document_over("a\nb\rc", Encoding{0, EncodingKind::Utf8, true}, LineBreakKind::Cr);
    EXPECT_EQ(line_around(*cr, 1, 100), (LineSpan{0, 3, 4}));
}

TEST(LineCommandsTest, TokenAtTheCaret) {
    struct Case {
        std::string name;
        std::string written;  // '|' marks the caret
        std::optional<std::string> token;
    };
    // The caret may touch the token from inside or from its end: "abc| d" gives "abc", while "a |
    // b" has a blank on both sides and gives nothing. Brackets, quotes and backticks end a token,
    // but the colon, slashes and question mark of an address do not.
    const std::vector<Case> cases{
        {"a quoted key", "\"na|me\": <John Smith>", "name"},
        {"the first of two bracketed words", "\"name\": <Jo|hn Smith>", "John"},
        {"the second word ends at the bracket", "\"name\": <John Smi|th>", "Smith"},
        {"between two blanks", "a |  b", std::nullopt},
        {"at the end of a word", "abc| d", "abc"},
        {"a backtick delimits", "`x|y` z", "xy"},
        {"other punctuation is part of the token", "see http://a.b/c|?d=1 now", "http://a.b/c?d=1"},
        {"a no-break space delimits", "one\xC2\xA0tw|o", "two"},
        {"the line's break delimits", "ab|\ncd", "ab"},
    };
    for (const TextForm& form : forms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(form.name + ": " + c.name);
            const Marked m = mark(c.written, form);
            auto doc = document_over(m.bytes, form.encoding, form.breaks);
            doc->set_caret(m.caret);
            const auto range = token_at_caret(*doc);
            // Has to stop the test on a mismatch, because the lines below dereference both the
            // range and the expected token.
            ASSERT_EQ(range.has_value(), c.token.has_value());
            if (!range) continue;
            const auto bytes = doc->tree.read_vec(range->start, range->end);
            ASSERT_TRUE(bytes);
            // The range is in bytes of the document's encoding, so they are decoded before the
            // comparison; the expected token can then be written once for the four forms.
            EXPECT_EQ(form.encoding.decode_to_string(*bytes), *c.token);
        }
    }
    // Bytes that are not valid in the encoding give no token.
    auto bad = document_over("ab\xFF" "cd", Encoding{}, LineBreakKind::Lf);
    bad->set_caret(1);
    EXPECT_FALSE(token_at_caret(*bad).has_value());
}

TEST(LineCommandsTest, EnterCopiesTheIndentationBeforeTheCaret) {
    struct Case {
        std::string name;
        std::string written;
        std::string after;
    };
    // Blanks are copied up to the caret and no further. In "\t | x" the TAB and one space lie
    // before it and are repeated on the new line, while the remaining space and "x" simply move
    // down. With a selection, the selected text goes first: "  a^bc|d" loses "bc" and "d" follows
    // the copied indentation.
    const std::vector<Case> cases{
        {"TAB and two spaces", "\t  ab|c", "\t  ab\n\t  |c"},
        {"the caret inside the indentation", "\t | x", "\t \n\t | x"},
        {"no indentation", "ab|", "ab\n|"},
        {"a selection is replaced", "  a^bc|d", "  a\n  |d"},
        {"the second line's own indentation", "x\n    y|", "x\n    y\n    |"},
    };
    for (const TextForm& form : forms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(form.name + ": " + c.name);
            const Marked before = mark(c.written, form), after = mark(c.after, form);
            auto doc = document_over(before.bytes, form.encoding, form.breaks);
            doc->set_selection(before.anchor, before.caret);
            doc->insert_newline();
            EXPECT_EQ(text_of(*doc), after.bytes);
            EXPECT_EQ(doc->caret(), after.caret);
        }
    }
    // UTF-16 LE with CR LF breaks inserts 0D 00 0A 00; a text without breaks gets the platform's break.
    auto crlf = document_over(std::string("a\0", 2), Encoding{0, EncodingKind::Utf16Le, false}, LineBreakKind::Crlf);
    crlf->set_caret(2);
    crlf->insert_newline();
    EXPECT_EQ(text_of(*crlf), std::string("a\0\r\0\n\0", 6));
    auto none = document_over("a", Encoding{}, LineBreakKind::None);
    none->set_caret(1);
    none->insert_newline();
#ifdef _WIN32
    EXPECT_EQ(text_of(*none), "a\r\n");
#else
    EXPECT_EQ(text_of(*none), "a\n");
#endif
    // A row that continues a line longer than a row gives no indentation.
    std::string long_line = "    " + std::string(70'000, 'x');
    auto wide = document_over(long_line, Encoding{}, LineBreakKind::Lf);
    wide->set_caret(69'000);
    wide->insert_newline();
    // Had the four blanks at the start of the line been copied, a space would follow the break
    // here instead of "x".
    EXPECT_EQ(wide->tree.read_vec(69'000, 69'002).value_or(""), "\nx");
}

TEST(SelectionInfoTest, TimeSpanAndDifferenceMarks) {
    auto doc = document_over("10:00:00 start\nmiddle\n10:00:05 end\n2024-05-01 10:00:07 dated\n", Encoding{}, LineBreakKind::Lf);
    // Byte offsets of the lines' starts: the first line is 15 bytes with its break and "middle" 7,
    // giving 22; the third is 13, giving 35.
    const std::uint64_t third = 22, fourth = 35;
    doc->set_selection(0, third + 3);
    // The span is in milliseconds, from the time on the selection's first line to the time on its
    // last: 10:00:00 to 10:00:05 is 5000. The selection need not cover the second time itself,
    // since it ends three bytes into that line.
    EXPECT_EQ(selection_time_span(*doc), std::optional<std::int64_t>(5000));
    doc->set_selection(0, third);  // ends just after the middle line's break: that line is the last
    EXPECT_EQ(selection_time_span(*doc), std::nullopt) << "the middle line has no time";
    doc->set_selection(third, fourth + 2);
    EXPECT_EQ(selection_time_span(*doc), std::nullopt) << "one line with a date, one without";
    doc->set_selection(1, 5);
    EXPECT_EQ(selection_time_span(*doc), std::nullopt) << "within one line";

    EXPECT_EQ(adjacent_mark(*doc, {}, true), std::nullopt);
    // The marks are given in ascending order. From caret 16 the next one is 35, the second of two;
    // going on wraps to 15, and going back from there wraps to 35 again. Each call moves the caret
    // to the mark found, so the checks depend on their order.
    const std::vector<std::uint64_t> marks = {15, fourth};
    doc->set_caret(16);
    EXPECT_EQ(adjacent_mark(*doc, marks, true), (MarkPosition{2, 2}));
    EXPECT_EQ(doc->caret(), fourth);
    EXPECT_EQ(adjacent_mark(*doc, marks, true), (MarkPosition{1, 2})) << "wraps to the first";
    EXPECT_EQ(doc->caret(), 15u);
    EXPECT_EQ(adjacent_mark(*doc, marks, false), (MarkPosition{2, 2}));
}

// ---- Comments -----------------------------------------------------------------------------

TEST(CommentTest, LineAndBlockStylesOnText) {
    struct Case {
        std::string name;
        std::string text;
        CommentStyle style;
        std::string out;
        // One entry for each line: the column, the characters removed there and the characters
        // inserted. {4, 0, 2} puts "# " in at column 4, and {0, 0, 0} is a line left alone. The
        // block rows expect an empty list.
        std::vector<CommentEdit> edits;
    };
    const CommentStyle hash = CommentStyle::line("#"), html = CommentStyle::block("<!--", "-->");
    const CommentStyle css = CommentStyle::block("/*", "*/");
    // Lines are uncommented only when the lines that count all have the prefix. "# a" beside a
    // bare "b" is commented once more, so that the next toggle gives back exactly the mixed text.
    // A block is recognised by its first and last marker, whatever stands between them.
    const std::vector<Case> cases{
        {"a line gets the prefix and a space", "echo x", hash, "# echo x", {{0, 0, 2}}},
        {"and loses them again", "# echo x", hash, "echo x", {{0, 2, 0}}},
        {"the prefix goes at the least indentation", "    a\n        b", hash, "    # a\n    #     b",
         {{4, 0, 2}, {4, 0, 2}}},
        {"indented lines come back exactly", "    # a\n    #     b", hash, "    a\n        b", {{4, 2, 0}, {4, 2, 0}}},
        {"blank lines are left alone", "a\n\n  \nb", hash, "# a\n\n  \n# b", {{0, 0, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 2}}},
        {"only blank lines all get it", "  \n ", hash, " #  \n # ", {{1, 0, 2}, {1, 0, 2}}},
        {"one space goes after the prefix", "#  x", hash, " x", {{0, 2, 0}}},
        {"a prefix without a space", "#x", hash, "x", {{0, 1, 0}}},
        {"mixed lines are all commented", "# a\nb", hash, "# # a\n# b", {{0, 0, 2}, {0, 0, 2}}},
        {"CRs stay with their lines", "a\r\nb\r", hash, "# a\r\n# b\r", {{0, 0, 2}, {0, 0, 2}}},
        {"three lines of markup become one comment", "  <p>\n  x\n  </p>\n", html, "  <!-- <p>\n  x\n  </p> -->\n", {}},
        {"and come back", "  <!-- <p>\n  x\n  </p> -->\n", html, "  <p>\n  x\n  </p>\n", {}},
        {"CR LF survives a block", "<a>\r\n<b>", html, "<!-- <a>\r\n<b> -->", {}},
        {"and the way back", "<!-- <a>\r\n<b> -->", html, "<a>\r\n<b>", {}},
        {"a block holding other comments is uncommented", "/* a */ b /* c */", css, "a */ b /* c", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommentToggled t = toggle_comment(c.text, c.style);
        EXPECT_EQ(t.text, c.out);
        EXPECT_EQ(t.edits, c.edits);
    }
    // The flag says whether blank lines count, and the last argument caps the result. A TAB counts
    // as one character, so "\t\tb" has an indentation of 2; the blank line of one space lowers the
    // second result to 1; and six spaces are cut to the cap of 3.
    EXPECT_EQ(min_indent({"  a", "\t\tb", "   "}, false, 99), 2u);
    EXPECT_EQ(min_indent({"  a", " "}, true, 99), 1u);
    EXPECT_EQ(min_indent({"      a"}, false, 3), 3u);
}

TEST(CommentTest, DocumentTogglesKeepTheCaretOnItsCharacter) {
    struct Case {
        std::string name;
        std::string before;
        std::string after;
        CommentStyle style;
    };
    const CommentStyle hash = CommentStyle::line("#");
    // A position at or after the insertion moves by its length: "  |x" goes from 2 to 4. A
    // position inside a removed prefix falls back to where the prefix began: "  #| x" goes from 3
    // to 2. A selection grows to the whole changed lines, without the last line's break. A block
    // leaves the caret's offset as it was, even if that is now inside the marker.
    const std::vector<Case> cases{
        {"the caret moves with its character", "ec|ho x", "# ec|ho x", hash},
        {"back again", "# ec|ho x", "ec|ho x", hash},
        {"a caret at the insertion point ends after it", "  |x", "  # |x", hash},
        {"a caret inside the removed prefix goes to its place", "  #| x", "  |x", hash},
        {"a selection selects the changed lines", "a^a\nb|b\nc", "^# aa\n# bb|\nc", hash},
        {"a selection ending at a line start leaves that line out", "^a\nb\n|c", "^# a\n# b|\nc", hash},
        {"a block keeps the caret's offset", "<p>|</p>", "<!-|- <p></p> -->", CommentStyle::block("<!--", "-->")},
    };
    for (const TextForm& form : forms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(form.name + ": " + c.name);
            const Marked before = mark(c.before, form), after = mark(c.after, form);
            auto doc = document_over(before.bytes, form.encoding, form.breaks);
            doc->set_selection(before.anchor, before.caret);
            // An empty result means that the toggle was done; a refusal would come back as its
            // message.
            EXPECT_EQ(toggle_comment(*doc, c.style), std::nullopt);
            EXPECT_EQ(text_of(*doc), after.bytes);
            EXPECT_EQ(doc->caret(), after.caret);
            EXPECT_EQ(doc->anchor(), after.anchor);
            EXPECT_EQ(doc->undo_steps.size(), 1u);
            doc->undo();
            EXPECT_EQ(text_of(*doc), before.bytes);
            doc->redo();
            EXPECT_EQ(doc->caret(), after.caret) << "redo puts the caret where the toggle left it";
        }
    }
}

TEST(CommentTest, RefusalsSayWhy) {
    // 0xFF never occurs in UTF-8, so this line cannot be decoded and encoded again without
    // changing it. The refusal has to come before any edit, as the text check below shows.
    auto bad = document_over("a\xFF\nb", Encoding{}, LineBreakKind::Lf);
    EXPECT_EQ(*toggle_comment(*bad, CommentStyle::line("#")),
              "The lines contain bytes that are not valid in this encoding; commenting them would change them.");
    EXPECT_EQ(text_of(*bad), "a\xFF\nb");
    // Two lines of 5 MiB: each is found, together they are too much.
    std::string big(5u << 20, 'x');
    big += "\n" + std::string(5u << 20, 'y');
    auto doc = document_over(big, Encoding{}, LineBreakKind::Lf);
    // The selection is 10 MiB and one byte. The lines are short enough to be found one by one, so
    // this reaches the limit on the total and not the one on a single line.
    doc->set_selection(0, big.size());
    EXPECT_EQ(*toggle_comment(*doc, CommentStyle::line("#")), "Select less text to comment it out (up to 8 MB).");
    EXPECT_EQ(doc->version(), 0u);
}

}  // namespace
}  // namespace quorvel
