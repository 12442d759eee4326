/*
 * Passes messages between threads through the two ends that make_channel returns, and shares a
 * record through copies of a JobSlot. The channel tests turn on lifetimes: recv ends once the last
 * sender is gone, and send returns false once the receiver is. Where a test waits for that end, it
 * gives its own sender away first. The slot test lets a thread store through one copy while the
 * test polls another, then replaces the slot to show that the old record is cut off.
 */
#include "jobs/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "jobs/job_slot.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, MessagesOfEachSenderArriveInOrderAndRecvEndsWhenSendersAreGone) {
    constexpr int kSenders = 4;
    constexpr int kEach = 2000;
    struct Msg {
        int sender;
        int seq;
    };
    auto [sender, receiver] = make_channel<Msg>();
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([tx = sender, s] {
            for (int i = 0; i < kEach; ++i) EXPECT_TRUE(tx.send({s, i}));
        });
    }
    { auto drop = std::move(sender); }  // only the threads' copies remain
    // Holds the seq expected next from each sender. Messages of different senders may interleave
    // freely, so order is checked per sender: after {2,0}, {0,0}, {2,1} it reads 1, 0, 2, 0.
    std::vector<int> next(kSenders, 0);
    int received = 0;
    // Ends only when every sender is gone, so one still held by this test would keep it waiting
    // forever.
    while (auto m = receiver.recv()) {
        ASSERT_EQ(m->seq, next[m->sender]) << "sender " << m->sender;
        ++next[m->sender];
        ++received;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(received, kSenders * kEach);
    EXPECT_FALSE(receiver.has_senders());
}

TEST(Channel, DrainTakesEverythingWaitingWithoutBlocking) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(rx.drain().empty());
    EXPECT_FALSE(rx.try_recv().has_value());
    for (int i = 1; i <= 3; ++i) tx.send(i);
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.drain(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(rx.drain().empty());
    // A live sender keeps recv_for waiting until its time-out.
    EXPECT_FALSE(rx.recv_for(10ms).has_value());
    // A sender made from the receiving end reaches the same queue.
    rx.sender().send(4);
    EXPECT_EQ(rx.drain(), (std::vector<int>{4}));
}

TEST(Channel, SendsAfterTheReceiverIsGoneAreDroppedAndQueuedMessagesReleased) {
    auto payload = std::make_shared<int>(5);
    std::weak_ptr<int> watch = payload;
    MessageSender<std::shared_ptr<int>> tx;
    EXPECT_FALSE(tx.send(payload));  // connected to nothing
    {
        auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
        tx = sender;
        EXPECT_TRUE(tx.connected());
        // Moved, so that the queue holds the only reference; a copy left in payload would keep
        // watch from expiring.
        EXPECT_TRUE(tx.send(std::move(payload)));
    }
    // tx is still alive here, so it is the receiver's end that releases the queue, not the last
    // sender's.
    EXPECT_TRUE(watch.expired()) << "a queued message outlived its receiver";
    EXPECT_FALSE(tx.connected());
    auto late = std::make_shared<int>(6);
    std::weak_ptr<int> late_watch = late;
    EXPECT_FALSE(tx.send(std::move(late)));
    EXPECT_TRUE(late_watch.expired());
}

TEST(Channel, RecvWakesForAMessageFromAnotherThread) {
    auto [tx, rx] = make_channel<std::string>();
    // The closure owns the only sender, so the channel closes when the thread ends.
    std::thread t([tx = std::move(tx)] {
        std::this_thread::sleep_for(20ms);
        tx.send("done");
    });
    EXPECT_EQ(rx.recv(), "done");
    EXPECT_FALSE(rx.recv().has_value());  // the sender went away with its thread
    t.join();
}

TEST(JobSlot, JobAndWindowShareOneRecordAndAReplacedSlotIsNotSeen) {
    struct Result {
        std::vector<int> items;
        bool finished = false;
    };
    JobSlot<Result> slot;
    std::thread job([job_side = slot] {
        for (int i = 0; i < 1000; ++i) job_side.update([i](Result& r) { r.items.push_back(i); });
        job_side.update([](Result& r) { r.finished = true; });
    });
    // The window reads while the job stores: every copy is a consistent prefix.
    for (;;) {
        // One copy per pass: items and finished come from the same moment, and finished is stored
        // after the last push, so a finished copy holds all 1000 items.
        const Result seen = slot.get();
        for (std::size_t i = 0; i < seen.items.size(); ++i) ASSERT_EQ(seen.items[i], static_cast<int>(i));
        if (seen.finished) {
            EXPECT_EQ(seen.items.size(), 1000u);
            break;
        }
    }
    job.join();

    JobSlot<Result> old_run = slot;
    slot = JobSlot<Result>();  // a new run replaces the owner's slot
    old_run.set({{42}, true});
    EXPECT_TRUE(slot.get().items.empty());
    EXPECT_FALSE(slot.same_as(old_run));
    // The job's copy ended with its thread and slot now refers to a new record, which leaves
    // old_run alone.
    EXPECT_EQ(old_run.holders(), 1);
}

}  // namespace
}  // namespace quorvel
