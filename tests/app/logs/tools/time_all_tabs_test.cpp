// Moving the other tabs to the caret's time against a real App: the refusals, which tabs are
// searched, each tab's own zone, a second request overtaking the first, and an answer for a
// tab edited meanwhile.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/logs/tools/time_all_tabs.h"
#include "app/ui/error.h"
#include "log/times.h"
#include "app/frame/frame_test_documents.h"
#include "support/wait.h"

namespace quorvel {
namespace {

const std::string kActive = "2026-12-19T10:00:00Z start\n2026-12-19T10:00:05Z middle\n    at trace\n2026-12-19T10:00:09Z end\n";
const std::string kOther = "2026-12-19T09:59:00Z a\n2026-12-19T10:00:04Z b\n2026-12-19T10:00:06Z c\n2026-12-19T10:00:10Z d\n";
// The same moments written two hours east of UTC.
const std::string kEast = "2026-12-19T11:59:00+02:00 a\n2026-12-19T12:00:04+02:00 b\n2026-12-19T12:00:07+02:00 c\n";

class TimeAllTabsTest : public ::testing::Test {
protected:
    void activate(const Document& doc) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            if (app.tabs[i].get() == &doc) app.active_tab = i;
        }
    }
    bool wait_caret(const Document& doc, std::uint64_t caret) {
        return test::wait_until([&] {
            app.drain_messages();
            return doc.caret() == caret;
        });
    }
    std::string status() const { return app.status.message ? app.status.message->text : std::string(); }

    App app{RepaintNotifier{}};
};

TEST_F(TimeAllTabsTest, TheOtherTextTabsMoveToTheFirstLineAtOrAfterTheCaretsTime) {
    Document& other = add_text_tab(app, kOther);
    Document& east = add_text_tab(app, kEast);
    Document& table = add_text_tab(app, kOther);
    table.table_view = true;
    Document& active = add_text_tab(app, kActive);
    active.jump_to_offset(kActive.find("2026-12-19T10:00:05Z"));

    move_tabs_to_time(app);
    EXPECT_EQ(status(), "Moving 2 other tabs to 2026-12-19 10:00:05.") << "the table view is left alone";
    EXPECT_TRUE(wait_caret(other, kOther.find("2026-12-19T10:00:06Z")));
    EXPECT_TRUE(wait_caret(east, kEast.find("2026-12-19T12:00:07")));
    EXPECT_EQ(table.caret(), 0u);
}

TEST_F(TimeAllTabsTest, RefusalsAndStaleAnswers) {
    Document& active = add_text_tab(app, kActive);
    active.jump_to_offset(kActive.find("2026-12-19T10:00:05Z"));
    move_tabs_to_time(app);
    EXPECT_EQ(status(), "No other text tabs are open.");

    active.jump_to_offset(kActive.find("    at trace"));
    move_tabs_to_time(app);
    EXPECT_EQ(error_text(app), "The caret's line has no timestamp.");

    // Two requests in a row: only the second one's answers move the tab.
    Document& other = add_text_tab(app, kOther);
    activate(active);
    active.jump_to_offset(0);
    move_tabs_to_time(app);
    active.jump_to_offset(kActive.find("2026-12-19T10:00:09Z"));
    move_tabs_to_time(app);
    EXPECT_TRUE(wait_caret(other, kOther.find("2026-12-19T10:00:10Z")));

    // An answer for the version before an edit leaves the caret; one for the current version moves it.
    const std::uint64_t searched = other.version();
    other.replace_range(0, 0, "x", EditKind::Typing);
    const std::uint64_t edited_caret = other.caret();
    const auto answer = [&](std::uint64_t version) {
        msg::TimeLinkResult result;
        result.found = true;
        result.offset = 5;
        result.document_id = other.id();
        result.version = version;
        result.generation = time_all_tabs_request(app);
        send(app, std::move(result));
        app.drain_messages();
    };
    answer(searched);
    EXPECT_EQ(other.caret(), edited_caret);
    answer(other.version());
    EXPECT_EQ(other.caret(), 5u);
}

TEST(TimeAllTabsSearch, NoLineAtOrAfterTheTimeIsTheEndAndNoTimesIsNotFound) {
    PieceTree timed;
    timed.replace(0, 0, kOther);
    PieceTree later;
    later.replace(0, 0, "2026-12-19T10:00:30Z later than every line\n");
    const std::optional<Timestamp> time = line_timestamp(later, 0);
    ASSERT_TRUE(time);
    const Timestamp late = *time;
    const TimeJumpAnswer end = time_all_tabs_search(timed, late);
    EXPECT_TRUE(end.found);
    EXPECT_EQ(end.offset, kOther.size());
    PieceTree plain;
    plain.replace(0, 0, "no times\nat all\n");
    EXPECT_FALSE(time_all_tabs_search(plain, late).found);
}

}  // namespace
}  // namespace quorvel
