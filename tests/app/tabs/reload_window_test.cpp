// Files changed by other programs while the real program shows them: the changed-on-disk
// notice with its buttons, reloading, unsaved edits that stay unless the user discards them,
// following a growing log and its rotation. Run through run_under_xvfb.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

class ReloadWindowTest : public ProgramWindowTest {
protected:
    // The notice line of a dump, "" when none is shown.
    static std::string notice_of(const std::string& d) {
        const auto at = d.find("\nnotice ");
        if (at == std::string::npos) return {};
        const auto end = d.find('\n', at + 1);
        return d.substr(at + 8, end - at - 8);
    }
    struct Button {
        float x = 0, y = 0, w = 0, h = 0;
        std::string label;
    };
    static std::vector<Button> buttons_of(const std::string& d) {
        std::vector<Button> out;
        std::istringstream in(d);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("button ")) continue;
            Button b;
            std::istringstream fields(line.substr(7));
            fields >> b.x >> b.y >> b.w >> b.h;
            b.label = line.substr(line.find('\t') + 1);
            out.push_back(b);
        }
        return out;
    }
    static std::vector<std::string> labels_of(const std::string& d) {
        std::vector<std::string> labels;
        for (const Button& b : buttons_of(d)) labels.push_back(b.label);
        return labels;
    }
    void click_button(const std::string& d, const std::string& label) {
        for (const Button& b : buttons_of(d)) {
            if (b.label != label) continue;
            xdo({"mousemove", "--window", window, std::to_string(int(b.x + b.w / 2)), std::to_string(int(b.y + b.h / 2))});
            xdo({"click", "1"});
            return;
        }
        ADD_FAILURE() << "no button " << label << " in\n" << d;
    }
    static std::string first_row(const std::string& d) {
        const auto rows = rows_of(d);
        return rows.empty() ? std::string() : rows[0].text;
    }
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    static void append(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }
};

TEST_F(ReloadWindowTest, ChangedFileShowsTheNoticeAndReloadShowsTheNewText) {
    const fs::path file = dir / "notes.txt";
    write(file, "first line\nsecond line\n");
    start({file.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "first line"; }, "the file shown");
    EXPECT_EQ(notice_of(d), "");

    // Another editor saves through a temporary file renamed over this one.
    write(dir / "notes.tmp", "FIRST LINE\nsecond line\n");
    fs::rename(dir / "notes.tmp", file);
    d = wait_dump([](const std::string& t) { return !notice_of(t).empty() && !buttons_of(t).empty(); }, "the notice");
    EXPECT_EQ(notice_of(d), "The file changed on disk.");
    EXPECT_EQ(labels_of(d), (std::vector<std::string>{"Reload", "Dismiss"}));
    EXPECT_EQ(first_row(d), "first line");
    screenshot("reload-changed-on-disk");

    click_button(d, "Reload");
    d = wait_dump([](const std::string& t) { return first_row(t) == "FIRST LINE"; }, "the new text");
    EXPECT_EQ(notice_of(d), "");
    EXPECT_EQ(field(d, "modified"), 0u);

    // The watch now compares with the reloaded file: a deletion is the next report.
    fs::remove(file);
    d = wait_dump([](const std::string& t) { return !notice_of(t).empty() && !buttons_of(t).empty(); }, "the deleted notice");
    EXPECT_EQ(notice_of(d), "The file was deleted or moved on disk.");
    EXPECT_EQ(labels_of(d), (std::vector<std::string>{"Dismiss"}));
    EXPECT_EQ(first_row(d), "FIRST LINE");
    screenshot("reload-deleted");
}

TEST_F(ReloadWindowTest, UnsavedEditsStayUntilTheUserDiscardsThem) {
    const fs::path file = dir / "draft.txt";
    write(file, "line one\nline two\n");
    start({file.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "line one"; }, "the file shown");
    xdo({"key", "ctrl+Home"});
    xdo({"type", "EDIT "});
    d = wait_dump([](const std::string& t) { return first_row(t) == "EDIT line one"; }, "the edit");
    EXPECT_EQ(field(d, "modified"), 1u);

    append(file, "line three\n");
    d = wait_dump([](const std::string& t) { return !notice_of(t).empty() && !buttons_of(t).empty(); }, "the notice");
    EXPECT_EQ(notice_of(d), "The file grew on disk.");
    // No "Follow" while there are edits: following would reload over them.
    EXPECT_EQ(labels_of(d), (std::vector<std::string>{"Reload (discard edits)", "Dismiss"}));
    screenshot("reload-unsaved-question");

    // "No": the notice goes, the edit stays, and the file on disk is not touched.
    click_button(d, "Dismiss");
    d = wait_dump([](const std::string& t) { return notice_of(t).empty(); }, "the notice gone");
    EXPECT_EQ(first_row(d), "EDIT line one");
    EXPECT_EQ(field(d, "modified"), 1u);
    EXPECT_EQ(test::read_file(file), "line one\nline two\nline three\n");

    // The next change asks again; discarding takes the file's text.
    append(file, "line four\n");
    d = wait_dump([](const std::string& t) { return !notice_of(t).empty() && !buttons_of(t).empty(); }, "the notice again");
    click_button(d, "Reload (discard edits)");
    d = wait_dump([](const std::string& t) { return first_row(t) == "line one"; }, "the file's text");
    EXPECT_EQ(field(d, "modified"), 0u);
    EXPECT_EQ(field(d, "length"), fs::file_size(file));
    EXPECT_EQ(notice_of(d), "");
}

TEST_F(ReloadWindowTest, FollowedLogGrowsAtItsEndAndIsFollowedThroughRotation) {
    const fs::path log = dir / "app.log";
    std::string text;
    for (int i = 1; i <= 5; ++i) text += "entry " + std::to_string(i) + "\n";
    write(log, text);
    start({log.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "entry 1"; }, "the log shown");

    append(log, "entry 6\n");
    d = wait_dump([](const std::string& t) { return !buttons_of(t).empty(); }, "the grew notice");
    EXPECT_EQ(labels_of(d), (std::vector<std::string>{"Reload", "Follow", "Dismiss"}));
    click_button(d, "Follow");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(log) && notice_of(t).empty(); }, "followed");
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));

    // Appends are read by themselves, with the caret kept at the end and no notice.
    append(log, "entry 7\nentry 8\n");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(log); }, "the appended lines");
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));
    EXPECT_EQ(notice_of(d), "");

    // Rotation: the log is moved aside and a new one started.
    fs::rename(log, dir / "app.log.1");
    write(log, "fresh 1\n");
    d = wait_dump([](const std::string& t) { return first_row(t) == "fresh 1" && !buttons_of(t).empty(); }, "the rotated log");
    EXPECT_EQ(notice_of(d), "The log was rotated; following the new file.");
    EXPECT_EQ(labels_of(d), (std::vector<std::string>{"Open app.log.1", "Dismiss"}));
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));
    screenshot("reload-rotated");

    click_button(d, "Open app.log.1");
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 app.log.1") && first_row(t) == "entry 1"; }, "the earlier lines");
}

// Each notice goes once it stops being true, also when the person did what it offers some other
// way: the hex view from its shortcut, following from the command palette.
TEST_F(ReloadWindowTest, ANoticeGoesWhenWhatItSaysStopsBeingTrue) {
    const fs::path blob = dir / "blob.bin";
    write(blob, std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24));
    const fs::path log = dir / "app.log";
    write(log, "entry 1\nentry 2\n");
    start({blob.string(), log.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "entry 1"; }, "the log shown", 30);

    append(log, "entry 3\n");
    d = wait_dump([](const std::string& t) { return notice_of(t) == "The file grew on disk."; }, "the grew notice", 30);
    open_palette();
    xdo({"type", "--delay", "40", "follow (tail)"});
    wait_dump([](const std::string& t) { return t.find("\ntext palette/row/0\tView: Follow (tail) file changes") != std::string::npos; },
              "Follow in the palette", 30);
    xdo({"key", "Return"});
    d = wait_dump([&](const std::string& t) { return notice_of(t).empty() && field(t, "length") == fs::file_size(log); },
                  "following, without the notice", 30);
    screenshot("reload-followed-from-palette");

    xdo({"key", "ctrl+shift+F6"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 blob.bin"); }, "the binary tab", 30);
    EXPECT_EQ(notice_of(d), "This file looks binary.");
    xdo({"key", "ctrl+h"});
    d = wait_dump([](const std::string& t) { return t.find("\ncentral hex") != std::string::npos && notice_of(t).empty(); },
                  "the hex view without the notice", 30);
    screenshot("reload-hex-without-binary-notice");
}

}  // namespace
}  // namespace quorvel
