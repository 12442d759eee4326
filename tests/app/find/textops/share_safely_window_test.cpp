// Share safely in the real program: opened from the command palette over a log with secrets, its
// preview hides them, and "Save as…" writes the redacted copy under the name the dialog proposed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/program_window.h"

namespace quorvel {
namespace {

class ShareSafelyWindowTest : public ProgramWindowTest {};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ShareSafelyWindowTest, ThePreviewHidesSecretsAndSaveAsWritesTheRedactedCopy) {
    const fs::path log = dir / "secrets.log";
    std::ofstream(log) << "2024-05-01 10:00:00 login ann@example.com password=hunter22\n"
                       << "2024-05-01 10:00:01 GET /api?token=abc123SECRET 200\n";
    const fs::path target = dir / "out" / "shared.log";
    fs::create_directories(target.parent_path());
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << target.string() << "\n";
    start({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 secrets.log") && has(t, "\n0\t"); }, "the log");

    xdo({"key", "ctrl+shift+p"});
    wait_dump([](const std::string& t) { return has(t, "\nitem palette/row/0 "); }, "the palette");
    xdo({"type", "--delay", "40", "share safely"});
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tAdvanced: Share safely"); }, "found");
    xdo({"key", "Return"});
    const std::string shown = wait_dump(
        [](const std::string& t) { return has(t, "text share-safely/summary\tHidden in the preview: secret 2, email 1"); },
        "the preview's summary", 60);
    EXPECT_TRUE(has(shown, "text share-safely/scope\tThe whole document (")) << shown;
    const std::optional<std::string> preview = text_of(shown, "share-safely/preview");
    ASSERT_TRUE(preview);
    EXPECT_FALSE(has(*preview, "ann@example.com")) << *preview;
    EXPECT_TRUE(has(*preview, "<email-")) << *preview;
    screenshot("share-safely");

    click_item("share-safely/save");
    std::string saved;
    const bool written = test::wait_until([&] {
        if (!fs::exists(target)) return false;
        std::ifstream in(target, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), {});
        return has(saved, "200\n");
    });
    ASSERT_TRUE(written) << "no redacted copy at " << target;
    for (const char* secret : {"ann@example.com", "hunter22", "abc123SECRET"}) EXPECT_FALSE(has(saved, secret)) << saved;
    EXPECT_TRUE(has(saved, "2024-05-01 10:00:01 GET /api?token=<secret-")) << saved;
    std::ifstream asked(dir / "chooser.txt.log");
    const std::string asked_text((std::istreambuf_iterator<char>(asked)), {});
    EXPECT_TRUE(has(asked_text, "Save safely as\tsecrets.shared.log\t")) << asked_text;
}

}  // namespace
}  // namespace quorvel
