// Remote addresses from the command line open in tabs, read in place from a web server on
// loopback, or downloaded whole into a temporary copy (chosen, or because the server sends no
// ranges) that opens read-only and goes with its tab; a missing file, a stopped download and a
// text that is no address say why.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/open_requested.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"
#include "support/web_servers.h"
#include "support/wait.h"
#include "textutil.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Drains until `done`; every status text shown meanwhile lands in `statuses` when given.
// Also notes every status text the wait passes through.
template <class Pred>
bool drain_until(App& app, Pred done, std::vector<std::string>* statuses) {
    return drain_until(app, done, [&] {
        if (!statuses || !app.status.message) return;
        if (statuses->empty() || statuses->back() != app.status.message->text) statuses->push_back(app.status.message->text);
    });
}

using test::files_under;

// A remote text is read as the view asks; a read of blocks not fetched yet fails at once and
// works once they came.
std::optional<std::string> read_when_there(const Document& doc, std::uint64_t a, std::uint64_t b) {
    std::optional<std::string> bytes;
    test::wait_until([&] { return (bytes = doc.tree.read_vec(a, b)).has_value(); }, std::chrono::seconds(2));
    return bytes;
}

class OpenRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nginx.available()) GTEST_SKIP() << "no nginx for this test: " << nginx.why_not();
        set_unpacked_folder(copies.path());
    }
    void TearDown() override { set_unpacked_folder(std::nullopt); }
    void put(const std::string& rel, const std::string& bytes) { std::ofstream(nginx.www() / rel, std::ios::binary) << bytes; }
    OpenRequest request_for(const std::string& text) {
        OpenRequest r;
        r.files.push_back(FileTarget{text, std::nullopt});
        return r;
    }

    test::Nginx nginx;
    test::ScratchDir copies{"remote-copies"};
    App app{RepaintNotifier{}};
};

TEST_F(OpenRemoteTest, AWebFileIsReadInPlaceReadOnly) {
    std::string text;
    for (int i = 1; i <= 50'000; ++i) text += "request " + std::to_string(i) + " served\n";
    put("files/access.log", text);
    handle_open_request(app, request_for(nginx.http_url("/files/access.log")));
    ASSERT_EQ(app.tabs.size(), 1u);
    Document& doc = *app.tabs[0];
    EXPECT_EQ(doc.tab_name(), "access.log");
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    EXPECT_EQ(doc.text_length(), text.size());
    EXPECT_EQ(read_when_there(doc, 0, 40).value_or(""), text.substr(0, 40));
    EXPECT_EQ(read_when_there(doc, text.size() - 30, text.size()).value_or(""), text.substr(text.size() - 30));
    EXPECT_TRUE(doc.read_only());
    EXPECT_FALSE(doc.editable());
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_TRUE(doc.notice->text.starts_with("Read in place from the web")) << doc.notice->text;
    // The line counts of the first MiB came with the source.
    const auto line = doc.tree.line_start(1000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->offset, text.find("request 1001 served"));
    EXPECT_FALSE(error_shown(app));
}

TEST_F(OpenRemoteTest, FailuresCloseTheTabAndSayWhy) {
    handle_open_request(app, request_for(nginx.http_url("/files/missing.log")));
    ASSERT_TRUE(drain_until(app, [&] { return error_shown(app); }));
    EXPECT_TRUE(error_text(app)->starts_with("Could not open missing.log: ")) << *error_text(app);
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->tab_name(), "Untitled-1") << "the failed tab closed";


    EXPECT_EQ(app.open_remote("not an address", 0), std::optional<std::string>("Not an address Pendrasolve can open."));
    EXPECT_EQ(app.open_remote("ssh://-oProxyCommand=x/etc/passwd", 0),
              std::optional<std::string>("Not an address Pendrasolve can open."))
        << "a target ssh would read as an option";
}

// Opening an address read in place again shows the tab that reads it; while the first tab still
// waits for its source, a second one is made beside it, never in its place.
TEST_F(OpenRemoteTest, AnAddressReadInPlaceIsShownAgainOnceItsTabReadsIt) {
    put("files/again.log", "one\ntwo\n");
    const std::string url = nginx.http_url("/files/again.log");
    ASSERT_EQ(app.open_remote(url, 0), std::nullopt);
    ASSERT_EQ(app.tabs.size(), 1u);
    ASSERT_EQ(app.open_remote(url, 0), std::nullopt);
    ASSERT_EQ(app.tabs.size(), 2u) << "a tab waiting for its source is neither found again nor replaced";
    ASSERT_TRUE(drain_until(app, [&] { return app.tabs.size() == 2 && app.tabs[0]->ready() && app.tabs[1]->ready(); }));
    app.new_untitled_tab();
    ASSERT_EQ(app.tabs.size(), 3u);
    ASSERT_EQ(app.open_remote(url, 0), std::nullopt);
    EXPECT_EQ(app.tabs.size(), 3u) << "no new tab";
    EXPECT_EQ(app.active_tab, 0u) << "the first tab that reads the address";
    EXPECT_FALSE(error_shown(app));
}

TEST_F(OpenRemoteTest, AServerWithoutRangesIsDownloadedIntoACopyThatGoesWithItsTab) {
    std::string text;
    for (int i = 1; i <= 40'000; ++i) text += "whole line " + std::to_string(i) + "\n";
    put("noranges/noranges.log", text);
    std::vector<std::string> statuses;
    handle_open_request(app, request_for(nginx.http_url("/noranges/noranges.log?day=1")));
    auto downloaded = [&]() -> Document* {
        Document* doc = app.active_document();
        return doc && doc->path() && doc->ready() ? doc : nullptr;
    };
    ASSERT_TRUE(drain_until(app, [&] { return downloaded() != nullptr; }, &statuses)) << error_text(app).value_or("");
    Document& doc = *downloaded();
    ASSERT_EQ(app.tabs.size(), 1u) << "the waiting tab made way for the copy";
    EXPECT_EQ(doc.tab_name(), "noranges.log");
    EXPECT_EQ(doc.tree.read_vec(0, text.size()).value_or(""), text);
    EXPECT_TRUE(doc.read_only());
    EXPECT_TRUE(doc.is_unpacked_copy);
    const fs::path copy = *doc.path();
    EXPECT_EQ(copy.filename(), "noranges.log");
    EXPECT_TRUE(copy.parent_path().filename().string().find("-remote-") != std::string::npos) << copy;
    EXPECT_EQ(copy.parent_path().parent_path(), unpacked_folder());
    // The first message says why the file is downloaded, the last that it was read. A download
    // this small can end within the drain that started it (one frame in the window), and then
    // only the last is seen.
    ASSERT_FALSE(statuses.empty());
    ASSERT_LE(statuses.size(), 2u) << statuses.front();
    if (statuses.size() == 2) {
        EXPECT_EQ(statuses.front(), "noranges.log: this server sends only whole files, so it is downloaded.");
    }
    EXPECT_EQ(statuses.back(), "Read noranges.log (" + format_size(text.size()) + ").");
    EXPECT_FALSE(error_shown(app)) << *error_text(app);
    EXPECT_TRUE(app.tasks.tasks.empty());

    app.close_tab(doc.id(), false);
    // The file goes first, then its folder.
    test::wait_until([&] { return !fs::exists(copy.parent_path()); });
    EXPECT_FALSE(fs::exists(copy)) << "closing the tab deletes the copy";
    EXPECT_FALSE(fs::exists(copy.parent_path()));
}

TEST_F(OpenRemoteTest, AWholeDownloadIsATaskThatCanBeStoppedOrFail) {
    put("files/access.log", std::string(3 << 20, 'x'));
    app.new_untitled_tab();
    // A web address asked to be followed is downloaded whole, like the whole-file mode.
    for (const std::uint8_t mode : {1, 2, 7}) {
        ASSERT_EQ(app.open_remote(nginx.http_url("/files/access.log"), mode), std::nullopt);
        ASSERT_EQ(app.tasks.tasks.size(), 1u) << int(mode);
        const TaskEntry task = app.tasks.tasks.front();
        EXPECT_EQ(task.label, "Reading access.log\xE2\x80\xA6");
        EXPECT_EQ(app.tabs.size(), 1u) << "no tab until the copy is there";
        // Stopped at once: even a download that got every byte ends as cancelled.
        app.tasks.cancel(task.id);
        ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
        ASSERT_TRUE(app.status.message.has_value());
        EXPECT_EQ(app.status.message->text, "Reading access.log\xE2\x80\xA6: cancelled.");
        ASSERT_EQ(app.tabs.size(), 1u);
        EXPECT_EQ(app.tabs[0]->tab_name(), "Untitled-1");
        EXPECT_TRUE(files_under(copies.path()).empty()) << "the partial copy is deleted";
    }

    ASSERT_EQ(app.open_remote(nginx.http_url("/files/gone.log"), 1), std::nullopt);
    ASSERT_TRUE(drain_until(app, [&] { return error_shown(app); }));
    EXPECT_EQ(*error_text(app), "Could not read gone.log: The server answered with HTTP status 404.");
    EXPECT_TRUE(app.tasks.tasks.empty());
    EXPECT_TRUE(files_under(copies.path()).empty());

    // A copy that cannot be created refuses at once, with the system's text.
    std::ofstream(copies.path() / "blocked") << "a file";
    set_unpacked_folder(copies.path() / "blocked");
    EXPECT_EQ(app.open_remote(nginx.http_url("/files/access.log"), 1), std::optional<std::string>("Not a directory"));
    EXPECT_TRUE(app.tasks.tasks.empty());
}

}  // namespace
}  // namespace quorvel
