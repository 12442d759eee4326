// The announcement of alert lines: merging notices while they wait, the 10-second throttle, and
// the title and body of the one notification made of them.
#include <gtest/gtest.h>

#include "app/logs/live/alert_notices.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The last member is derived from the document number, so notices of one document agree in it and
// those of two documents differ. Comparing whole notices then also shows a merge that mixed them
// up.
AlertNotice notice(std::uint64_t doc, std::string title, std::string line, std::uint64_t lines) {
    return {std::move(title), std::move(line), doc, lines, 7 * doc};
}

// Document 1 ends with 2 + 3 = 5 lines and keeps the text of its first notice, so "ERROR later" is
// dropped. A document not yet pending is added at the end.
TEST(AlertNoticesTest, NoticesOfOneDocumentAddTheirLinesToTheFirst) {
    std::vector<AlertNotice> pending{notice(1, "a.log", "ERROR a", 2)};
    merge_notices(pending, {notice(2, "b.log", "ERROR b", 1), notice(1, "a.log", "ERROR later", 3)});
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], notice(1, "a.log", "ERROR a", 5));
    EXPECT_EQ(pending[1], notice(2, "b.log", "ERROR b", 1));
}

// An empty result means that nothing has to be waited for: either no notification was made yet or
// the ten seconds are over. At exactly 10 s the result is already empty, not a wait of zero.
TEST(AlertNoticesTest, WaitsUntilTenSecondsAfterTheLastNotification) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    EXPECT_EQ(notice_wait(std::nullopt, t0), std::nullopt);
    EXPECT_EQ(notice_wait(t0, t0), std::optional<std::chrono::steady_clock::duration>(10s));
    EXPECT_EQ(notice_wait(t0, t0 + 9500ms), std::optional<std::chrono::steady_clock::duration>(500ms));
    EXPECT_EQ(notice_wait(t0, t0 + 10s), std::nullopt);
    EXPECT_EQ(notice_wait(t0, t0 + 60s), std::nullopt);
}

TEST(AlertNoticesTest, AnnouncementTitleAndBody) {
    struct Case {
        const char* name;
        std::vector<AlertNotice> notices;
        Announcement expected;
    };
    // 182 characters but 194 bytes in UTF-8. A cut at 180 characters keeps ten accents, one at 180
    // bytes would keep five.
    const std::string long_line = std::string(170, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
    // The body shows the first notice's line and counts all the others over every tab: 1 + 2 lines
    // in two tabs give "+2 more". The title names a single tab but only counts several.
    const Case cases[] = {
        {"one line", {notice(1, "alerts.log", "ERROR boom", 1)}, {"Pendrasolve: alerts.log", "ERROR boom"}},
        {"two lines of one tab", {notice(1, "alerts.log", "ERROR boom", 2)},
         {"Pendrasolve: alerts.log", "ERROR boom\n(+1 more lines)"}},
        {"600 lines", {notice(1, "alerts.log", "ERROR 0", 600)}, {"Pendrasolve: alerts.log", "ERROR 0\n(+599 more lines)"}},
        {"thousands", {notice(1, "a", "E", 12'346)}, {"Pendrasolve: a", "E\n(+12,345 more lines)"}},
        {"two tabs", {notice(1, "a.log", "ERROR a", 1), notice(2, "b.log", "ERROR b", 2)},
         {"Pendrasolve: 2 tabs", "ERROR a\n(+2 more lines)"}},
        {"body cut at 180 characters, not bytes", {notice(1, "a", long_line, 1)},
         {"Pendrasolve: a", std::string(170, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compose_announcement(c.notices), c.expected);
    }
}

}  // namespace
}  // namespace quorvel
