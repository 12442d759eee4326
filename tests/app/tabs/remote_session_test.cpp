// Tabs showing a remote file are remembered by their address, in the state file and in named
// sessions, and come back the way they were read: in place over ssh or from the web, or
// downloaded again from a server that sends only whole files. A server that is gone says why.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/session_state.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "state/session_state.h"
#include "state/state_store.h"
#include "support/app_drain.h"
#include "support/engine_settings.h"
#include "support/loopback_server.h"
#include "support/scratch_dir.h"
#include "support/ssh_server.h"
#include "support/web_servers.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string numbered_lines(const std::string& word, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += word + " " + std::to_string(i) + "\n";
    return text;
}

// Drains, applying restores as the frame loop does, until `done`.
template <class Pred>
bool drain_and_restore(App& app, Pred done) {
    return drain_until(app, done, [&] { apply_pending_restores(app); });
}

// The state a restart would load: what the App collected, written and read back.
LoadedState restart_state(App& app) {
    LoadedState loaded;
    // The state goes through its written form, so a field that the writer or the reader drops is
    // missing from the result, as it would be after a real restart.
    loaded.state = read_app_state(write_session_state(collect_session_state(app)));
    // The round trip stays in memory, so this flag is set by hand.
    loaded.file_read = true;
    return loaded;
}

// Two programs in one process: `first` opens and records tabs, `next` plays the restarted program.
// Both live until the test ends, so a document of `first` can still be compared with the one
// `next` restored.
class RemoteSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_unpacked_folder(copies.path());
        // Both use one appdata folder, which is how `next` finds a named session that `first`
        // saved.
        first.memory.environment.appdata = (dir / "appdata").string();
        next.memory.environment.appdata = first.memory.environment.appdata;
    }
    // The folder setting lies outside the fixture, so without this a later test in the same
    // process would go on using this test's folder.
    void TearDown() override { set_unpacked_folder(std::nullopt); }

    // Opens `address` in `app` and waits for its tab to be read.
    Document* open_and_wait(App& app, const std::string& address) {
        // No error here means only that the address was accepted. A failure while connecting or
        // reading comes later as a shown error, so the wait below ends on either.
        EXPECT_EQ(app.open_remote(address, 0), std::nullopt);
        const bool done = drain_until(app, [&] {
            const Document* doc = app.active_document();
            // The address is asked for as well, since a ready tab without one would end the wait
            // too early.
            return (doc && doc->ready() && doc->remote_location) || error_shown(app);
        });
        EXPECT_TRUE(done) << "the remote file never opened";
        if (error_shown(app)) ADD_FAILURE() << *error_text(app);
        Document* doc = app.active_document();
        return doc && doc->ready() ? doc : nullptr;
    }
    // The single tab of `app` with this address, once restored and read.
    Document* restored(App& app, const std::string& address) {
        const bool done = drain_and_restore(app, [&] {
            for (const auto& tab : app.tabs) {
                // Finding the tab is not enough: restores still waiting could add another, and
                // callers count the tabs afterwards.
                if (tab->remote_location == address && tab->ready()) return app.memory.pending_restores.empty();
            }
            // Reached while no ready tab has the address, so a failed restore ends the wait with
            // its message instead of a timeout.
            return error_shown(app);
        });
        EXPECT_TRUE(done) << "the remote tab never came back";
        if (error_shown(app)) ADD_FAILURE() << *error_text(app);
        for (const auto& tab : app.tabs) {
            if (tab->remote_location == address) return tab.get();
        }
        return nullptr;
    }

    // The folders are declared before the Apps and so are destroyed after them.
    test::ScratchDir dir{"remote-session"};
    test::ScratchDir copies{"remote-session-copies"};
    App first{RepaintNotifier{}};
    App next{RepaintNotifier{}};
};

TEST_F(RemoteSessionTest, AWebTabIsRecordedByItsAddressAndReadInPlaceAgainWithItsPlace) {
    test::Nginx nginx;
    if (!nginx.available()) GTEST_SKIP() << "no nginx for this test: " << nginx.why_not();
    const std::string text = numbered_lines("request", 30'000);
    std::ofstream(nginx.www() / "files/access.log", std::ios::binary) << text;
    const std::string address = nginx.http_url("/files/access.log");

    Document* doc = open_and_wait(first, address);
    ASSERT_NE(doc, nullptr);
    const std::uint64_t caret = text.find("request 20000");
    doc->set_caret(caret);
    doc->bookmarks = {text.find("request 100\n")};
    const LoadedState loaded = restart_state(first);
    ASSERT_EQ(loaded.state.tab.size(), 1u);
    EXPECT_EQ(loaded.state.tab[0].path, address);
    EXPECT_EQ(loaded.state.tab[0].remote, std::optional<std::string>(address));
    EXPECT_TRUE(loaded.state.fileopt.empty()) << "no per-file options for a remote document";

    apply_loaded_state(next, loaded, true);
    Document* again = restored(next, address);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(next.tabs.size(), 1u);
    EXPECT_EQ(again->tab_name(), "access.log");
    EXPECT_FALSE(again->is_unpacked_copy) << "read in place, not downloaded";
    EXPECT_TRUE(again->read_only());
    EXPECT_EQ(again->caret(), caret);
    EXPECT_EQ(again->bookmarks, doc->bookmarks);
}

TEST_F(RemoteSessionTest, ADownloadedCopyIsDownloadedAgainAndItsCopyIsNotRecorded) {
    test::Nginx nginx;
    if (!nginx.available()) GTEST_SKIP() << "no nginx for this test: " << nginx.why_not();
    const std::string text = numbered_lines("whole line", 5'000);
    std::ofstream(nginx.www() / "noranges/noranges.log", std::ios::binary) << text;
    const std::string address = nginx.http_url("/noranges/noranges.log");

    ASSERT_EQ(first.open_remote(address, 1), std::nullopt);
    ASSERT_TRUE(drain_until(first, [&] {
        // A path is waited for too, because the two copies are told apart by their paths below.
        const Document* d = first.active_document();
        return (d && d->ready() && d->path()) || error_shown(first);
    }));
    ASSERT_FALSE(error_shown(first)) << *error_text(first);
    const Document& copy = *first.active_document();
    ASSERT_TRUE(copy.is_unpacked_copy);
    const LoadedState loaded = restart_state(first);
    ASSERT_EQ(loaded.state.tab.size(), 1u);
    EXPECT_EQ(loaded.state.tab[0].path, address) << "the address, never the temporary copy";
    EXPECT_EQ(loaded.state.tab[0].remote, std::optional<std::string>(address));

    apply_loaded_state(next, loaded, true);
    ASSERT_TRUE(drain_and_restore(next, [&] {
        const Document* d = next.active_document();
        return (d && d->ready() && d->path() && d->remote_location) || error_shown(next);
    }));
    ASSERT_FALSE(error_shown(next)) << *error_text(next);
    const Document& again = *next.active_document();
    EXPECT_TRUE(again.is_unpacked_copy);
    // The tab in `first` is still open with its own copy, so equal paths would mean that `next`
    // had taken over that copy.
    EXPECT_NE(again.path(), copy.path()) << "a fresh download";
    // A failed read becomes an empty string, which fails the comparison instead of throwing.
    EXPECT_EQ(again.tree.read_vec(0, text.size()).value_or(""), text);
}

TEST_F(RemoteSessionTest, AnSshTabComesBackInPlaceFromANamedSession) {
    test::SshServer server;
    if (!server.available()) GTEST_SKIP() << "no ssh server for this test: " << server.why_not();
    // Declared after the server, so it is destroyed before the server whose client configuration
    // it points to.
    test::ScopedEngineSettings settings([&](EngineSettings& s) { s.remote.ssh_config = server.client_config().string(); });
    const std::string text = numbered_lines("remote line", 20'000);
    const fs::path file = server.folder() / "remote.log";
    std::ofstream(file, std::ios::binary) << text;
    // The file's path brings the slash that separates it from the target, so it has to be
    // absolute.
    const std::string address = "ssh://" + server.target() + file.string();

    Document* doc = open_and_wait(first, address);
    ASSERT_NE(doc, nullptr);
    const std::uint64_t caret = text.find("remote line 15000");
    doc->set_caret(caret);
    doc->pinned = true;
    ASSERT_TRUE(save_named_session(first, "servers").has_value());

    open_named_session(next, "servers");
    Document* again = restored(next, address);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->tab_name(), doc->tab_name());
    EXPECT_EQ(again->caret(), caret);
    EXPECT_TRUE(again->pinned);
    EXPECT_FALSE(again->is_unpacked_copy) << "read in place over ssh";
    // Opening the same session again reuses the tab that shows the address.
    open_named_session(next, "servers");
    // If nothing was queued this ends at once; a second tab for the address would show in the
    // count below.
    ASSERT_TRUE(drain_and_restore(next, [&] { return next.memory.pending_restores.empty(); }));
    EXPECT_EQ(next.tabs.size(), 1u);
}

TEST_F(RemoteSessionTest, AServerThatIsGoneSaysWhyAndLeavesNoTab) {
    // A port nothing listens on: bound once, then let go.
    const int port = test::free_loopback_port();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/logs/app.log";
    SessionState s;
    // The record is built by hand with the address as both path and remote, the way a recorded web
    // tab looks.
    s.tab = {TabRecord{10, 0, false, {}, address, address}};
    apply_loaded_state(next, LoadedState{s, true, false}, true);
    ASSERT_TRUE(drain_and_restore(next, [&] { return error_shown(next); }));
    // Only the start is compared, as the reason after it depends on how the connection failed.
    EXPECT_TRUE(error_text(next)->starts_with("Could not open app.log: ")) << *error_text(next);
    // Tabs are checked for an address, not counted, so a blank tab may be there.
    EXPECT_TRUE(std::none_of(next.tabs.begin(), next.tabs.end(), [](const auto& t) { return t->remote_location.has_value(); }));

    // A remembered address that is no address at all is refused the same way.
    App other(RepaintNotifier{});
    // Path and remote differ here, and the message below names the remote one. Its host part
    // starts with a dash, which an ssh command line would read as an option.
    s.tab = {TabRecord{0, 0, false, {}, "nowhere", "ssh://-oProxyCommand=x/etc/passwd"}};
    apply_loaded_state(other, LoadedState{s, true, false}, true);
    // Nothing is drained before this check: the refusal has to come from apply_loaded_state
    // itself, before any connection is waited for. A fresh App is used because `next` already
    // shows an error.
    ASSERT_TRUE(error_shown(other));
    EXPECT_EQ(*error_text(other),
              "Could not open ssh://-oProxyCommand=x/etc/passwd: Not an address Pendrasolve can open.");
    EXPECT_TRUE(std::none_of(other.tabs.begin(), other.tabs.end(), [](const auto& t) { return t->remote_location.has_value(); }));
}

}  // namespace
}  // namespace quorvel
