// The route table: which kinds have an applier, and the compile-time check of the row lists.
#include "app/frame/message_route.h"

#include <gtest/gtest.h>

#include <array>
#include <span>

#include "app/app.h"
#include "frame_test_documents.h"

namespace quorvel {
namespace {

void first(App&, Document*, AppMessage&) {}
void second(App&, Document*, AppMessage&) {}

constexpr MessageRoute kOne[] = {route_of<msg::NoticeText>(first)};
constexpr MessageRoute kOther[] = {route_of<msg::FindNextResult>(second)};
constexpr MessageRoute kSameKind[] = {route_of<msg::NoticeText>(second)};
constexpr MessageRoute kNoApplier[] = {route_of<msg::NoticeText>(nullptr)};

// A row for every kind, each with an applier.
constexpr std::array<MessageRoute, kAppMessageKinds> every_kind() {
    std::array<MessageRoute, kAppMessageKinds> rows{};
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) rows[kind] = {kind, first};
    return rows;
}
constexpr auto kEveryKind = every_kind();

static_assert(one_route_per_kind({kEveryKind}));
static_assert(!one_route_per_kind({kEveryKind, kSameKind}), "two rows for one kind are refused");
static_assert(!one_route_per_kind({kOne, kOther}), "a kind without a row is refused");
static_assert(one_route_per_kind({std::span(kEveryKind).first(message_kind<msg::NoticeText>()),
                                  std::span(kEveryKind).subspan(message_kind<msg::NoticeText>() + 1), kOne}));
static_assert(message_kind<msg::Loaded>() == 0 && message_kind<msg::NotificationClicked>() == kAppMessageKinds - 1);

TEST(MessageRoutes, EveryRowOfTheProgramHasAnApplier) {
    EXPECT_TRUE(every_route_applies({kEveryKind, kOne}));
    EXPECT_FALSE(every_route_applies({kEveryKind, kNoApplier})) << "a row without an applier is refused";
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) {
        EXPECT_NE(message_route(kind).apply, nullptr) << app_message_kind_name(kind);
    }
}

TEST(MessageRoutes, RowsAreGatheredAtTheirKindsPlaces) {
    constexpr RouteTable table = gather_routes({kOne, kOther});
    EXPECT_EQ(table[message_kind<msg::FindNextResult>()].apply, &second);
    EXPECT_EQ(table[message_kind<msg::NoticeText>()].apply, &first);
    EXPECT_EQ(table[message_kind<msg::Loaded>()].apply, nullptr);
    // The program's table: each kind's row sits at its own index.
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) EXPECT_EQ(message_route(kind).kind, kind) << kind;
}

}  // namespace
}  // namespace quorvel
