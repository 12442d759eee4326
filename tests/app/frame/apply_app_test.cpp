// The application-wide messages: a second launch, notices, raising the window.
#include "app/frame/apply_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/ui/error.h"
#include "frame_test_documents.h"

namespace quorvel {
namespace {

TEST(ApplyAppMessages, SecondLaunchOpensItsFileAndRaisesTheWindowWithAttention) {
    App app(RepaintNotifier{});
    std::vector<bool> raised;
    app.services.raise_window = [&](bool attention) { raised.push_back(attention); };
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "second-launch.txt";
    std::ofstream(file) << "handed over\n";
    auto request = std::make_unique<OpenRequest>();
    request->files.push_back(FileTarget{file.string(), std::nullopt});
    send(app, msg::OpenRequest{std::move(request)});
    app.drain_messages();
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->path(), file);
    EXPECT_EQ(raised, std::vector<bool>{true});
    app.tabs.clear();
    std::filesystem::remove(file);

    send(app, msg::NoticeText{"grep: no such file"});
    app.drain_messages();
    EXPECT_EQ(error_text(app), "grep: no such file");
}

TEST(ApplyAppMessages, RaisingRestoresOnlyAMinimizedWindow) {
    struct Case {
        bool minimized, attention;
        WindowRaise raise;
    };
    const std::vector<Case> cases = {
        {true, true, {true, true, true}},     // a second launch to a minimized window
        {false, true, {false, true, true}},   // a maximized or normal window keeps its size
        {true, false, {true, true, false}},   // a notification click asks for no attention
        {false, false, {false, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(window_raise(c.minimized, c.attention), c.raise);
}

}  // namespace
}  // namespace quorvel
