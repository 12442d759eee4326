// The route table: which kinds have an applier and a name, and the compile-time check of the row
// lists.
#include "app/kit/message_route.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <span>
#include <string_view>

#include "app/app.h"
#include "frame_test_documents.h"

namespace quorvel {
namespace {

// Two appliers that do nothing but have different addresses, so a test can tell which row ended up
// in a table.
void first(App&, Document*, AppMessage&) {}
void second(App&, Document*, AppMessage&) {}

constexpr MessageRoute kOne[] = {route_of<msg::NoticeText>({.name = "NoticeText"}, first)};
constexpr MessageRoute kOther[] = {route_of<msg::FindNextResult>({.name = "FindNextResult"}, second)};
// The same kind as in kOne but with the other applier: what counts as a duplicate is the kind, not
// the whole row.
constexpr MessageRoute kSameKind[] = {route_of<msg::NoticeText>({.name = "NoticeText"}, second)};
constexpr MessageRoute kNoApplier[] = {route_of<msg::NoticeText>({.name = "NoticeText"}, nullptr)};
constexpr MessageRoute kNoName[] = {route_of<msg::NoticeText>({}, first)};

// A row for every kind, each with an applier.
constexpr std::array<MessageRoute, kAppMessageKinds> every_kind() {
    std::array<MessageRoute, kAppMessageKinds> rows{};
    // All the rows share one placeholder name. The check below still accepts them, so it asks for
    // a name but not for a unique one; the test of the program's own table covers uniqueness.
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) rows[kind] = {kind, first, {.name = "a kind"}};
    return rows;
}
constexpr auto kEveryKind = every_kind();

static_assert(one_route_per_kind({kEveryKind}));
static_assert(!one_route_per_kind({kEveryKind, kSameKind}), "two rows for one kind are refused");
static_assert(!one_route_per_kind({kOne, kOther}), "a kind without a row is refused");
// The full list is cut around NoticeText: with its index n, first(n) gives rows 0 to n-1 and
// subspan(n + 1) the rows after it. kOne then fills the gap from the end of the lists, so a row
// need not stand at its kind's place to be accepted.
static_assert(one_route_per_kind({std::span(kEveryKind).first(message_kind<msg::NoticeText>()),
                                  std::span(kEveryKind).subspan(message_kind<msg::NoticeText>() + 1), kOne}));
// The same cut as above, filled with a row that has an applier but no name, so the missing name is
// the only reason for the refusal.
static_assert(!one_route_per_kind({std::span(kEveryKind).first(message_kind<msg::NoticeText>()),
                                   std::span(kEveryKind).subspan(message_kind<msg::NoticeText>() + 1), kNoName}),
              "a row without its kind's name is refused");
// Pins both ends of the numbering: a kind added before Loaded or after NotificationClicked stops
// the build here.
static_assert(message_kind<msg::Loaded>() == 0 && message_kind<msg::NotificationClicked>() == kAppMessageKinds - 1);

TEST(MessageRoutes, EveryRowOfTheProgramHasAnApplier) {
    // NoticeText has two rows in both calls. The first call still passes, so this check looks at
    // appliers alone and leaves duplicates to one_route_per_kind.
    EXPECT_TRUE(every_route_applies({kEveryKind, kOne}));
    EXPECT_FALSE(every_route_applies({kEveryKind, kNoApplier})) << "a row without an applier is refused";
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) {
        EXPECT_NE(message_route(kind).apply, nullptr) << app_message_kind_name(kind);
    }
}

TEST(MessageRoutes, RowsAreGatheredAtTheirKindsPlaces) {
    // Gathering accepts an incomplete set of lists: a kind without a row, such as Loaded here,
    // keeps a null applier.
    constexpr RouteTable table = gather_routes({kOne, kOther});
    EXPECT_EQ(table[message_kind<msg::FindNextResult>()].apply, &second);
    EXPECT_EQ(table[message_kind<msg::NoticeText>()].apply, &first);
    EXPECT_EQ(table[message_kind<msg::Loaded>()].apply, nullptr);
    // The program's table: each kind's row sits at its own index, under a name of its own.
    std::set<std::string_view> names;
    for (std::size_t kind = 0; kind < kAppMessageKinds; ++kind) {
        EXPECT_EQ(message_route(kind).kind, kind) << kind;
        // The insertion reports false for a name already in the set, so two kinds with the same
        // name fail at the second one.
        EXPECT_TRUE(names.insert(app_message_kind_name(kind)).second) << app_message_kind_name(kind);
    }
    EXPECT_EQ(app_message_kind_name(message_kind<msg::Loaded>()), "Loaded");
    EXPECT_EQ(app_message_kind_name(message_kind<msg::NotificationClicked>()), "NotificationClicked");
    // The count itself is one past the last kind, and the lookup has to answer it with a fallback
    // name.
    EXPECT_EQ(app_message_kind_name(kAppMessageKinds), "unknown");
}

// A kind's drain rule rides in its row: where its document is looked up, what makes it stale and
// where the stale text goes.
TEST(MessageRoutes, EachKindsRowCarriesItsDrainRule) {
    const DrainRule& cut = message_route(message_kind<msg::CopyText>()).rule;
    EXPECT_EQ(cut.lookup, drain::Lookup::TabsAndSide);
    // The checks are flags joined into one value and compared as a whole, so an extra check fails
    // here just as a missing one does.
    EXPECT_EQ(cut.checks, drain::kVersion | drain::kReady | drain::kEditable | drain::kBusy);
    EXPECT_EQ(cut.stale_to, drain::StaleTo::Status);
    ASSERT_NE(cut.stale_text, nullptr);
    const DrainRule& text_op = message_route(message_kind<msg::TextOpDone>()).rule;
    EXPECT_EQ(text_op.stale_to, drain::StaleTo::Error);
    EXPECT_EQ(message_route(message_kind<msg::LinesToDelete>()).rule.stale_to, drain::StaleTo::SearchBar);
    EXPECT_EQ(message_route(message_kind<msg::Loaded>()).rule.release, DocumentJob::Load);
    EXPECT_EQ(message_route(message_kind<msg::TaskFinished>()).rule.lookup, drain::Lookup::TaskList);
}

}  // namespace
}  // namespace quorvel
