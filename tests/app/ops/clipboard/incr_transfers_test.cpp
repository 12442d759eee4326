// The clipboard owner's answers in pieces: a text goes out piece by piece and ends with an empty
// one; a paster that asks again on the same window and property gets the new answer from its
// start; misbehaving pasters (many requests never read, windows gone, reading stopped) leave at
// most a bounded number of answers behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/ops/clipboard/incr_transfers.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = IncrTransfers::Clock;

const auto kText = std::make_shared<const std::string>("0123456789");
constexpr unsigned long kUtf8 = 300;

IncrTransfer transfer(unsigned long window, unsigned long property) { return IncrTransfer{window, property, kUtf8, kText}; }

// What the next piece is, as text ("<none>" without a transfer there).
std::string piece(IncrTransfers& t, unsigned long window, unsigned long property, Clock::time_point now = Clock::time_point{}) {
    const std::optional<IncrPiece> p = t.next_piece(window, property, 4, now);
    if (!p) return "<none>";
    EXPECT_EQ(p->type, kUtf8);
    return p->bytes->substr(p->from, p->size);
}

TEST(IncrTransfersTest, ATextGoesOutPieceByPieceAndAnEmptyPieceEndsIt) {
    IncrTransfers t;
    t.start(transfer(1, 10), Clock::time_point{});
    EXPECT_EQ(piece(t, 1, 11), "<none>") << "another property of the window has no answer";
    EXPECT_EQ(piece(t, 2, 10), "<none>") << "nor has another window";
    EXPECT_EQ(piece(t, 1, 10), "0123");
    EXPECT_EQ(piece(t, 1, 10), "4567");
    EXPECT_EQ(piece(t, 1, 10), "89");
    EXPECT_TRUE(t.serves(1));
    EXPECT_EQ(piece(t, 1, 10), "");
    EXPECT_EQ(piece(t, 1, 10), "<none>");
    EXPECT_FALSE(t.serves(1));
    EXPECT_EQ(t.size(), 0u);
}

TEST(IncrTransfersTest, ANewRequestOnTheSameWindowAndPropertyStartsOverInPlaceOfTheOldOne) {
    IncrTransfers t;
    t.start(transfer(1, 10), Clock::time_point{});
    t.start(transfer(1, 20), Clock::time_point{});
    EXPECT_EQ(piece(t, 1, 10), "0123");
    t.start(transfer(1, 10), Clock::time_point{});
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(piece(t, 1, 10), "0123") << "the new answer, from its start";
    EXPECT_EQ(piece(t, 1, 20), "0123") << "the window's other answer goes on";

    // A million requests that are never read leave one record.
    for (int i = 0; i < 1'000'000; ++i) t.start(transfer(7, 10), Clock::time_point{});
    EXPECT_EQ(t.size(), 3u);
    // A request that is answered at once (a short text, the targets) drops the answer there too.
    t.drop(7, 10);
    EXPECT_FALSE(t.serves(7));
}

TEST(IncrTransfersTest, PastTheCapTheAnswerThatMovedLongestAgoGoes) {
    IncrTransfers t;
    const Clock::time_point start{};
    for (unsigned long p = 0; p < IncrTransfers::kMostLive; ++p) t.start(transfer(1, p), start + std::chrono::seconds(p));
    // The first one is being read: it moved last.
    EXPECT_EQ(piece(t, 1, 0, start + 1h), "0123");
    for (unsigned long p = 1000; p < 1010; ++p) t.start(transfer(2, p), start + 2h);
    EXPECT_EQ(t.size(), IncrTransfers::kMostLive);
    EXPECT_EQ(piece(t, 1, 0, start + 2h), "4567") << "the answer being read stays";
    for (unsigned long p = 1; p <= 10; ++p) EXPECT_EQ(piece(t, 1, p), "<none>") << "the oldest unread ones went: " << p;
    EXPECT_EQ(piece(t, 1, 11), "0123");
    EXPECT_EQ(piece(t, 2, 1009), "0123");
}

TEST(IncrTransfersTest, AnAnswerGoesWithItsWindowOrWhenItStopsMoving) {
    IncrTransfers t;
    const Clock::time_point start{};
    EXPECT_FALSE(t.next_stall().has_value());
    t.start(transfer(1, 10), start);
    t.start(transfer(1, 11), start);
    t.start(transfer(2, 10), start);
    t.drop_window(1);
    EXPECT_FALSE(t.serves(1));
    EXPECT_TRUE(t.serves(2));

    t.start(transfer(3, 10), start + 30s);
    EXPECT_EQ(t.next_stall(), start + IncrTransfers::kStalled);
    EXPECT_EQ(piece(t, 2, 10, start + 100s), "0123") << "a piece taken counts as moving";
    EXPECT_EQ(t.next_stall(), start + 30s + IncrTransfers::kStalled);
    t.drop_stalled(start + 30s + IncrTransfers::kStalled - 1ms);
    EXPECT_EQ(t.size(), 2u);
    t.drop_stalled(start + 30s + IncrTransfers::kStalled);
    EXPECT_FALSE(t.serves(3)) << "not moved for the whole time";
    EXPECT_TRUE(t.serves(2));
    t.drop_stalled(start + 100s + IncrTransfers::kStalled);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_FALSE(t.next_stall().has_value());
}

}  // namespace
}  // namespace quorvel
