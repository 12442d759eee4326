// Sharing a redacted copy: the own patterns as typed, the preview's cut into lines (UTF-16 units,
// CR-only files) and its 200 lines, the saved copy's name, the scope, and the window's preview,
// copy and save over a document holding secrets.
#include "app/find/textops/share_safely.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <imgui.h>

#include "app/frame/frame_test_documents.h"
#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/dispatcher.h"
#include "app/ui/ui_context.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(ShareSafelyHelpers, OwnPatternsAreTrimmedLinesWithoutBlanks) {
    EXPECT_EQ(collect_split_fields("  id=(\\d+) \r\n\n   \r\nkey-(\\w+)\r\nid=(\\d+)"),
              (std::vector<std::string>{"id=(\\d+)", "key-(\\w+)", "id=(\\d+)"}));
    EXPECT_TRUE(collect_split_fields("   \n\t\n").empty());
}

TEST(ShareSafelyHelpers, PreviewKeepsTheFirst200Lines) {
    std::string five_hundred, expected;
    for (int i = 1; i <= 500; ++i) five_hundred += "line " + std::to_string(i) + "\n";
    for (int i = 1; i <= 200; ++i) expected += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(preview_lines(five_hundred), expected);
    EXPECT_EQ(preview_lines("a\nb\n"), "a\nb\n");
    EXPECT_EQ(preview_lines("one line"), "one line");
}

TEST(ShareSafelyHelpers, SavedCopyNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.log", "report.shared.log"},       {"README", "README.shared.txt"},
        {".env", ".env.shared.txt"},               {"archive.tar.gz", "archive.tar.shared.gz"},
        {"Untitled 1.txt", "Untitled 1.shared.txt"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(shared_copy_name(name), expected) << name;
}

TEST(ShareSafelyHelpers, LinesEndAtWholeBreakUnits) {
    Encoding utf8;
    EXPECT_EQ(cut_share_lines("a\nb\r\nc", utf8, false), (std::vector<std::string_view>{"a\n", "b\r\n", "c"}));
    // A CR-only file is cut at CR; its LF bytes (none should be there) would not cut it.
    EXPECT_EQ(cut_share_lines("a\rb\rc\n", utf8, true), (std::vector<std::string_view>{"a\r", "b\r", "c\n"}));
    Encoding le;
    le.kind = EncodingKind::Utf16Le;
    // U+0A41 is the bytes 41 0A: an LF byte at an odd place is half of a character, not a break.
    const std::string le_text("A\0\x41\x0A\n\0B\0", 8);
    const auto le_lines = cut_share_lines(le_text, le, false);
    ASSERT_EQ(le_lines.size(), 2u);
    EXPECT_EQ(le_lines[0], std::string_view(le_text).substr(0, 6));
    Encoding be;
    be.kind = EncodingKind::Utf16Be;
    const std::string be_text("\x0A\x41\0\nB\0", 6);  // U+0A41, LF, then half a unit
    const auto be_lines = cut_share_lines(be_text, be, false);
    ASSERT_EQ(be_lines.size(), 2u);
    EXPECT_EQ(be_lines[0], std::string_view(be_text).substr(0, 4));
}

const char* const kSecrets =
    "GET /login?user=ann&token=abc123SECRET HTTP/1.1\n"
    "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl\n"
    "mail from ann@example.com to bob@example.org\n"
    "password=hunter22 from 10.1.2.3\n";

struct Fixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    Document* doc = nullptr;
    Fixture() {
        doc = &add_text_tab(app, kSecrets);
        store_thread_ui_context(ImGui::GetCurrentContext());
    }
    ~Fixture() { store_thread_ui_context(nullptr); }
    ShareSafelyWindow& window() { return app.windows.find<ShareSafelyWindow>(); }
    void open() {
        CommandContext context{app};
        ASSERT_EQ(execute_command(context, Command(cmd::kShareSafely)), CommandOutcome::Ran);
    }
    void frame() {
        ui.frame([&] {
            if (window().shown(app)) test::draw_window(window(), app);
            window().apply(app);
        });
    }
    std::string probe_text(const char* id) {
        const ProbeItem* item = ui.probe().find(id);
        return item ? item->text : "<none>";
    }
};

TEST(ShareSafelyWindow, PreviewHidesTheSecretsAndCountsThemByKind) {
    Fixture f;
    f.open();
    for (int i = 0; i < 3; ++i) f.frame();
    EXPECT_EQ(f.probe_text("share-safely/scope"), "The whole document (" + std::to_string(std::strlen(kSecrets)) + " B)");
    const std::string& preview = f.window().preview();
    for (const char* secret : {"abc123SECRET", "eyJhbGciOiJIUzI1NiJ9", "ann@example.com", "hunter22"})
        EXPECT_EQ(preview.find(secret), std::string::npos) << secret << " in\n" << preview;
    EXPECT_NE(preview.find("10.1.2.3"), std::string::npos) << "IP addresses are off by default";
    EXPECT_NE(preview.find("<email-"), std::string::npos) << preview;
    EXPECT_EQ(f.probe_text("share-safely/summary"), "Hidden in the preview: token 1, secret 2, email 2");

    // IP addresses on: the preview follows on the next frame.
    ASSERT_TRUE(f.ui.click("share-safely/ips"));
    while (f.ui.pending()) f.frame();
    f.frame();
    EXPECT_EQ(f.window().preview().find("10.1.2.3"), std::string::npos);
    EXPECT_EQ(f.probe_text("share-safely/summary"), "Hidden in the preview: token 1, secret 2, email 2, ip 1");

    // A selection: only it is shared.
    f.doc->set_selection(0, 47);
    f.frame();
    EXPECT_EQ(f.probe_text("share-safely/scope"), "The selection (47 B)");
    EXPECT_EQ(f.probe_text("share-safely/summary"), "Hidden in the preview: secret 1");
}

TEST(ShareSafelyWindow, ABadPatternShowsItsErrorAndDisablesBothWays) {
    Fixture f;
    f.open();
    // The window measures itself on its first frame and shows on the next.
    for (int i = 0; i < 3; ++i) f.frame();
    ASSERT_TRUE(f.ui.click("share-safely/patterns"));
    f.ui.type("id=([0-9]+");
    while (f.ui.pending()) f.frame();
    f.frame();
    ASSERT_TRUE(f.window().pattern_error().has_value());
    EXPECT_NE(f.probe_text("share-safely/error"), "<none>");
    EXPECT_TRUE(f.window().preview().empty());
    EXPECT_EQ(f.probe_text("share-safely/summary"), "Nothing hidden in the preview.");
    const ProbeItem* copy = f.ui.probe().find("share-safely/copy");
    const ProbeItem* save = f.ui.probe().find("share-safely/save");
    ASSERT_TRUE(copy && save);
    EXPECT_FALSE(copy->enabled);
    EXPECT_FALSE(save->enabled);
}

TEST(ShareSafelyWindow, CopyAndSaveUseTheLabelsOfThePreview) {
    Fixture f;
    test::ScratchDir dir("share-safely");
    const fs::path target = dir.path() / "chosen.log";
    std::vector<FileDialogRequest> asked;
    file_dialogs(f.app).choose_files = [&](const FileDialogRequest& request) {
        asked.push_back(request);
        return FileDialogAnswer{{target}, std::nullopt};
    };
    f.open();
    for (int i = 0; i < 3; ++i) f.frame();
    const std::string preview = f.window().preview();
    const std::size_t label_at = preview.find("<email-");
    ASSERT_NE(label_at, std::string::npos);
    const std::string label = preview.substr(label_at, preview.find('>', label_at) + 1 - label_at);

    ASSERT_TRUE(f.ui.click("share-safely/copy"));
    while (f.ui.pending()) f.frame();
    f.frame();
    EXPECT_EQ(f.probe_text("share-safely/notice"), "Copied with 5 values hidden.");
    const std::string copied = ImGui::GetClipboardText();
    EXPECT_NE(copied.find(label), std::string::npos) << copied;
    EXPECT_EQ(copied.find("hunter22"), std::string::npos);

    ASSERT_TRUE(f.ui.click("share-safely/save"));
    while (f.ui.pending()) f.frame();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save safely as");
    EXPECT_EQ(asked[0].proposed_name, "Untitled-1.shared.txt");
    // While the copy is written (its task still listed) both ways wait.
    const auto enabled = [&](const char* id) {
        f.frame();
        const ProbeItem* item = f.ui.probe().find(id);
        return item && item->enabled;
    };
    ASSERT_EQ(f.app.tasks.tasks.size(), 1u);
    EXPECT_FALSE(enabled("share-safely/copy"));
    EXPECT_FALSE(enabled("share-safely/save"));
    ASSERT_TRUE(drain_until(f.app, [&] { return f.app.tasks.tasks.empty() && fs::exists(target); }));
    EXPECT_TRUE(enabled("share-safely/copy"));
    EXPECT_TRUE(enabled("share-safely/save"));
    std::ifstream in(target, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved, copied) << "the saved copy and the copy agree, labels and all";
    EXPECT_TRUE(f.window().is_open()) << "the window stays open after both";

    // Another opening salts the labels anew.
    f.window().open(f.app);
    f.frame();
    EXPECT_EQ(f.window().preview().find(label), std::string::npos);
}

TEST(ShareSafelyWindow, CopyIsRefusedAbove4MiBAndTheCommandWaitsForTheLoad) {
    Fixture f;
    f.open();
    f.frame();
    EXPECT_TRUE(f.ui.probe().find("share-safely/copy")->enabled);
    Document& big = add_text_tab(f.app, std::string(kShareCopyLimit, 'x') + "y");
    big.set_selection(0, kShareCopyLimit);
    f.frame();
    EXPECT_TRUE(f.ui.probe().find("share-safely/copy")->enabled) << "exactly 4 MiB may be copied";
    big.set_selection(0, kShareCopyLimit + 1);
    f.frame();
    EXPECT_FALSE(f.ui.probe().find("share-safely/copy")->enabled);
    f.window().copy_redacted(f.app);
    EXPECT_FALSE(f.window().notice().has_value());

    // No window while the text is loading.
    ShareSafelyWindow fresh;
    big.load_state.phase = LoadPhase::Loading;
    fresh.open(f.app);
    EXPECT_FALSE(fresh.is_open());
}

}  // namespace
}  // namespace quorvel
