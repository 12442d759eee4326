// The split's scroll link when a tab of a linked pair closes, over a real App without a window:
// the link-time job serving the pair stops, no tab keeps the closed tab as its partner, and an
// answer the job sent before the close moves nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app.h"
#include "app/frame/central_view.h"
#include "app/frame/frame_test_documents.h"
#include "app/split/split_link.h"

namespace quorvel {
namespace {

constexpr const char* kTimedText = "2024-01-01 09:00:00 a\n2024-01-01 10:00:00 b\n2024-01-01 11:00:00 c\n";

// Three tabs: `linked` follows `partner` by time (the active tab), `also` follows `partner` by
// line number, and `other` is linked to nothing.
struct Pair {
    App app{RepaintNotifier{}};
    Document& linked = add_text_tab(app, kTimedText);
    Document& partner = add_text_tab(app, kTimedText);
    Document& also = add_text_tab(app, kTimedText);
    Document& other = add_text_tab(app, kTimedText);

    Pair() {
        linked.split_partner = SplitPartner{partner.id(), SplitSync::Time, std::nullopt};
        also.split_partner = SplitPartner{partner.id(), SplitSync::LineNumber, std::nullopt};
        app.active_tab = 0;
    }
    bool someone_follows(std::uint64_t id) const {
        for (const auto& tab : app.tabs) {
            if (tab->split_partner && tab->split_partner->document_id == id) return true;
        }
        return false;
    }
};

TEST(SplitLink, ClosingATabOfTheLinkedPairStopsItsJobAndDropsTheLink) {
    enum class Closed { Linked, Partner, Other };
    struct Case {
        const char* what;
        Closed closed;
        bool job_stops;
    };
    for (const Case& c : {Case{"the partner closes", Closed::Partner, true},
                          Case{"the linked tab closes", Closed::Linked, true},
                          Case{"a tab outside the pair closes", Closed::Other, false}}) {
        SCOPED_TRACE(c.what);
        Pair p;
        SplitLinkState& split = split_link(p.app);
        p.linked.set_view_top(p.linked.tree.line_start(1)->offset);
        ASSERT_FALSE(sync_split(p.app, p.linked, p.partner, std::chrono::steady_clock::now()).has_value());
        ASSERT_TRUE(split.job().has_value()) << "a link-time job runs";
        const CancelFlag job = *split.job();
        const std::uint64_t generation = split.generation();
        const std::uint64_t linked_id = p.linked.id(), partner_id = p.partner.id(), other_id = p.other.id();
        // The job's answer is on its way when the tab closes.
        send(p.app, msg::TimeLinkResult{true, 22, partner_id, p.partner.version(), generation, 1});

        const std::uint64_t closing = c.closed == Closed::Linked ? linked_id : c.closed == Closed::Partner ? partner_id : other_id;
        p.app.close_tab(closing, true);
        p.app.drain_messages();

        EXPECT_EQ(job.is_set(), c.job_stops);
        EXPECT_FALSE(split.job().has_value()) << "stopped, or answered";
        EXPECT_FALSE(p.someone_follows(closing)) << "no tab keeps the closed tab as its partner";
        Document* partner = p.app.find_tab(partner_id);
        Document* linked = p.app.find_tab(linked_id);
        switch (c.closed) {
        case Closed::Partner:
            ASSERT_NE(linked, nullptr);
            EXPECT_FALSE(linked->split_partner.has_value());
            EXPECT_FALSE(p.also.split_partner.has_value());
            EXPECT_EQ(choose_central_view(p.app).kind, CentralKind::Text) << "the tab alone";
            break;
        case Closed::Linked:
            ASSERT_NE(partner, nullptr);
            EXPECT_EQ(partner->view_top(), 0u) << "the answer of a link that is gone moves nothing";
            EXPECT_TRUE(p.also.split_partner.has_value()) << "another tab's link to the partner stays";
            break;
        case Closed::Other:
            ASSERT_NE(partner, nullptr);
            ASSERT_NE(linked, nullptr);
            EXPECT_EQ(partner->view_top(), 22u) << "the live link's answer moves the partner";
            EXPECT_TRUE(linked->split_partner.has_value());
            p.app.active_tab = *p.app.tab_index_of(linked_id);
            EXPECT_EQ(choose_central_view(p.app).kind, CentralKind::Split);
            break;
        }
    }
}

// The link-time job is the App's one; it stops only for the two tabs it serves, whichever way
// the App lets a tab go.
TEST(SplitLink, AForgottenTabStopsOnlyTheJobThatServesIt) {
    App app{RepaintNotifier{}};
    SplitLinkState& split = split_link(app);
    const CancelFlag first;
    split.start_job(first, std::chrono::steady_clock::now(), LinkedTabs{3, 4});
    app.forget_document(5);
    EXPECT_FALSE(first.is_set());
    EXPECT_EQ(split.job_tabs(), (LinkedTabs{3, 4}));
    const std::uint64_t running = split.generation();
    app.forget_document(4);
    EXPECT_TRUE(first.is_set());
    EXPECT_FALSE(split.job().has_value());
    EXPECT_FALSE(split.job_tabs().has_value());
    EXPECT_NE(split.generation(), running) << "an answer of the stopped job is stale";

    // A new job for another pair is numbered after the stop and stops for its own tabs.
    const CancelFlag second;
    const std::uint64_t next = split.start_job(second, std::chrono::steady_clock::now(), LinkedTabs{4, 6});
    EXPECT_GT(next, running);
    app.forget_document(4);
    EXPECT_TRUE(second.is_set());
    app.forget_document(6);  // nothing runs: nothing changes
    EXPECT_EQ(split.generation(), next + 1);
}

}  // namespace
}  // namespace quorvel
