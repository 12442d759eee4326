// The kinds of question the features ask: each has one row in the gathered table, and the confirm
// modal labels its buttons with the texts the asking feature gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/find/filter/kept_lines_jobs.h"
#include "app/find/search/search_ops.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/text_op_runner.h"
#include "app/tabs/low_space.h"
#include "app/ops/clipboard/large_copy.h"
#include "app/shell/shutdown.h"
#include "app/side/folder/folder_ops.h"
#include "app/tables/table_rewrite.h"
#include "app/tabs/tab_questions.h"
#include "app/ui/confirm.h"
#include "app/kit/question_row.h"
#include "fatal.h"

namespace quorvel {
namespace {

TEST(Questions, EveryKindLabelsItsConfirmButton) {
    // The actions are default-constructed: the button's text here depends on the kind alone, not
    // on the values the question carries.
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
    // Collects the distinct kind names. A set drops duplicates, so if two cases returned the same
    // name it would end up smaller than the table of cases, which the size check after the loop
    // catches.
    std::set<std::string_view> kinds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        kinds.insert(c.action.kind());
        EXPECT_EQ(confirm_button_text(c.action), c.button);
        ASSERT_NE(c.action.row(), nullptr);
        EXPECT_EQ(c.action.row()->kind, c.action.kind());
        // Counted over the whole table, so a row listed twice fails just as a missing one does.
        // With the two size checks below, this shows that the table holds exactly the kinds in
        // `cases`; a new kind needs a new case here.
        const auto listed = std::count_if(question_table().begin(), question_table().end(),
                                          [&](const QuestionRow& row) { return row.kind == c.action.kind(); });
        EXPECT_EQ(listed, 1) << "its feature's record lists its row once";
    }
    EXPECT_EQ(kinds.size(), std::size(cases)) << "two kinds share a name";
    EXPECT_EQ(question_table().size(), std::size(cases)) << "a kind of question is missing from the cases";
    for (const QuestionRow& row : question_table()) {
        EXPECT_NE(row.answer, nullptr) << "the question \"" << row.kind << "\" has no answer";
    }
}

// The value a question carries comes back as its own kind only.
TEST(Questions, TheActionKeepsItsKindsValue) {
    // The two values are the document id, 7, and the cut flag; both must come back unchanged
    // through the type-erased action.
    const ConfirmAction action = confirm::LargeCopy{7, true};
    ASSERT_TRUE(action.holds<confirm::LargeCopy>());
    EXPECT_EQ(action.get<confirm::LargeCopy>().document_id, 7u);
    EXPECT_TRUE(action.get<confirm::LargeCopy>().cut);
    EXPECT_FALSE(action.holds<confirm::CloseTab>());
    EXPECT_EQ(action.get_if<confirm::CloseTab>(), nullptr);

    // A default-constructed action asks nothing. It has no row, and asking for its button text
    // gives an empty text, not a fatal error.
    const ConfirmAction none;
    EXPECT_EQ(none.row(), nullptr);
    EXPECT_EQ(confirm_button_text(none), "");
}

// A kind that names no row cannot be asked: the question does not compile.
struct UnlistedQuestion {
    // Has a kind name but nothing that leads to a row. The assertion below holds only if the
    // constructor is constrained in its declaration: an error inside its body would not make
    // is_constructible false.
    static constexpr std::string_view kKind = "unlisted";
};
static_assert(!std::is_constructible_v<ConfirmAction, UnlistedQuestion>, "a kind without a row is asked");
// The counterpart: a listed kind is accepted, so the trait is not simply false for everything.
static_assert(std::is_constructible_v<ConfirmAction, confirm::CloseTab>);

// A value read as another kind is never taken for it: a broken invariant.
TEST(Questions, AKindReadAsAnotherIsFatal) {
    struct Fault {
        std::string text;
    };
    // The handler throws so that control leaves `get` without ending the process and the test can
    // look at the text. Fault is a type of this test alone, so the catch below takes nothing else
    // for the expected failure.
    set_fatal_handler([](std::string_view text) { throw Fault{std::string(text)}; });
    try {
        const ConfirmAction action = confirm::ExitDiscard{};
        (void)action.get<confirm::CloseTab>();
        // Reached only when `get` returned, that is, when the wrong kind was accepted.
        ADD_FAILURE() << "read as another kind";
    } catch (const Fault& f) {
        EXPECT_NE(f.text.find("\"exit discarding\" read as \"close tab\""), std::string::npos) << f.text;
    }
    // The handler outlives the test unless it is taken out, and a later fatal error would then
    // throw a Fault that nobody catches.
    set_fatal_handler(nullptr);
}

// The buttons left to right: Save before the confirm button only when closing a tab, "Choose
// folder…" after it only for an unpack short of space, Cancel last.
TEST(Questions, ButtonsOfferTheAnswersTheKindGives) {
    using A = ConfirmAnswer;
    // Three requests of one kind, LowSpace, that differ only in what they hold: the buttons must
    // follow the held request and not just the kind.
    const auto unpack = std::make_shared<LowSpaceRequest>(LowSpaceRequest{UnpackSpaceRequest{}});
    const auto save = std::make_shared<LowSpaceRequest>(LowSpaceRequest{SaveSpaceRequest{}});
    const auto download = std::make_shared<LowSpaceRequest>(LowSpaceRequest{DownloadSpaceRequest{}});
    struct Case {
        const char* name;
        ConfirmAction action;
        std::vector<QuestionButton> buttons;
    };
    // The order inside each list counts, since the vectors are compared element by element. The
    // escaped bytes in "Choose folder" are the UTF-8 form of the ellipsis character.
    const Case cases[] = {
        {"close tab", confirm::CloseTab{1}, {{"Save", A::Save}, {"Discard", A::Confirm}, {"Cancel", A::Cancel}}},
        {"exit", confirm::ExitDiscard{}, {{"Discard", A::Confirm}, {"Cancel", A::Cancel}}},
        {"unpack short of space",
         confirm::LowSpace{unpack},
         {{"Continue", A::Confirm}, {"Choose folder\xE2\x80\xA6", A::ChooseFolder}, {"Cancel", A::Cancel}}},
        {"save short of space", confirm::LowSpace{save}, {{"Continue", A::Confirm}, {"Cancel", A::Cancel}}},
        {"download short of space", confirm::LowSpace{download}, {{"Continue", A::Confirm}, {"Cancel", A::Cancel}}},
        {"large copy", confirm::LargeCopy{1, false}, {{"Copy", A::Confirm}, {"Cancel", A::Cancel}}},
        {"nothing asked", ConfirmAction{}, {{"Cancel", A::Cancel}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingConfirm question;
        question.action = c.action;
        EXPECT_EQ(question_buttons(question), c.buttons);
    }
}

}  // namespace
}  // namespace quorvel
