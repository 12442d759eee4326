// Opening a chosen log source against a real App, with a stand-in docker first on PATH: the
// refusals shown in the window, the followed tab and the end notices of its command (a stopped
// container, a failing one), and that closing the followed tab ends the command silently.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/live/remote_follow.h"
#include "app/logs/live/sources_window.h"
#include "app/ui/error.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class OpenSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("quorvel-open-source-" + std::to_string(::getpid()));
        // A directory left over from an earlier run with the same process id is removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The value is copied before setenv, which may invalidate the pointer from getenv. An
        // unset PATH is read as empty, as a string cannot be made from null.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
        LogListing listing;
        // The second id begins with a dash, for the test that refuses it.
        listing.containers = {{"abc123", "web", "nginx", "running", "Up"}, {"-rm", "odd", "x", "running", "Up"}};
        window().slot.set(listing);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // The stream is a temporary and closes at the end of its statement, so the script is complete
    // before it is made executable and run.
    void docker(const std::string& body) {
        std::ofstream(dir / "docker") << "#!/bin/sh\n" << body << "\n";
        ::chmod((dir / "docker").c_str(), 0755);
    }
    LogSourcesWindow& window() { return app.windows.find<LogSourcesWindow>(); }
    FollowList& follows() { return app.windows.find<FollowList>(); }
    // An ended command leaves the follow list in poll, so waiting for the list to become empty
    // needs this helper. Waiting for a file or a task does without it.
    bool frames_until(const std::function<bool()>& done) {
        return drain_until(app, [&] {
            follows().poll(app);
            return done();
        });
    }
    App app{RepaintNotifier{}};
    fs::path dir;
    std::string old_path;
};

TEST_F(OpenSourceTest, RefusesWithoutAChoiceABadPlaceOrAnOptionLikeId) {
    EXPECT_EQ(window().open_source(app), "Choose a log first.");
    window().choice.selected = "abc123";
    // The selection is valid by now, so the refusal comes from the place alone. The place the
    // listing was made at is the one that counts here.
    window().listing_place_text = "user@";
    EXPECT_EQ(window().open_source(app), "Not a server address: user@server, server or user@server:2222.");
    window().listing_place_text.clear();
    window().choice.selected = "-rm";
    const auto refused = window().open_source(app);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("-rm"), std::string::npos);
    EXPECT_TRUE(app.tabs.empty());
}

TEST_F(OpenSourceTest, AFollowedContainerGrowsItsTabAndItsStopIsTold) {
    // The script checks its own arguments: any others end it with code 9 and a message, which
    // would show up in the error window and fail the test.
    docker("[ \"$*\" = 'logs --tail 10000 --follow abc123' ] || { echo \"unexpected: $*\" >&2; exit 9; }\n"
           "echo one; echo two >&2");
    window().choice.selected = "abc123";
    ASSERT_EQ(window().open_source(app), std::nullopt);
    ASSERT_EQ(app.tabs.size(), 1u);
    Document& doc = *app.tabs.back();
    EXPECT_EQ(doc.name, "web (docker)");
    EXPECT_TRUE(doc.follow);
    EXPECT_TRUE(doc.read_only());
    EXPECT_EQ(doc.path()->filename(), "web.log");
    ASSERT_TRUE(frames_until([&] { return follows().entries().empty(); }));
    // The streamed text is evaluated only when the check fails, which is when there is an error
    // text to read.
    EXPECT_FALSE(error_shown(app)) << *error_text(app);
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text,
              "Following web (docker) stopped: the command ended (a stopped container ends it, for one).");
    // "one" and "two" take 4 bytes each with their line breaks. They come through separate pipes,
    // so the size is checked and not the order.
    EXPECT_EQ(fs::file_size(*doc.path()), 8u);  // both outputs, whole lines
}

TEST_F(OpenSourceTest, AFailingFollowedCommandIsShownWithItsOwnName) {
    // The script writes nothing to its error output, so the message has to fall back on the
    // program's name and its exit code.
    docker("exit 4");
    window().choice.selected = "abc123";
    ASSERT_EQ(window().open_source(app), std::nullopt);
    ASSERT_TRUE(frames_until([&] { return follows().entries().empty(); }));
    EXPECT_EQ(error_text(app), "Could not follow web (docker): docker exited with code 4");
}

TEST_F(OpenSourceTest, ClosingTheFollowedTabEndsTheCommandWithoutANotice) {
    const fs::path pid_file = dir / "pid";
    // `exec` replaces the shell with sleep under the same process id, so the number in the file is
    // that of the process that keeps running.
    docker("echo $$ > '" + pid_file.string() + "'; echo started; exec sleep 600");
    window().choice.selected = "abc123";
    ASSERT_EQ(window().open_source(app), std::nullopt);
    // The shell creates the file before echo writes to it; without the size check an empty file
    // could be read and `pid` would stay 0.
    ASSERT_TRUE(drain_until(app, [&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    app.tabs.clear();
    // Closing the tab does not touch the list by itself here; poll finds the document gone and
    // drops the entry.
    follows().poll(app);
    EXPECT_TRUE(follows().entries().empty());
    // Signal 0 only asks whether the process exists. One that has ended but was not waited for
    // still exists, so this also shows that it was waited for.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_FALSE(error_shown(app));
    EXPECT_FALSE(app.status.message.has_value());
}

TEST_F(OpenSourceTest, AOneShotReadIsATaskThatOpensTheLog) {
    // No "--follow" may be among the arguments, and the 30 minutes arrive as "30m".
    docker("[ \"$*\" = 'logs --timestamps --since 30m abc123' ] || exit 9\necho stamped");
    LogSourceChoices& choices = window().state().choices;
    choices.follow = false;
    choices.timestamps = true;
    choices.first = FirstRead::Minutes;
    choices.minutes = 30;
    window().choice.selected = "abc123";
    ASSERT_EQ(window().open_source(app), std::nullopt);
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].label, "Reading web (docker)\xE2\x80\xA6");
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs.back()->name, "web (docker)");
    EXPECT_FALSE(app.tabs.back()->follow);
    // "stamped" and its line break make the 8 bytes.
    EXPECT_EQ(app.status.message->text, "Read web (docker) (8 B).");
}

TEST_F(OpenSourceTest, AListingMadeElsewhereIsShownAndOpensOnThisComputer) {
    std::ofstream(dir / "kubectl") << "#!/bin/sh\n"
                                      "[ \"$*\" = 'logs -n prod web-1 --all-containers=true --prefix=true --tail=10000' ] "
                                      "|| { echo \"unexpected: $*\" >&2; exit 9; }\necho from-the-pod\n";
    ::chmod((dir / "kubectl").c_str(), 0755);
    window().place_text = "user@far";
    window().listing_place_text = "user@far";
    window().state().choices.follow = false;
    LogListing pods;
    pods.pods = {PodRow{.namespace_name = "prod", .name = "web-1", .status = "Running", .containers = {"app"}}};
    window().choose(app, LogSourceKind::Kubernetes, pods);
    EXPECT_TRUE(window().shown(app));
    EXPECT_EQ(window().choice.kind, LogSourceKind::Kubernetes);
    ASSERT_TRUE(window().last_request.has_value());
    EXPECT_FALSE(window().last_request->place.has_value());
    EXPECT_EQ(window().last_request->kind, LogSourceKind::Kubernetes);
    const LogListing shown = window().slot.get();
    EXPECT_FALSE(shown.running);
    EXPECT_EQ(shown.pods, pods.pods);
    // Opening the window again keeps the listing: nothing is listed over it.
    window().show(app);
    EXPECT_EQ(window().slot.get().pods, pods.pods);

    window().choice.selected = "prod/web-1";
    ASSERT_EQ(window().open_source(app), std::nullopt);
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_EQ(app.tabs.size(), 1u) << error_text(app).value_or("");
    EXPECT_EQ(app.tabs.back()->name, "web-1 (prod)");
}

}  // namespace
}  // namespace quorvel
