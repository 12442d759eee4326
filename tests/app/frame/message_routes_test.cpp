// The route table: which kinds have an applier, and the compile-time check of the row lists.
#include "app/frame/message_route.h"

#include <gtest/gtest.h>

#include <set>

#include "app/app.h"
#include "frame_test_documents.h"

namespace quorvel {
namespace {

void first(App&, Document*, AppMessage&) {}
void second(App&, Document*, AppMessage&) {}

constexpr MessageRoute kOne[] = {route_of<msg::NoticeText>(first)};
constexpr MessageRoute kOther[] = {route_of<msg::FindNextResult>(second)};
constexpr MessageRoute kSameKind[] = {route_of<msg::NoticeText>(second)};
static_assert(at_most_one_route_per_kind({kOne, kOther}));
static_assert(!at_most_one_route_per_kind({kOne, kSameKind}), "two rows for one kind are refused");
static_assert(message_kind<msg::Loaded>() == 0 && message_kind<msg::NotificationClicked>() == kAppMessageKinds - 1);

TEST(MessageRoutes, RowsAreGatheredAtTheirKindsPlaces) {
    constexpr RouteTable table = gather_routes({kOne, kOther});
    EXPECT_EQ(table[message_kind<msg::FindNextResult>()].apply, &second);
    EXPECT_EQ(table[message_kind<msg::NoticeText>()].apply, &first);
    EXPECT_EQ(table[message_kind<msg::Loaded>()].apply, nullptr);
}

TEST(MessageRoutes, EveryKindHasAnApplierButThoseOfSubsystemsStillToCome) {
    // Taken by the windows that wait for them: the replace preview, the archive chooser, the
    // time range, the go-to window, the search bar and the structure panel.
    const std::set<std::string_view> waiting = {"ReplacePreview", "ArchiveListing", "TimeRangeResult", "GotoTimeResult",
                                                "FindNextResult", "JsonPathResult"};
    std::set<std::string_view> without;
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) {
        if (!message_route(kind).apply) without.insert(app_message_kind_name(kind));
    }
    EXPECT_EQ(without, waiting);
}

TEST(MessageRoutes, TheApplicationWideKindsAreTheAppsOwn) {
    std::set<std::string_view> own;
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) {
        if (message_route(kind).app_level) own.insert(app_message_kind_name(kind));
    }
    EXPECT_EQ(own, (std::set<std::string_view>{"Loaded", "FileChanged", "RemoteOpened", "UnpackEnded", "JournalStatus",
                                                "LowDiskSpace", "OpenRequest", "NoticeText", "NotificationClicked"}));
}

}  // namespace
}  // namespace quorvel
