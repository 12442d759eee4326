// Remote addresses from the command line open in tabs, read in place from a web server on
// loopback; a missing file, a server without ranges and a text that is no address say why.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "support/web_servers.h"

namespace quorvel {
namespace {

template <class Pred>
bool drain_until(App& app, Pred done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        app.drain_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app.drain_messages();
    return done();
}

// A remote text is read as the view asks; a read of blocks not fetched yet fails at once and
// works once they came.
std::optional<std::string> read_when_there(const Document& doc, std::uint64_t a, std::uint64_t b) {
    for (int i = 0; i < 400; ++i) {
        if (auto bytes = doc.tree.read_vec(a, b)) return bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

class OpenRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nginx.available()) GTEST_SKIP() << "no nginx for this test: " << nginx.why_not();
    }
    void put(const std::string& rel, const std::string& bytes) { std::ofstream(nginx.www() / rel, std::ios::binary) << bytes; }
    OpenRequest request_for(const std::string& text) {
        OpenRequest r;
        r.files.push_back(FileTarget{text, std::nullopt});
        return r;
    }

    test::Nginx nginx;
    App app{RepaintNotifier{}};
};

TEST_F(OpenRemoteTest, AWebFileIsReadInPlaceReadOnly) {
    std::string text;
    for (int i = 1; i <= 50'000; ++i) text += "request " + std::to_string(i) + " served\n";
    put("files/access.log", text);
    app.handle_open_request(request_for(nginx.http_url("/files/access.log")));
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
    EXPECT_FALSE(app.error_text.has_value());
}

TEST_F(OpenRemoteTest, FailuresCloseTheTabAndSayWhy) {
    app.handle_open_request(request_for(nginx.http_url("/files/missing.log")));
    ASSERT_TRUE(drain_until(app, [&] { return app.error_text.has_value(); }));
    EXPECT_TRUE(app.error_text->starts_with("Could not open missing.log: ")) << *app.error_text;
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->tab_name(), "Untitled-1") << "the failed tab closed";

    app.error_text.reset();
    put("noranges/noranges.log", "whole\n");
    app.handle_open_request(request_for(nginx.http_url("/noranges/noranges.log")));
    ASSERT_TRUE(drain_until(app, [&] { return app.error_text.has_value(); }));
    EXPECT_EQ(*app.error_text, "Could not open noranges.log: this server sends only whole files");

    EXPECT_EQ(app.open_remote("not an address", 0), std::optional<std::string>("Not an address Pendrasolve can open."));
    EXPECT_EQ(app.open_remote("ssh://-oProxyCommand=x/etc/passwd", 0),
              std::optional<std::string>("Not an address Pendrasolve can open."))
        << "a target ssh would read as an option";
}

}  // namespace
}  // namespace quorvel
