// The follow list against a real App and real processes standing in for ssh: the output grows
// a followed, read-only tab; the end of the output is reported in the status bar, a failing
// exit in the error window; closing the tab stops the process without a report.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/live/remote_follow.h"
#include "app/ui/error.h"
#include "remote/temp_copy.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

ProcessCommand shell(const std::string& script) {
    ProcessCommand c;
    c.program = "/bin/sh";
    c.args = {"-c", script};
    c.stdin_mode = platform::StreamMode::Null;
    c.stdout_mode = platform::StreamMode::Pipe;
    c.stderr_mode = platform::StreamMode::Pipe;
    return c;
}

struct Started {
    App app{RepaintNotifier{}};
    FollowList& follows() { return app.windows.find<FollowList>(); }
    std::optional<std::string> start(const std::string& script, const std::string& name) {
        auto copy = create_temp_file(name);
        EXPECT_TRUE(copy.has_value());
        return follows().start(app, shell(script), name, std::move(*copy), FollowKind::Connection);
    }
    // Drains and polls the follow list until `done` holds.
    template <class Pred>
    bool frames_until(Pred done) {
        return drain_until(app, [&] { follows().poll(app); return done(); });
    }
};

TEST(RemoteFollowTest, OutputGrowsTheTabAndItsEndIsReported) {
    Started s;
    ASSERT_EQ(s.start("printf 'first line\\nsecond line\\n'", "follow.log"), std::nullopt);
    ASSERT_EQ(s.app.tabs.size(), 1u);
    Document& doc = *s.app.tabs.back();
    EXPECT_EQ(doc.name, "follow.log");
    EXPECT_TRUE(doc.follow);
    EXPECT_TRUE(doc.read_only());
    ASSERT_TRUE(doc.path().has_value());
    EXPECT_EQ(doc.path()->filename(), "follow.log");
    ASSERT_TRUE(s.frames_until([&] { return s.follows().entries().empty(); }));
    ASSERT_TRUE(s.app.status.message.has_value());
    EXPECT_EQ(s.app.status.message->text, "Following follow.log stopped: the connection ended.");
    EXPECT_FALSE(error_shown(s.app));
    EXPECT_EQ(fs::file_size(*doc.path()), 23u);
}

// A command followed as a remote file: its tab takes the name as given, its copy the name made
// safe for a file, and the tab grows with what the command writes.
TEST(RemoteFollowTest, ACommandFollowsLikeARemoteFile) {
    Started s;
    ASSERT_EQ(open_command_as_remote(s.app, shell("printf 'a\\nb\\n'"), "pods: web 1.log"), std::nullopt);
    ASSERT_EQ(s.app.tabs.size(), 1u);
    Document& doc = *s.app.tabs.back();
    EXPECT_EQ(doc.name, "pods: web 1.log");
    EXPECT_TRUE(doc.follow);
    EXPECT_TRUE(doc.read_only());
    EXPECT_TRUE(doc.is_unpacked_copy);
    ASSERT_TRUE(doc.path().has_value());
    EXPECT_EQ(doc.path()->filename(), "pods__web_1.log");
    EXPECT_NE(doc.path()->parent_path().filename().string().find("-remote-"), std::string::npos);
    ASSERT_TRUE(s.frames_until([&] { return s.follows().entries().empty(); }));
    ASSERT_TRUE(s.app.status.message.has_value());
    EXPECT_EQ(s.app.status.message->text, "Following pods: web 1.log stopped: the connection ended.");
    EXPECT_EQ(fs::file_size(*doc.path()), 4u);
}

TEST(RemoteFollowTest, AFailingExitIsShownWithItsMessage) {
    Started s;
    ASSERT_EQ(s.start("echo 'Permission denied (publickey).' >&2; exit 255", "x.log"), std::nullopt);
    ASSERT_TRUE(s.frames_until([&] { return s.follows().entries().empty(); }));
    ASSERT_TRUE(error_shown(s.app));
    EXPECT_TRUE(error_text(s.app)->starts_with("Could not follow x.log: Permission denied (publickey).")) << *error_text(s.app);
}

TEST(RemoteFollowTest, ClosingTheTabStopsTheProcessWithoutAReport) {
    Started s;
    const fs::path pid_file = fs::temp_directory_path() / ("follow-pid-" + std::to_string(::getpid()));
    ASSERT_EQ(s.start("echo $$ > '" + pid_file.string() + "'; echo started; exec sleep 600", "long.log"), std::nullopt);
    ASSERT_TRUE(drain_until(s.app, [&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    fs::remove(pid_file);
    ASSERT_GT(pid, 0);
    s.app.tabs.clear();
    s.follows().poll(s.app);
    EXPECT_TRUE(s.follows().entries().empty());
    // The entry waited for the process when it was dropped: it is gone.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_FALSE(error_shown(s.app));
    EXPECT_FALSE(s.app.status.message.has_value());
}

TEST(RemoteFollowTest, AProgramThatCannotStartIsRefused) {
    Started s;
    auto copy = create_temp_file("none.log");
    ASSERT_TRUE(copy.has_value());
    ProcessCommand missing = shell("");
    missing.program = "quorvel-no-such-program";
    const auto refused = s.follows().start(s.app, missing, "none.log", std::move(*copy), FollowKind::Connection);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(s.app.tabs.empty());
}

}  // namespace
}  // namespace quorvel
