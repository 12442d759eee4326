// An external command's outcome applied through the drain: the range replaced, a report, a new
// tab for a large output, and the failures that change nothing.
#include "app/find/textops/apply_command.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "file.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TaskOutcome::CommandFinished command(const Document& doc, fs::path output, std::int32_t code = 0) {
    TaskOutcome::CommandFinished c;
    c.command = "sort -u";
    c.output = std::move(output);
    c.exited = true;
    c.code = code;
    c.document_id = doc.id();
    c.version = doc.version();
    c.start = 0;
    c.end = 5;
    return c;
}

TEST(ApplyTask, FailedCommandsShowTheirCodeAndErrorStreamAndChangeNothing) {
    struct Case {
        bool exited;
        std::int32_t code;
        std::string stderr_bytes;
        std::string error;
        std::string command = "sort -u";
    };
    const std::string long_command = "grep -v -e DEBUG -e TRACE -e heartbeat | sort | uniq -c";
    const std::vector<Case> cases = {
        {true, 3, "bad input\n", "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with 3; nothing was changed.\n\nbad input\n"},
        {true, 1, "", "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with 1; nothing was changed."},
        {false, 0, "\xFF" "x", "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with ?; nothing was changed.\n\n\xEF\xBF\xBDx"},
        // A long command is named whole, not cut as the status texts and task labels cut it.
        {true, 2, "", "\xE2\x80\x9C" + long_command + "\xE2\x80\x9D exited with 2; nothing was changed.", long_command},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        App app(RepaintNotifier{});
        Document& doc = add_text_tab(app, "b\na\nb\n");
        const fs::path out = task_output_file("a\nb\n");
        TaskOutcome::CommandFinished run = command(doc, out, c.code);
        run.exited = c.exited;
        run.stderr_bytes = c.stderr_bytes;
        run.command = c.command;
        finish_task(app, TaskOutcome{run});
        EXPECT_EQ(error_text(app), c.error);
        EXPECT_EQ(text_of(doc), "b\na\nb\n");
        EXPECT_FALSE(fs::exists(out)) << "the output file is deleted";
    }
}

TEST(ApplyTask, SuccessfulCommandReplacesReportsOrOpensItsOutput) {
    App app(RepaintNotifier{});
    Document& doc = add_text_tab(app, "b\na\nb\nrest");
    const fs::path out = task_output_file("a\nb\n");
    finish_task(app, TaskOutcome{command(doc, out)});
    EXPECT_EQ(text_of(doc), "a\nb\n\nrest") << "the range 0..5 is replaced";
    EXPECT_EQ(doc.selection_start(), 0u);
    EXPECT_EQ(doc.selection_end(), 4u);
    EXPECT_EQ(app.status.message->text, "\xE2\x80\x9Csort -u\xE2\x80\x9D: done (Ctrl+Z undoes it).");
    EXPECT_FALSE(fs::exists(out));
    doc.undo();
    EXPECT_EQ(text_of(doc), "b\na\nb\nrest");

    // The document changed while it ran.
    const fs::path late = task_output_file("x");
    TaskOutcome::CommandFinished stale = command(doc, late);
    stale.version = doc.version() + 1;
    finish_task(app, TaskOutcome{stale});
    EXPECT_EQ(error_text(app), "The document changed while the command ran; nothing was changed.");
    EXPECT_EQ(text_of(doc), "b\na\nb\nrest");
    EXPECT_FALSE(fs::exists(late));

    // Only a report.
    clear_error(app);
    const fs::path report = task_output_file(std::string(2048, 'r'));
    TaskOutcome::CommandFinished only = command(doc, report);
    only.mode = TaskOutcome::CommandFinished::Mode::Report;
    finish_task(app, TaskOutcome{only});
    EXPECT_EQ(app.status.message->text, "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with 0 and wrote 2.00 KB.");
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(error_shown(app));
}

// An output with characters the document's code page lacks is not put in with them lost: it
// opens in a tab of its own and the document stays as it was. One the code page holds replaces.
TEST(ApplyTask, OutputThatTheCodePageCannotHoldOpensInANewTab) {
    struct Case {
        const char* name;
        std::string output;  // UTF-8, as the command wrote it
        bool replaced;
    };
    const Case cases[] = {
        {"all in Windows-1252", "caf\xC3\xA9\n", true},
        {"a Cyrillic letter", "\xD0\x96\n", false},
        {"an invalid byte (shown as U+FFFD)", "a\xFF\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app(RepaintNotifier{});
        Document& doc = add_text_tab(app, "");
        doc.tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}),
                                   Encoding{0, EncodingKind::Windows1252, false});
        doc.tree.replace(0, 0, "old\nrest");
        const fs::path out = task_output_file(c.output);
        TaskOutcome::CommandFinished run = command(doc, out);
        run.end = 4;
        finish_task(app, TaskOutcome{run});
        if (c.replaced) {
            EXPECT_EQ(text_of(doc), "caf\xE9\nrest");
            EXPECT_EQ(app.tabs.size(), 1u);
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_EQ(text_of(doc), "old\nrest");
        ASSERT_EQ(app.tabs.size(), 2u);
        EXPECT_EQ(app.active_document()->path(), out);
        EXPECT_TRUE(app.active_document()->is_unpacked_copy);
        ASSERT_TRUE(app.status.message.has_value());
        EXPECT_EQ(app.status.message->text,
                  "The output holds characters that Windows-1252 cannot hold; it opened in a new tab.");
        app.tabs.clear();
        remove_temp_copy(out);
    }
}

TEST(ApplyTask, CommandOutputAbove64MiBOpensInANewTabInsteadOfReplacing) {
    for (const std::uint64_t size : {kCommandOutputReplaceLimit, kCommandOutputReplaceLimit + 1}) {
        SCOPED_TRACE(size);
        App app(RepaintNotifier{});
        Document& doc = add_text_tab(app, "hello world");
        const fs::path out = task_output_file("x", size);
        finish_task(app, TaskOutcome{command(doc, out)});
        if (size > kCommandOutputReplaceLimit) {
            ASSERT_EQ(app.tabs.size(), 2u);
            EXPECT_EQ(text_of(doc), "hello world");
            EXPECT_EQ(app.active_document()->tab_name(), "sort -u");
            EXPECT_TRUE(app.active_document()->is_unpacked_copy);
            EXPECT_EQ(app.active_document()->path(), out);
            app.tabs.clear();
            remove_temp_copy(out);
        } else {
            ASSERT_EQ(app.tabs.size(), 1u);
            EXPECT_EQ(doc.text_length(), size + 6) << "exactly 64 MiB still replaces the range";
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

}  // namespace
}  // namespace quorvel
