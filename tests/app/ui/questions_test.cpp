// The kinds of question the features ask: each has one row in the gathered table, and the confirm
// modal labels its confirm button with the text the asking feature gives.
#include <gtest/gtest.h>

#include <set>

#include "app/ui/confirm.h"
#include "app/ui/question_row.h"

namespace quorvel {
namespace {

TEST(Questions, EveryKindLabelsItsConfirmButton) {
    struct Case {
        ConfirmAction action;
        std::string_view button;
    };
    const Case cases[] = {
        {confirm::CloseTab{}, "Discard"},
        {confirm::ExitDiscard{}, "Discard"},
        {confirm::SaveOverChange{}, "Save anyway"},
        {confirm::LowSpace{}, "Continue"},
        {confirm::LargeCopy{}, "Copy"},
        {confirm::DeleteColumns{}, "Delete"},
        {confirm::RewriteTable{}, "Rewrite"},
        {confirm::ChangeOnDisk{}, "Change on disk"},
        {confirm::SortOnDisk{}, "Sort on disk"},
        {confirm::FillColumnOnDisk{}, "Fill on disk"},
        {confirm::DeleteLinesOnDisk{}, "Delete on disk"},
        {confirm::MoveToTrash{}, "Move to the Recycle Bin"},
        {confirm::ReplaceOnDisk{}, "Replace on disk"},
    };
    std::set<std::size_t> kinds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        kinds.insert(c.action.index());
        EXPECT_EQ(confirm_button_text(c.action), c.button);
        EXPECT_EQ(question_table()[c.action.index()].kind, c.action.index());
        EXPECT_NE(question_table()[c.action.index()].answer, nullptr) << "a question without its answer";
    }
    EXPECT_EQ(kinds.size(), kQuestionKinds) << "a kind of question is missing from the cases";
}

}  // namespace
}  // namespace quorvel
