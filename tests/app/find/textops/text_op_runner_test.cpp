// The text operations on a document: what the worker makes of a range (replace, unchanged, a
// result to show, a refusal), which range an operation takes, and the 64 MiB rule that sends a
// larger range to a confirmed rewrite on disk or refuses it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/find/search/search_bar.h"
#include "app/find/textops/text_op_commands.h"
#include "app/find/textops/text_op_runner.h"
#include "app/frame/frame_test_documents.h"
#include "app/ui/error.h"
#include "codec.h"
#include "decompress/unpacked.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// One table drives the worker function for each way an operation can end. The outcome holds one
// alternative at a time, so a row that names the expected one also rules out the others.
TEST(TextOpOutcome, EachKindOfResult) {
    const std::string jwt_header = base64_encode("{\"alg\":\"none\"}");
    const std::string jwt_payload = base64_encode("{\"sub\":\"42\"}");
    struct Case {
        const char* name;
        std::string text;
        TextOp op;
        bool crlf;
        // An empty string cannot serve as an expected replacement here, because the loop takes it
        // to mean that no replacement is asserted.
        std::string replaced;  // empty: not replaced
        bool unchanged = false;
        bool shown_hex = false;
        bool shown_text = false;
        // Only whether this is empty matters. The "?" in the bad JSON row stands for some failure,
        // and the message itself is not compared.
        std::string failed;
    };
    const Case cases[] = {
        {"sort", "pear\napple\nfig\n", TextOp::SortAsc, false, "apple\nfig\npear\n"},
        {"base64 decode", "aGVsbG8gd29ybGQ=", TextOp::B64Decode, false, "hello world"},
        {"already upper", "ABC\n", TextOp::Upper, false, "", true},
        {"decoded bytes that are not text", base64_encode(std::string("\x00\x01\x02", 3)), TextOp::B64Decode, false, "",
         false, true},
        {"a token is shown, not put in", jwt_header + "." + jwt_payload + ".c2ln", TextOp::B64Decode, false, "", false,
         false, true},
        {"URL decode in a CRLF text", "a%0Ab", TextOp::UrlDecode, true, "a\r\nb"},
        {"bad JSON", "{", TextOp::JsonPretty, false, "", false, false, false, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text sits between an "x" and a "y" that lie outside the range, so an operation that
        // ignored its offsets would give a different result. For the sort row the text has 15
        // bytes and the range is 1 to 16.
        auto doc = text_document(1, "x" + c.text + "y");
        const TextOpOutcome o = text_op_outcome(doc->tree, 1, 1 + c.text.size(), c.op, c.crlf, false);
        if (!c.replaced.empty()) {
            ASSERT_TRUE(std::holds_alternative<TextOpReplaced>(o.value));
            EXPECT_EQ(std::get<TextOpReplaced>(o.value).bytes, c.replaced);
        }
        // Checked for each row in both directions: a replaced, shown or failed row must not come
        // back as unchanged either.
        EXPECT_EQ(std::holds_alternative<TextOpUnchanged>(o.value), c.unchanged);
        if (c.shown_hex || c.shown_text) {
            ASSERT_TRUE(std::holds_alternative<TextOpShown>(o.value));
            const TextOpShown& shown = std::get<TextOpShown>(o.value);
            EXPECT_EQ(shown.binary, c.shown_hex);
            if (c.shown_hex) {
                // A hex dump opens with the offset of its first row, which is zero.
                EXPECT_TRUE(shown.text.starts_with("00000000")) << shown.text;
            }
            if (c.shown_text) {
                // The payload's key can be read only if the token's second part was decoded too,
                // not just its header.
                EXPECT_NE(shown.text.find("\"sub\""), std::string::npos) << shown.text;
            }
        }
        EXPECT_EQ(std::holds_alternative<TextOpFailed>(o.value), !c.failed.empty());
    }
}

class TextOpRunTest : public ::testing::Test {
protected:
    TextOpRunTest() : app([] {}) {}
    App app;
};

// The selection 5 to 11 covers exactly "c\nb\na\n": "keep\n" takes offsets 0 to 4, and "end"
// starts at 11.
TEST_F(TextOpRunTest, ASelectionIsSortedAsOneUndoStepAndACodecTakesTheWordAtTheCaret) {
    Document& doc = add_text_tab(app, "keep\nc\nb\na\nend aGk= x\n");
    doc.set_selection(5, 11);
    run_text_op(app, TextOp::SortAsc);
    // This is checked before anything is drained, so it is the message of an operation still
    // running. The finished text arrives only through drain_until.
    EXPECT_EQ(search_bar_message(app), "Sort lines A \xE2\x86\x92 Z\xE2\x80\xA6");
    ASSERT_TRUE(drain_until(app, [&] { return text_of(doc) != "keep\nc\nb\na\nend aGk= x\n"; }));
    EXPECT_EQ(text_of(doc), "keep\na\nb\nc\nend aGk= x\n");
    EXPECT_EQ(app.status.message->text, "Sort lines A \xE2\x86\x92 Z: done (Ctrl+Z undoes it).");

    // After the sort "end" still starts at 11, so aGk= takes offsets 15 to 18 and the caret stands
    // in its middle. With nothing selected, the decode has to find both ends of the word itself.
    doc.set_caret(17);  // inside aGk=
    run_text_op(app, TextOp::B64Decode);
    ASSERT_TRUE(drain_until(app, [&] { return text_of(doc).find("hi") != std::string::npos; }));
    EXPECT_EQ(text_of(doc), "keep\na\nb\nc\nend hi x\n");
    // Two undos bring back the first text, one for the decode and one for the sort. If either
    // operation had left more than one step, the text would not match.
    doc.undo();
    doc.undo();
    EXPECT_EQ(text_of(doc), "keep\nc\nb\na\nend aGk= x\n");

    doc.set_caret(doc.text_length());  // on the empty last line: no word
    run_text_op(app, TextOp::B64Decode);
    EXPECT_EQ(app.status.message->text, "Select the text, or put the caret on the word to change.");
    EXPECT_TRUE(app.status.message->refused) << "a refusal is not shown as a success";
    doc.follow = true;
    run_text_op(app, TextOp::Upper);
    EXPECT_EQ(app.status.message->text, "This tab follows its file and takes no edits. Turn Follow off to edit it.");
    EXPECT_TRUE(app.status.message->refused);
    // Follow is switched off again so that the next refusal can come only from the read-only
    // state. That one is reported as an error, not in the status bar.
    doc.follow = false;
    doc.set_read_only(true);
    run_text_op(app, TextOp::Upper);
    EXPECT_EQ(error_text(app), "The document is read-only (Edit \xE2\x86\x92 Read-only).");
}

// The text is one byte longer than the limit: the run of 'a' fills it exactly and the line break
// goes over. Moving the end of the selection by one therefore crosses the boundary.
TEST_F(TextOpRunTest, SixtyFourMibIsChangedInMemoryAndOneByteMoreOnDiskAfterAQuestion) {
    const std::string big(kInMemoryTextOpLimit, 'a');
    Document& doc = add_text_tab(app, big + "\n");
    doc.set_selection(0, kInMemoryTextOpLimit);
    run_text_op(app, TextOp::TrimTrailing);
    EXPECT_FALSE(pending_confirm(app)) << "exactly 64 MiB runs in memory";
    EXPECT_FALSE(search_bar_message(app).empty());

    doc.set_selection(0, kInMemoryTextOpLimit + 1);
    run_text_op(app, TextOp::Upper);
    EXPECT_EQ(error_text(app), "Text over 64.00 MB is changed on disk: save the document to a file first.")
        << "an unsaved document cannot be rewritten on disk";
    clear_error(app);
    // The path need not exist, since the test reads the question and never accepts it.
    doc.set_path("/nowhere/big.txt");
    run_text_op(app, TextOp::Upper);
    ASSERT_TRUE(pending_confirm(app));
    // The range is 64 MiB plus one byte, which still reads 64.00 MB at two decimals.
    EXPECT_TRUE(pending_confirm(app)->message.starts_with("UPPERCASE on 64.00 MB: the result is written to a new file"))
        << pending_confirm(app)->message;
    EXPECT_FALSE(pending_confirm(app)->message.ends_with(" Your unsaved edits are included."));
    // Making the two ids differ is enough to mark the document as edited, without touching its
    // large text.
    doc.saved_modification_id = doc.modification_id + 1;  // unsaved edits
    run_text_op(app, TextOp::Upper);
    EXPECT_TRUE(pending_confirm(app)->message.ends_with(" Your unsaved edits are included."));
    EXPECT_TRUE(pending_confirm(app)->checked);
    EXPECT_EQ(confirm_button_text(pending_confirm(app)->action), "Change on disk");

    // The old question is dropped first. Otherwise the check below would find it and could not
    // tell whether Reverse had asked one.
    pending_confirm(app).reset();
    // The selection covers the whole text and the document has a path, yet Reverse is refused
    // where UPPERCASE asked: it has no way to run on disk.
    run_text_op(app, TextOp::Reverse);
    EXPECT_FALSE(pending_confirm(app));
    EXPECT_TRUE(error_shown(app) && error_text(app)->starts_with("Sorting a selection works on up to 64.00 MB"));
}

TEST_F(TextOpRunTest, OverSixtyFourMibOnlyTheWholeTextOfAFileIsSortedOnDisk) {
    Document& doc = add_text_tab(app, std::string(kInMemoryTextOpLimit, 'b') + "\na\n");
    run_text_op(app, TextOp::Unique);
    EXPECT_TRUE(error_shown(app) && error_text(app)->starts_with("Sorting a selection works on up to 64.00 MB"))
        << "an unsaved document is refused";
    EXPECT_FALSE(pending_confirm(app));
    clear_error(app);

    doc.set_path("/nowhere/big.txt");
    // Leaving out just the first byte keeps the range over the limit but makes it a part of the
    // text, so size alone does not decide the refusal.
    doc.set_selection(1, doc.text_length());
    run_text_op(app, TextOp::SortAsc);
    EXPECT_TRUE(error_shown(app) && error_text(app)->starts_with("Sorting a selection works on up to 64.00 MB"))
        << "part of the text is refused";
    clear_error(app);

    struct Case {
        TextOp op;
        const char* question;
        bool reverse, numeric;
        std::uint8_t mode;
    };
    // The three plain sorts share the start of their question, so the reverse and numeric flags
    // are what tell them apart. Mode is 1 for the row that keeps each line once and 0 for the
    // others.
    const Case cases[] = {
        {TextOp::Unique, "The lines are sorted and each kept once through temporary files (64.00 MB)", false, false, 1},
        {TextOp::SortAsc, "The lines are sorted through temporary files (64.00 MB)", false, false, 0},
        {TextOp::SortDesc, "The lines are sorted through temporary files", true, false, 0},
        {TextOp::SortNumeric, "The lines are sorted through temporary files", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text_op_title(c.op));
        // This also clears the partial selection made above, which would be refused again.
        doc.set_caret(0);  // nothing selected: the whole text
        run_text_op(app, c.op);
        ASSERT_TRUE(pending_confirm(app));
        EXPECT_TRUE(pending_confirm(app)->message.starts_with(c.question)) << pending_confirm(app)->message;
        EXPECT_TRUE(pending_confirm(app)->message.ends_with("; the result atomically replaces \xE2\x80\x9C" + doc.tab_name() +
                                                           "\xE2\x80\x9D and undo will not be available."))
            << pending_confirm(app)->message;
        EXPECT_EQ(confirm_button_text(pending_confirm(app)->action), "Sort on disk");
        EXPECT_TRUE(pending_confirm(app)->checked);
        // The question carries the arguments of the sort to run once it is confirmed, so they can
        // be checked without sorting anything on disk.
        const auto* sort = pending_confirm(app)->action.get_if<confirm::SortOnDisk>();
        ASSERT_TRUE(sort);
        EXPECT_EQ(sort->line_break, "\n");
        EXPECT_EQ(sort->reverse, c.reverse);
        EXPECT_EQ(sort->numeric, c.numeric);
        EXPECT_EQ(sort->mode, c.mode);
        EXPECT_FALSE(error_shown(app));
    }
    // Only the document's line break kind changes; its text still holds bare "\n". The "\r\n"
    // expected below therefore comes from this field and not from a scan of the text.
    doc.line_breaks = LineBreakKind::Crlf;
    doc.saved_modification_id = doc.modification_id + 1;  // unsaved edits
    run_text_op(app, TextOp::SortAsc);
    ASSERT_TRUE(pending_confirm(app));
    EXPECT_TRUE(pending_confirm(app)->message.ends_with(" Your unsaved edits are included."));
    EXPECT_EQ(pending_confirm(app)->action.get<confirm::SortOnDisk>().line_break, "\r\n");
}

// Apple occurs three times, pear twice, and the other two lines once. Lines with equal counts come
// in byte order, so the one starting with a quote precedes fig. That line holds quotes and a
// comma, so CSV wraps it in quotes and doubles its own.
TEST_F(TextOpRunTest, CountingDuplicateLinesWritesATableMostFrequentFirst) {
    const test::ScratchDir scratch("count-duplicates");
    auto doc = text_document(1, "pear\napple\nfig\napple\n\"a, b\"\npear\napple\n");
    // The "counts" folder is not created here, so the count has to make it before it writes.
    const fs::path output = scratch.path() / "counts" / "line-counts.csv";
    const ProgressPair progress = ProgressPair::new_pair(0);
    const TaskOutcome outcome = count_duplicate_lines(doc->tree, output, "Line counts of t.txt", CancelFlag{}, progress);
    const auto* open = std::get_if<TaskOutcome::OpenOutput>(&outcome.value);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->name, "Line counts of t.txt");
    EXPECT_EQ(open->text, "4 different lines, most frequent first.");
    std::ifstream in(output, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "count,line\n3,apple\n2,pear\n1,\"\"\"a, b\"\"\"\n1,fig\n");

    CancelFlag cancelled;
    // The flag is set before the call, so the count meets the cancellation at its first check.
    cancelled.set();
    const fs::path stopped = temp_output_path("line-counts.csv");  // where the program puts it
    const TaskOutcome none = count_duplicate_lines(doc->tree, stopped, "x", cancelled, progress);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(none.value));
    EXPECT_FALSE(fs::exists(stopped)) << "a cancelled count leaves no file";

    Document& tab = add_text_tab(app, "b\na\nb\n");
    tab.set_read_only(true);
    run_text_op(app, TextOp::CountDuplicates);
    EXPECT_EQ(error_text(app), "The document is read-only (Edit \xE2\x86\x92 Read-only).");
    // The refusal comes before any task is started, although the count would write to a separate
    // file and leave the document alone.
    EXPECT_TRUE(app.tasks.tasks.empty());
}

}  // namespace
}  // namespace quorvel
