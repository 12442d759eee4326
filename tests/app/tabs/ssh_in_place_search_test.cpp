// A file read in place over ssh keeps where it lives, and Find All on it runs grep on the server
// (only the matches travel); a query grep cannot answer the same way is searched here through the
// remote source instead.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/search/search_ops.h"
#include "app/tabs/remote_location.h"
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
    ASSERT_TRUE(drain_until(app, [&] { return doc->ready() || app.error_text; })) << "the file never opened";
    ASSERT_FALSE(app.error_text) << *app.error_text;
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
        app.find_bar.query = c.query;
        find_all(app);
        ASSERT_TRUE(doc->find_all);
        const auto job = doc->find_all;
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

}  // namespace
}  // namespace quorvel
