// A file read in place over ssh keeps where it lives, and Find All, find next and find previous
// on it run grep on the server (only the matches travel); a query grep cannot answer the same way
// is searched here through the remote source instead.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/tabs/remote_location.h"
#include "app/ui/error.h"
#include "file/read_worker.h"
#include "remote/address.h"
#include "support/app_drain.h"
#include "support/engine_settings.h"
#include "support/ssh_server.h"

namespace quorvel {
namespace {

class SshInPlaceSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.available()) GTEST_SKIP() << "no ssh server for this test: " << server.why_not();
        settings.emplace([this](EngineSettings& s) { s.remote.ssh_config = server.client_config().string(); });
    }

    // Opens `file` in place and waits until it is read to show.
    Document* open_in_place(const std::filesystem::path& file) {
        EXPECT_EQ(app.open_remote("ssh://" + server.target() + file.string(), 0), std::nullopt);
        Document* doc = app.active_document();
        if (!doc) return nullptr;
        EXPECT_TRUE(drain_until(app, [&] { return doc->ready() || error_shown(app); })) << "the file never opened";
        if (error_shown(app)) ADD_FAILURE() << *error_text(app);
        return doc->ready() ? doc : nullptr;
    }
    // Find next (or previous) from the current selection, waiting for the job's answer.
    void step(Document& doc, bool forward) {
        find_next(app, forward);
        ASSERT_TRUE(drain_until(app, [&] { return !doc.nav_cancel.has_value(); })) << "no answer";
    }
    static std::uint64_t fetched(const Document& doc) {
        const SharedSource& source = doc.tree.source();
        return source && source->worker() ? source->worker()->bytes_read() : 0;
    }

    test::SshServer server;
    std::optional<test::ScopedEngineSettings> settings;
    App app{RepaintNotifier{}};
};

std::vector<MatchSpan> matches_of(const std::string& text, const std::string& needle) {
    std::vector<MatchSpan> out;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) out.push_back({at, at + needle.size()});
    return out;
}

TEST_F(SshInPlaceSearchTest, FindAllRunsOnTheServer) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += (i % 997 == 5 ? "ERROR line " : "INFO line ") + std::to_string(i) + "\n";
    const auto file = server.folder() / "remote.log";
    std::ofstream(file, std::ios::binary) << text;

    ASSERT_EQ(app.open_remote("ssh://" + server.target() + file.string(), 0), std::nullopt);
    Document* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(drain_until(app, [&] { return doc->ready() || error_shown(app); })) << "the file never opened";
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    const auto location = ssh_location(doc->tree.source().get());
    ASSERT_TRUE(location);
    EXPECT_EQ(location->path, file.string());

    struct Case {
        const char* what;
        SearchQuery query;
        bool on_server;
    };
    const Case cases[] = {
        {"a plain pattern", SearchQuery{.pattern = "ERROR", .case_sensitive = true}, true},
        {"a regular expression", SearchQuery{.pattern = "ERR[O]R", .regex = true, .case_sensitive = true}, true},
        {"dot matching line breaks", SearchQuery{.pattern = "ERROR", .regex = true, .case_sensitive = true, .multiline = true},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        search_bar_state(app).query = c.query;
        find_all(app);
        const auto job = find_all_run(app, doc->id());
        ASSERT_TRUE(job);
        ASSERT_TRUE(drain_until(app, [&] {
            std::lock_guard lock(job->mutex);
            return job->state.done;
        }));
        std::lock_guard lock(job->mutex);
        EXPECT_EQ(job->on_server, c.on_server);
        EXPECT_EQ(job->state.error, std::nullopt);
        EXPECT_EQ(job->state.matches, matches_of(text, "ERROR"));
    }
}

// "needle" three times in 16 MiB of filler, the last one near the end: reading the file through
// the connection to get there would fetch all of it.
TEST_F(SshInPlaceSearchTest, FindNextAndPreviousRunOnTheServerAndWrap) {
    const std::string filler = "INFO nothing to see in this line at all\n";
    const std::string needle_line = "the needle is here\n";
    std::string text = needle_line;
    while (text.size() < 5'000'000) text += filler;
    text += needle_line;
    while (text.size() < 16 * 1'048'576) text += filler;
    text += needle_line;
    const std::vector<MatchSpan> needles = matches_of(text, "needle");
    ASSERT_EQ(needles.size(), 3u);
    ASSERT_GT(needles[2].start, 16u * 1'048'576 - 200);
    const auto file = server.folder() / "far.log";
    std::ofstream(file, std::ios::binary) << text;
    Document* doc = open_in_place(file);
    ASSERT_NE(doc, nullptr);
    const std::uint64_t at_open = fetched(*doc);

    search_bar_state(app).query = SearchQuery{.pattern = "needle", .case_sensitive = true};
    struct Step {
        bool forward;
        std::size_t match;
        const char* message;
    };
    const Step steps[] = {
        {true, 0, ""}, {true, 1, ""}, {true, 2, ""}, {true, 0, "Wrapped around"},
        {false, 2, "Wrapped around"}, {false, 1, ""}, {false, 0, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.forward ? "next" : "previous") << " to match " << s.match);
        find_next(app, s.forward);
        EXPECT_EQ(search_bar_message(app), "Searching on the server…");
        ASSERT_TRUE(drain_until(app, [&] { return !doc->nav_cancel.has_value(); })) << "no answer";
        EXPECT_EQ(doc->selection_start(), needles[s.match].start);
        EXPECT_EQ(doc->selection_end(), needles[s.match].end);
        EXPECT_EQ(search_bar_message(app), s.message);
    }
    EXPECT_EQ(error_text(app), std::nullopt);
    // Only what was read to show the file and the rows the caret landed on came through the
    // connection (a block around each match, and the rest of the first window when it was still
    // arriving on a slow machine), not the 11 MiB between the matches.
    EXPECT_LT(fetched(*doc) - at_open, 4u * 1'048'576) << "the search read the file through the connection";
}

TEST_F(SshInPlaceSearchTest, FindNextOnTheServerEdgeCases) {
    const std::string text = "one word\nthe only match is here\nlast line\n";
    const auto file = server.folder() / "small.log";
    std::ofstream(file, std::ios::binary) << text;
    Document* doc = open_in_place(file);
    ASSERT_NE(doc, nullptr);
    const std::uint64_t match = text.find("only match");

    // The caret inside the only match: going on wraps round to it, whether grep or the local
    // search answers.
    struct Case {
        const char* what;
        SearchQuery query;
        const char* searching;
    };
    const Case cases[] = {
        {"plain, on the server", SearchQuery{.pattern = "only match", .case_sensitive = true}, "Searching on the server…"},
        {"regex, on the server", SearchQuery{.pattern = "only m[a]tch", .regex = true, .case_sensitive = true},
         "Searching on the server…"},
        {"dot matching line breaks, here", SearchQuery{.pattern = "only match", .regex = true, .case_sensitive = true, .multiline = true},
         "Searching…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        search_bar_state(app).query = c.query;
        doc->move_caret(match + 3, false);
        find_next(app, true);
        EXPECT_EQ(search_bar_message(app), c.searching);
        ASSERT_TRUE(drain_until(app, [&] { return !doc->nav_cancel.has_value(); })) << "no answer";
        EXPECT_EQ(doc->selection_start(), match);
        EXPECT_EQ(doc->selection_end(), match + 10);
        EXPECT_EQ(search_bar_message(app), "Wrapped around");
    }

    // Nothing to find: no match, no error.
    search_bar_state(app).query = SearchQuery{.pattern = "absent", .case_sensitive = true};
    step(*doc, true);
    EXPECT_EQ(search_bar_message(app), "No matches");
    EXPECT_EQ(error_text(app), std::nullopt);

    // The file gone from the server: nothing found, and the server's reason shown as the notice.
    std::filesystem::remove(file);
    search_bar_state(app).query = SearchQuery{.pattern = "only", .case_sensitive = true};
    step(*doc, false);
    EXPECT_EQ(search_bar_message(app), "No matches");
    ASSERT_TRUE(error_shown(app));
    EXPECT_EQ(*error_text(app), file.string() + ": No such file");
}

}  // namespace
}  // namespace quorvel
