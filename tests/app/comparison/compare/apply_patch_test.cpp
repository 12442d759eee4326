// A patch's outcome applied through the drain: its edits as one undoable step, the hunks it could
// not place in the banner, and a document that changed or closed meanwhile.
#include "app/comparison/compare/apply_patch.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/ui/error.h"

namespace quorvel {
namespace {

TEST(ApplyTask, PatchEditsApplyAsOneStepAndAtMostTenFailuresAreListed) {
    App app(RepaintNotifier{});
    Document& doc = add_text_tab(app, "one\ntwo\nthree\n");
    doc.set_caret(10);
    TaskOutcome::PatchApplied patch;
    patch.file = "fix.diff";
    patch.edits = {{4, 7, "TWO"}, {8, 13, "THREE"}};
    for (int i = 1; i <= 12; ++i) patch.not_applied.push_back("hunk " + std::to_string(i));
    patch.applied = 2;
    patch.shifted = 1;
    patch.total = 14;
    patch.document_id = doc.id();
    patch.version = doc.version();
    finish_task(app, TaskOutcome{patch});
    EXPECT_EQ(text_of(doc), "one\nTWO\nTHREE\n");
    EXPECT_EQ(doc.caret(), 4u) << "at the first edit";
    EXPECT_EQ(app.status.message->text,
              "Applied 2 of 14 hunks from fix.diff (undo with Ctrl+Z). 1 were found a few lines away.");
    ASSERT_TRUE(doc.notice);
    EXPECT_EQ(doc.notice->text, "Patch hunks not applied: hunk 1; hunk 2; hunk 3; hunk 4; hunk 5; hunk 6; hunk 7; "
                                "hunk 8; hunk 9; hunk 10");
    doc.undo();
    EXPECT_EQ(text_of(doc), "one\ntwo\nthree\n") << "one undo step";

    // Placed on an older version, or for a tab closed meanwhile: nothing changes, and the status
    // bar says so.
    const std::string refused = "The document changed while the patch was being placed; nothing was changed.";
    patch.version = doc.version() + 1;
    app.set_status("before");
    finish_task(app, TaskOutcome{patch});
    EXPECT_EQ(app.status.message->text, refused);
    EXPECT_FALSE(error_shown(app));
    EXPECT_EQ(text_of(doc), "one\ntwo\nthree\n");

    patch.version = doc.version();
    patch.document_id = 999;
    app.set_status("before");
    finish_task(app, TaskOutcome{patch});
    EXPECT_EQ(app.status.message->text, refused);
    EXPECT_FALSE(error_shown(app));
    EXPECT_EQ(text_of(doc), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace quorvel
