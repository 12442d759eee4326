// Id tracing against a real App: the key list the "Id patterns" text gives (the defaults kept as
// no list of the user's own), which ids are searched as whole words, FollowId from a selection or
// from the caret's line down to the kept lines and the search bar, the status text when a line
// has no id, the finders and caret ids kept until the keys or the line change, and the window's
// buttons in a headless frame.
#include <gtest/gtest.h>

#include "app/frame/frame_test_documents.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/tab_filter.h"
#include "app/logs/fields/id_patterns_window.h"
#include "app/logs/fields/id_tracing.h"
#include "app/find/search/search_panel.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/filter_wait.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// Built from the default list, so the tests that compare with it follow a change of the defaults.
std::string defaults_text() { return id_keys_text(default_id_keys()); }

// None and an empty list are different answers: none means the defaults apply, an empty list means
// the user wants no keys at all.
TEST(IdKeys, TheTextGivesTheListAndTheDefaultsAreNoListOfTheirOwn) {
    std::string padded;
    // Each key gets spaces on both sides and a blank line after it, which must still read as the
    // defaults.
    for (const std::string_view key : kDefaultIdKeys) padded += "  " + std::string(key) + " \n\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<std::string>> keys;
    };
    const Case cases[] = {
        {"the defaults", defaults_text(), std::nullopt},
        {"the defaults with blanks and spaces", padded, std::nullopt},
        {"the defaults in another order", "requestId\nrequest_id", std::vector<std::string>{"requestId", "request_id"}},
        {"a line with a comma is dropped, spaces trimmed", "a,b\n  order_ref \n",
         std::vector<std::string>{"order_ref"}},
        {"an empty text is a list of its own", "", std::vector<std::string>{}},
        {"CR LF line ends", "k1\r\nk2\r\n", std::vector<std::string>{"k1", "k2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(id_keys_from_text(c.text), c.keys);
    }
    // The count and both ends are pinned, so adding, removing or moving a key at either end has to
    // be repeated here.
    EXPECT_EQ(default_id_keys().size(), 18u);
    EXPECT_EQ(default_id_keys().front(), "request_id");
    EXPECT_EQ(default_id_keys().back(), "userId");
}

TEST(IdKeys, WholeWordOnlyWhenBothEndsAreWordCharacters) {
    // Only the two ends decide: the dash inside abc-123 does no harm, the one that starts -abc
    // does. The letters beyond ASCII in the fifth case count as word characters, and an empty id
    // has no ends to test.
    const std::pair<const char*, bool> cases[] = {
        {"abc-123", true}, {"-abc", false}, {"abc.", false}, {"_x_", true},
        {"\xC3\xA9t\xC3\xA9", true}, {"a", true}, {"@x", false}, {"", false},
    };
    for (const auto& [id, whole] : cases) EXPECT_EQ(id_is_whole_word(id), whole) << id;
}

// The third entry has a continuation line without the id, and the last line holds a longer number
// that starts with the same id; the filter must keep the first and leave out the second.
const char* const kLog =
    "10:00:00 INFO start request_id=abc-123 path=/a\n"
    "10:00:01 INFO other request_id=zzz-9\n"
    "10:00:02 ERROR failed request_id=abc-123\n"
    "  at handler (a.c:1)\n"
    "10:00:03 INFO plain line\n"
    "10:00:04 INFO abc-1234 is another id\n";

class FollowIdTest : public ::testing::Test {
protected:
    FollowIdTest() : app([] {}) {}
    FilterJobState finished() { return test::finished_filter(app); }
    // Turns the offsets the filter kept back into text, each line cut before its line break. On a
    // last line without one, find gives npos and substr stops at the end of the text.
    std::vector<std::string> kept_lines() {
        const FilterJobState state = finished();
        std::vector<std::string> lines;
        const Document& doc = *app.active_document();
        for (const std::uint64_t start : state.line_starts) {
            const std::string text = text_of(doc);
            lines.push_back(text.substr(start, text.find('\n', start) - start));
        }
        return lines;
    }
    App app;
};

TEST_F(FollowIdTest, TheCaretsIdFiltersWholeEntriesAndGoesIntoTheSearchBar) {
    Document& doc = add_text_tab(app, kLog);
    // Byte 5 lies inside the time of the first line, not on the id: the command searches the
    // caret's whole line.
    doc.set_caret(5);
    follow_id_command(app);
    ASSERT_TRUE(filter_run(app, doc.id()));
    // The id is searched as plain text with whole words on, which is what keeps abc-1234 out.
    EXPECT_EQ(search_bar_state(app).query, (SearchQuery{"abc-123", false, true, true, false}));
    EXPECT_FALSE(search_bar_state(app).negate);
    ASSERT_FALSE(search_bar_state(app).history.empty());
    EXPECT_EQ(search_bar_state(app).history.front(), (SearchQuery{"abc-123", false, true, true, false}));
    EXPECT_EQ(filter_run(app, doc.id())->request.id_label, "abc-123");
    // The last kept line does not hold the id; it comes along because it belongs to the ERROR
    // entry above it.
    EXPECT_EQ(kept_lines(), (std::vector<std::string>{"10:00:00 INFO start request_id=abc-123 path=/a",
                                                      "10:00:02 ERROR failed request_id=abc-123",
                                                      "  at handler (a.c:1)"}))
        << "whole entries kept; abc-1234 is not the id";
    // The 2 is handed in to test the wording and is not the number of lines kept above, which is
    // 3.
    EXPECT_EQ(filter_count_text(filter_run(app, doc.id())->request, 2), "2 lines with id \xE2\x80\x9C" "abc-123\xE2\x80\x9D");
    // Narrowed, the chip that goes back to the id's filter alone names the id, not a pattern.
    EXPECT_EQ(filter_base_chip_text(filter_run(app, doc.id())->request), "id abc-123");
    // The trace's figures: its first and last times and its one ERROR line.
    const FilterJobState state = finished();
    ASSERT_TRUE(state.id_trace);
    EXPECT_EQ(id_trace_summary(*state.id_trace),
              "first 10:00:00 \xC2\xB7 last 10:00:02 \xC2\xB7 2.000 s \xC2\xB7 1 errors");
}

TEST_F(FollowIdTest, ASelectionIsTheIdWhenItIsShortAndOnOneLine) {
    // The 300 x make a line without an id that is long enough for a selection over the limit.
    const std::string text = std::string(kLog) + std::string(300, 'x') + "\n";
    const std::uint64_t other = text.find("other");
    const std::uint64_t plain = text.find("plain");
    const std::uint64_t long_line = text.find("xxx");
    struct Case {
        const char* name;
        std::uint64_t anchor, caret;
        std::optional<SearchQuery> query;  // none: nothing is filtered (the caret's line has no id)
    };
    // Offsets are taken from the text: other - 1 to other + 6 covers the word and one space on
    // each side, and 290 bytes of x pass the limit of 256. Where a selection is turned down, the
    // caret's end picks the line, so the one from /a into the second line finds zzz-9.
    const Case cases[] = {
        {"trimmed of its spaces", other - 1, other + 6, SearchQuery{"other", false, true, true, false}},
        {"across a line break: the caret's line", text.find("/a"), other + 3, SearchQuery{"zzz-9", false, true, true, false}},
        {"starting with a dash: not whole words", text.find("-123"), text.find("-123") + 4,
         SearchQuery{"-123", false, true, false, false}},
        {"longer than 256 bytes: the caret's line", long_line, long_line + 290, std::nullopt},
        {"only spaces: the caret's line", plain - 1, plain, std::nullopt},
    };
    Document& doc = add_text_tab(app, text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one tab, so the query and the message are cleared first; otherwise what
        // the last case left could pass for this one's result.
        search_bar_state(app).query = {};
        app.status.message.reset();
        doc.set_selection(c.anchor, c.caret);
        follow_id_command(app);
        if (c.query) {
            EXPECT_EQ(search_bar_state(app).query, *c.query);
        } else {
            // Still the empty pattern set above, so the command did not touch the search bar.
            EXPECT_EQ(search_bar_state(app).query.pattern, "");
            EXPECT_TRUE(app.status.message) << "the no-id text";
        }
    }
}

TEST_F(FollowIdTest, ALineWithoutAnIdSaysHowToGetOne) {
    Document& doc = add_text_tab(app, kLog);
    doc.set_caret(std::string(kLog).find("plain"));
    follow_id_command(app);
    // No run may be started for the tab, as a filter without an id would have nothing to look for.
    EXPECT_FALSE(filter_run(app, doc.id()));
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text,
              "No id on this line (select one, or add its key in Home \xE2\x86\x92 Logs \xE2\x86\x92 Id patterns\xE2\x80\xA6)");
    EXPECT_TRUE(app.status.message->refused) << "told as a refusal, not in the colour of a success";
}

TEST_F(FollowIdTest, FindersAreBuiltAgainOnlyForNewKeysAndLinesReadOnlyWhenTheyChange) {
    Document& doc = add_text_tab(app, "ts=1 order_ref=R-77 user_id=u1\nts=2 user_id=u2\n");
    IdTracer& tracer = app.windows.find<IdPatternsWindow>().tracer();
    doc.set_caret(2);
    // order_ref is on this line too but is not among the defaults, so only user_id is found.
    EXPECT_EQ(follow_id_at_caret(app), (std::vector<FoundId>{{"user_id", "u1"}}));
    // The counts are taken after the first lookup, which had to build the finders and read the
    // line; from here on a rise means new work.
    const std::uint64_t builds = tracer.finder_builds();
    const std::uint64_t reads = tracer.line_reads();
    // Byte 8 is still on the first line, so both the finders and the line's ids are reused.
    doc.set_caret(8);
    EXPECT_EQ(follow_id_at_caret(app).size(), 1u);
    EXPECT_EQ(tracer.finder_builds(), builds);
    EXPECT_EQ(tracer.line_reads(), reads) << "the same line and version";
    // A new key list has to drop the ids kept for the line as well as the finders: the caret has
    // not moved, yet the answer changes to order_ref.
    app.settings.id_keys = std::vector<std::string>{"order_ref"};
    EXPECT_EQ(follow_id_at_caret(app), (std::vector<FoundId>{{"order_ref", "R-77"}}));
    EXPECT_EQ(tracer.finder_builds(), builds + 1);
    // Two bytes before the end is inside u2, on the second line, which has user_id alone.
    doc.set_caret(doc.text_length() - 2);
    EXPECT_TRUE(follow_id_at_caret(app).empty()) << "user_id is no longer a key";
    doc.set_hex_view(true);
    EXPECT_TRUE(follow_id_at_caret(app).empty());
}

// The window in a headless frame, as the frame's dialog step runs it.
struct WindowFixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    IdPatternsWindow& window() { return app.windows.find<IdPatternsWindow>(); }
    // Drawing comes first and is skipped while the window is closed; apply runs in every frame,
    // after it.
    void frame() {
        ui.frame([&] {
            if (window().shown(app)) test::draw_window(window(), app);
            window().apply(app);
        });
    }
    // The window may need some frames before the item can be seen, so up to 10 are drawn. The
    // click is then played out over further frames until nothing is pending, so its effect is
    // there on return. A failed ASSERT leaves only this helper, and the test goes on.
    void click(const std::string& id) {
        for (int i = 0; i < 10; ++i) {
            frame();
            const ProbeItem* item = ui.probe().find(id);
            if (item && item->visible) break;
        }
        ASSERT_TRUE(ui.click(id)) << "no item " << id;
        while (ui.pending()) frame();
    }
};

TEST(IdPatternsWindow, OpensOnTheKeysStoresWhatOkFindsAndResetsToTheDefaults) {
    WindowFixture f;
    open_id_patterns(f.app);
    EXPECT_EQ(f.window().text(), defaults_text());
    f.click("id-patterns/ok");
    EXPECT_FALSE(f.window().is_open());
    EXPECT_FALSE(f.app.settings.id_keys) << "unchanged defaults store no list";

    // Opened with a text directly, past the settings. The line with the comma and the blank one
    // are dropped and order_ref is trimmed, which leaves two keys.
    f.window().open("trace\n  span , x\n\n  order_ref  ");
    f.click("id-patterns/ok");
    EXPECT_EQ(f.app.settings.id_keys, (std::vector<std::string>{"trace", "order_ref"}));
    open_id_patterns(f.app);
    EXPECT_EQ(f.window().text(), "trace\norder_ref");

    // Reset changes only the text in the window; the stored list stays until OK, so Escape
    // afterwards must leave trace and order_ref in place.
    f.click("id-patterns/reset");
    EXPECT_EQ(f.window().text(), defaults_text());
    EXPECT_EQ(f.app.settings.id_keys, (std::vector<std::string>{"trace", "order_ref"})) << "only OK stores";
    f.ui.key(ImGuiKey_Escape);
    f.frame();
    EXPECT_FALSE(f.window().is_open()) << "closed without storing";
    EXPECT_EQ(f.app.settings.id_keys, (std::vector<std::string>{"trace", "order_ref"}));
}

}  // namespace
}  // namespace quorvel
