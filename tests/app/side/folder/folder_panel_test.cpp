// The side bar's panel drawn without a display: its tree lays out only the rows in view at one
// fixed pitch, so a long folder must scroll down to its very last entry.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include <fmt/format.h>

#include "app/app.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_panel.h"
#include "app/ui/window_set.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// The panel's scroll area of tree rows, after a frame drew it.
ImGuiWindow* rows_area() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::strstr(w->Name, "folder-rows")) return w;
    }
    return nullptr;
}

TEST(FolderPanelRows, ALongFolderScrollsToItsLastEntry) {
    App app(RepaintNotifier{});
    test::HeadlessUi ui;
    const std::filesystem::path root = "/srv/data";
    FolderListing listing;
    // Sub-folders shown open and still being read ("Reading…" rows), then the files.
    for (int i = 0; i < 40; ++i) listing.entries.push_back(FolderEntry{.name = fmt::format("dir-{:02}", i), .is_dir = true});
    for (int i = 0; i < 400; ++i) listing.entries.push_back(FolderEntry{.name = fmt::format("file-{:03}.log", i), .size = 10});
    FolderPanel& panel = app.windows.find<FolderPanel>();
    panel.side_bar().root = root;
    panel.side_bar().shown = true;
    panel.side_bar().expanded.insert(root);
    for (int i = 0; i < 40; ++i) panel.side_bar().expanded.insert(folder_key(root / fmt::format("dir-{:02}", i)));
    panel.tree().listings[folder_key(root)] = listing;
    panel.tree().dirty = true;
    ASSERT_TRUE(panel.shown(app));
    panel.dock(PanelPlace{.side = PanelSide::Left, .free = {0, 0, 1280, 600}, .size = 300.0f});
    const auto frame = [&] { ui.frame([&] { test::draw_window(panel, app); }); };
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_NE(ui.probe().find("folder/row/dir-00"), nullptr);
    ASSERT_EQ(ui.probe().find("folder/row/file-399.log"), nullptr) << "only the rows in view are laid out";
    for (int i = 0; i < 4; ++i) {
        ImGuiWindow* area = rows_area();
        ASSERT_NE(area, nullptr);
        ImGui::SetScrollY(area, area->ScrollMax.y);
        frame();
    }
    const ProbeItem* last = ui.probe().find("folder/row/file-399.log");
    ASSERT_NE(last, nullptr) << "the last entry is drawn at the end of the scroll";
    EXPECT_LE(last->y1, last->clip_y1 + 0.5f) << "and not below the panel's edge";
}

}  // namespace
}  // namespace quorvel
