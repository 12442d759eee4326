// Opening archives in tabs: the member list against the system's own archivers, a chosen
// member opening read-only in the archive's tab, a lone member opening at once, an empty
// archive failing visibly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/banner.h"
#include "app/input/input_events.h"
#include "app/ui/probe.h"
#include "app/ui/window_frame.h"
#include "decompress/unpacked.h"
#include "file/paths.h"
#include "support/app_drain.h"
#include "support/engine_settings.h"
#include "support/headless_ui.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

// The regular files of an archive as `7z l -slt` lists them, in its order.
std::vector<std::string> seven_zip_files(const fs::path& archive) {
    const test::ToolRun run = test::run_tool({"7z", "l", "-slt", archive.string()});
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> files;
    std::istringstream in(run.out);
    std::string line, path;
    bool entries = false;
    while (std::getline(in, line)) {
        if (line.starts_with("----------")) entries = true;
        if (!entries) continue;
        if (line.starts_with("Path = ")) path = line.substr(7);
        if (line == "Folder = -") files.push_back(path);
    }
    return files;
}

// The files of a tar as `tar -t` lists them (folders end in "/").
std::vector<std::string> tar_files(const fs::path& archive) {
    const test::ToolRun run = test::run_tool({"tar", "-tf", archive.string()});
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> files;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && !line.ends_with("/")) files.push_back(line);
    }
    return files;
}

class OpenArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::tool_available("7z") || !test::tool_available("tar")) GTEST_SKIP() << "7z and tar are the oracles";
        fs::create_directories(dir / "content" / "sub");
        dir.write("content/a.txt", "alpha\n");
        dir.write("content/sub/b.txt", "bee\nbee\n");
        dir.write("content/Notes.md", "# notes\n");
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        if (app.windows.find<ArchiveChooser>().state()) {
            for (const ArchiveMember& m : app.windows.find<ArchiveChooser>().state()->members) names.push_back(m.name);
        }
        return names;
    }

    test::ScratchDir dir{"open-archive"};
    App app{RepaintNotifier{}};
};

TEST_F(OpenArchiveTest, ZipListsItsMembersAndAChosenOneOpensReadOnlyInTheTab) {
    const fs::path zip = dir / "bundle.zip";
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", zip.string(), (dir / "content").string() + "/*"}).exit_code, 0);
    app.open_path(zip);
    ASSERT_TRUE(drain_until(app, [&] { return app.windows.find<ArchiveChooser>().state().has_value(); }));
    std::vector<std::string> expected = seven_zip_files(zip);
    std::vector<std::string> got = listed();
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    ASSERT_EQ(app.tabs.size(), 1u);
    Document& doc = *app.tabs[0];
    EXPECT_EQ(doc.load_state.phase, LoadPhase::Loading) << "the tab waits for a choice";
    EXPECT_FALSE(doc.open_job.has_value()) << "the listing ended the open job";

    app.windows.find<ArchiveChooser>().state()->filter = "NOTES";
    ASSERT_EQ(filtered_members(*app.windows.find<ArchiveChooser>().state()).size(), 1u) << "the filter ignores letter case";
    EXPECT_EQ(filtered_members(*app.windows.find<ArchiveChooser>().state()).front()->name, "Notes.md");

    open_archive_entry(app, "sub/b.txt");
    EXPECT_FALSE(app.windows.find<ArchiveChooser>().state().has_value());
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); })) << doc.load_state.text;
    EXPECT_EQ(text_of(doc), "bee\nbee\n");
    EXPECT_EQ(doc.tab_name(), "bundle.zip \xE2\x80\xBA b.txt");
    EXPECT_EQ(doc.archive_member, std::optional<std::string>("sub/b.txt"));
    EXPECT_TRUE(doc.read_only());
    EXPECT_EQ(doc.origin_path(), std::optional<fs::path>(zip));
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_EQ(doc.notice->text.rfind("Unpacked copy of bundle.zip \xE2\x80\xBA b.txt (", 0), 0u) << doc.notice->text;
    // The copy goes with the tab.
    const fs::path copy = *doc.path();
    EXPECT_TRUE(fs::exists(copy));
    app.close_tab(doc.id(), true);
    test::wait_until([&] { return !fs::exists(copy); });
    EXPECT_FALSE(fs::exists(copy));
}

// The chooser names the archive by its file name, and Escape, wherever the focus is, dismisses
// it and closes the archive's tab, which never got a member.
TEST(ArchiveChooserWindow, NamesTheArchiveAndEscapeClosesItsTab) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    app.new_untitled_tab();
    const std::uint64_t archive_id = app.tabs.back()->id();
    ArchiveChooser& chooser = app.windows.find<ArchiveChooser>();
    chooser.open(ArchiveWindow{"/data/exports/pack.zip", {ArchiveMember{"a.txt", 1}, ArchiveMember{"b.txt", 2}}, {},
                               archive_id, true});
    test::HeadlessUi ui;
    FrameInput input;
    const auto draw = [&] {
        WindowFrame frame;
        frame.input = &input;
        if (chooser.shown(app)) chooser.draw(app, frame);
        chooser.apply(app);
    };
    ASSERT_TRUE(ui.frames_until(draw, [&] { return ui.probe().find("archive/title") != nullptr; }));
    EXPECT_EQ(ui.probe().find("archive/title")->text, "Open a file from pack.zip");
    ASSERT_TRUE(app.find_tab(archive_id));
    input.events.push_back(InputEvent::key_press(Key::Escape));
    ui.frame(draw);
    EXPECT_FALSE(chooser.state().has_value());
    EXPECT_EQ(app.find_tab(archive_id), nullptr);
    EXPECT_EQ(app.tabs.size(), 1u);
}

TEST_F(OpenArchiveTest, CompressedTarListsWhatTarLists) {
    const fs::path tgz = dir / "bundle.tar.gz";
    ASSERT_EQ(test::run_tool({"tar", "-C", (dir / "content").string(), "-czf", tgz.string(), "a.txt", "sub", "Notes.md"}).exit_code, 0);
    app.open_path(tgz);
    ASSERT_TRUE(drain_until(app, [&] { return app.windows.find<ArchiveChooser>().state().has_value(); }));
    EXPECT_EQ(listed(), tar_files(tgz)) << "in archive order";
    open_archive_entry(app, "a.txt");
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); })) << doc.load_state.text;
    EXPECT_EQ(text_of(doc), "alpha\n");
}

TEST_F(OpenArchiveTest, ALoneMemberOpensAtOnceAndAnEmptyArchiveFails) {
    const fs::path one = dir / "one.zip";
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", one.string(), (dir / "content" / "a.txt").string()}).exit_code, 0);
    app.open_path(one);
    Document& doc = *app.tabs.back();
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready() || doc.load_state.phase == LoadPhase::Failed; }));
    EXPECT_FALSE(app.windows.find<ArchiveChooser>().state().has_value());
    EXPECT_EQ(text_of(doc), "alpha\n");
    EXPECT_EQ(doc.tab_name(), "one.zip \xE2\x80\xBA a.txt");

    // An empty zip is its end record alone.
    const fs::path empty = dir.write("empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    ASSERT_EQ(seven_zip_files(empty), std::vector<std::string>{});
    app.open_path(empty);
    Document& failed = *app.tabs.back();
    ASSERT_TRUE(drain_until(app, [&] { return failed.load_state.phase == LoadPhase::Failed; }));
    EXPECT_EQ(failed.load_state.text, "The archive has no files.");
}

// A compressed member is shown as the text it holds, through one more unpacking.
TEST_F(OpenArchiveTest, ACompressedMemberOpensAsItsText) {
    if (!test::tool_available("gzip")) GTEST_SKIP() << "gzip makes the member";
    fs::create_directories(dir / "content" / "old");
    dir.write("content/old/app.log", "packed line\n");
    ASSERT_EQ(test::run_tool({"gzip", (dir / "content" / "old" / "app.log").string()}).exit_code, 0);
    const fs::path zip = dir / "bundle.zip";
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", zip.string(), (dir / "content").string() + "/*"}).exit_code, 0);
    app.open_path(zip);
    ASSERT_TRUE(drain_until(app, [&] { return app.windows.find<ArchiveChooser>().state().has_value(); }));
    open_archive_entry(app, "old/app.log.gz");
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready() || doc.load_state.phase == LoadPhase::Failed; }))
        << doc.load_state.text;
    EXPECT_EQ(text_of(doc), "packed line\n");
    EXPECT_EQ(doc.tab_name(), "bundle.zip \xE2\x80\xBA app.log.gz");
    EXPECT_EQ(doc.archive_member, std::optional<std::string>("old/app.log.gz"));
    EXPECT_TRUE(doc.read_only());
    EXPECT_TRUE(doc.is_unpacked_copy);
    EXPECT_EQ(doc.origin_path(), std::optional<fs::path>(zip));
    EXPECT_EQ(doc.path()->filename(), "app.log") << "the second copy is the one shown";
}

TEST_F(OpenArchiveTest, AnArchiveReplacedAfterItsListingIsNoArchiveAnyMore) {
    const fs::path zip = dir / "bundle.zip";
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", zip.string(), (dir / "content").string() + "/*"}).exit_code, 0);
    app.open_path(zip);
    ASSERT_TRUE(drain_until(app, [&] { return app.windows.find<ArchiveChooser>().state().has_value(); }));
    dir.write("bundle.zip", "plain text now\n");
    open_archive_entry(app, "a.txt");
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] { return doc.load_state.phase == LoadPhase::Failed; }));
    EXPECT_EQ(doc.load_state.text, zip.string() + " is not an archive any more.");
}

TEST_F(OpenArchiveTest, AStoppedListingSaysSo) {
    const fs::path zip = dir / "bundle.zip";
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", zip.string(), (dir / "content").string() + "/*"}).exit_code, 0);
    app.open_path(zip);
    Document& doc = *app.tabs.back();
    ASSERT_TRUE(doc.open_job.has_value());
    doc.open_job->cancel.set();  // the status bar's stop action
    ASSERT_TRUE(drain_until(app, [&] { return doc.load_state.phase == LoadPhase::Failed || app.windows.find<ArchiveChooser>().state(); }));
    // A listing that finished before the stop was noticed is still shown; otherwise the tab says
    // why it stays empty.
    if (!app.windows.find<ArchiveChooser>().state()) {
        EXPECT_EQ(doc.load_state.text, "Unpacking was cancelled.");
    }
}

TEST(UnpackingTest, ALargeCompressedFileShowsItsStartWhileTheRestIsUnpacked) {
    test::ScratchDir dir{"unpack-stream"};
    App app{RepaintNotifier{}};
    // 96 MiB of lines: the first 8 MiB are shown long before the rest is unpacked.
    const fs::path plain = dir / "big.log";
    std::uint64_t size = 0;
    {
        std::ofstream out(plain, std::ios::binary);
        std::string block;
        for (int i = 0; i < 20'000; ++i) block += "line " + std::to_string(i) + " of a block of the log\n";
        while (size < (96u << 20)) {
            out << block;
            size += block.size();
        }
    }
    ASSERT_EQ(test::run_tool({"gzip", "-1", plain.string()}).exit_code, 0);
    app.open_path(plain.string() + ".gz");
    Document& doc = *app.tabs[0];
    bool saw_start = false;
    std::uint64_t start_length = 0;
    for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
         !(doc.ready() && !doc.unpack_job) && std::chrono::steady_clock::now() < until;) {
        app.drain_messages();
        if (doc.ready() && doc.unpack_job && !saw_start) {
            saw_start = true;
            start_length = doc.text_length();
            ASSERT_TRUE(doc.notice.has_value());
            EXPECT_EQ(doc.notice->text,
                      "Unpacking big.log.gz: the start is shown and the rest appears as it is unpacked (read-only).");
            EXPECT_TRUE(doc.read_only());
            EXPECT_EQ(doc.tree.read_vec(0, 12).value_or(""), "line 0 of a ");
            doc.set_caret(100);  // the reader's place survives the complete copy's arrival
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(doc.ready()) << doc.load_state.text;
    EXPECT_TRUE(saw_start) << "the start was never shown on its own";
    EXPECT_GE(start_length, 1u << 20);
    EXPECT_LT(start_length, size);
    EXPECT_EQ(doc.text_length(), size) << "the complete copy replaced the start";
    EXPECT_EQ(doc.caret(), 100u);
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_TRUE(doc.notice->text.starts_with("Unpacked copy of big.log.gz (")) << doc.notice->text;
    const fs::path copy = *doc.path();
    app.close_tab(doc.id(), true);
    test::wait_until([&] { return !fs::exists(copy); });
    EXPECT_FALSE(fs::exists(copy));
}

TEST(UnpackingTest, ClosingTheTabStopsTheUnpacking) {
    test::ScratchDir dir{"unpack-stop"};
    App app{RepaintNotifier{}};
    const fs::path plain = dir / "zeros.log";
    {
        std::ofstream out(plain, std::ios::binary);
        const std::string block(1 << 20, 'z');
        for (int i = 0; i < 512; ++i) out << block;  // 512 MiB of one letter: tiny when packed
    }
    ASSERT_EQ(test::run_tool({"gzip", "-1", plain.string()}).exit_code, 0);
    app.open_path(plain.string() + ".gz");
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    ASSERT_TRUE(doc.unpack_job.has_value()) << "still unpacking";
    const CancelFlag stop = doc.unpack_job->cancel;
    const fs::path copy = *doc.path();
    app.close_tab(doc.id(), true);
    EXPECT_TRUE(stop.is_set());
    // The partial copy goes: the job deletes it, and so does the closed tab's cleanup.
    drain_until(app, [&] { return !fs::exists(copy); });
    EXPECT_FALSE(fs::exists(copy));
}

// A reload, or Follow turned on, while the start of a compressed file is shown and the rest is
// still unpacking: the complete copy arrives after the reload gave the tab a newer open number.
// It must become the tab's text, not be taken for a stale answer whose copy is deleted, and the
// unpacking's progress ends. The copy stays until the tab is closed.
TEST(UnpackingTest, AReloadWhileUnpackingKeepsTheCopyAndShowsTheWholeText) {
    test::ScratchDir dir{"unpack-reload"};
    const fs::path packed = dir / "lines.log.gz";
    std::uint64_t size = 0;
    {
        const fs::path plain = dir / "lines.log";
        std::ofstream out(plain, std::ios::binary);
        const std::string line = std::string(63, 'z') + "\n";
        std::string block;
        for (int i = 0; i < 16'384; ++i) block += line;
        for (int i = 0; i < 512; ++i) out << block;  // 512 MiB: tiny when packed, seconds to unpack
        size = std::uint64_t(block.size()) * 512;
    }
    ASSERT_EQ(test::run_tool({"gzip", "-1", (dir / "lines.log").string()}).exit_code, 0);
    for (const BannerButton button : {BannerButton::Reload, BannerButton::Follow}) {
        SCOPED_TRACE(button == BannerButton::Reload ? "reload" : "follow");
        App app{RepaintNotifier{}};
        app.open_path(packed);
        Document& doc = *app.tabs[0];
        ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); })) << doc.load_state.text;
        ASSERT_TRUE(doc.unpack_job.has_value()) << "still unpacking";
        const fs::path copy = *doc.path();
        apply_banner_button(app, doc, button);
        ASSERT_TRUE(drain_until(app, [&] { return !doc.unpack_job && !doc.reload_pending && doc.text_length() == size; }))
            << "unpacking still shown: " << doc.unpack_job.has_value() << ", length " << doc.text_length()
            << ", copy there: " << fs::exists(copy) << ", notice: " << (doc.notice ? doc.notice->text : "")
            << ", modified: " << doc.modified();
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_EQ(fs::file_size(copy), size);
        EXPECT_EQ(doc.tree.read_vec(size - 64, size).value_or(""), std::string(63, 'z') + "\n");
        EXPECT_TRUE(doc.is_unpacked_copy);
        ASSERT_TRUE(doc.notice.has_value());
        EXPECT_TRUE(doc.notice->text.starts_with("Unpacked copy of lines.log.gz (")) << doc.notice->text;
        // Late answers of the reloads change nothing.
        app.drain_messages();
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_EQ(doc.text_length(), size);
        app.close_tab(doc.id(), true);
        EXPECT_TRUE(test::wait_until([&] { return !fs::exists(copy); }));
    }
}

// A copy that cannot be written names the unpacked-copies folder (the user can free room there
// or choose another); damaged data names the compressed file itself.
TEST(UnpackingTest, AFailedCopyNamesTheCopiesFolderAndDamagedDataTheFile) {
    // Plenty of room, whatever the machine has: short of it, the unpack would wait for the
    // question of another folder, which nobody answers here.
    test::ScopedEngineSettings room([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{std::uint64_t(1) << 40}; });
    test::ScratchDir dir{"unpack-errors"};
    const fs::path plain = dir / "app.log";
    std::ofstream(plain, std::ios::binary) << "one\ntwo\n";
    ASSERT_EQ(test::run_tool({"gzip", "-k", plain.string()}).exit_code, 0);
    const fs::path damaged = dir / "damaged.log.gz";
    {
        std::string bytes = test::read_file(plain.string() + ".gz");
        bytes.resize(bytes.size() / 2);
        bytes += std::string(40, '\xff');
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    // A plain file where the copies folder would go: nothing can be created inside it.
    const fs::path blocker = dir / "blocker";
    std::ofstream(blocker) << "x";

    struct Case {
        const char* name;
        fs::path file;
        std::optional<fs::path> folder;
        std::string starts;
    };
    const Case cases[] = {
        {"the copy cannot be written", plain.string() + ".gz", blocker,
         "Could not unpack into " + display_path(blocker / "Quorvel unpacked") + ": "},
        {"the data is damaged", damaged, std::nullopt, display_path(damaged) + ": The gzip data is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_unpacked_folder(c.folder);
        App app{RepaintNotifier{}};
        app.open_path(c.file);
        Document& doc = *app.tabs[0];
        ASSERT_TRUE(drain_until(app, [&] { return doc.load_state.phase == LoadPhase::Failed || doc.ready(); }));
        EXPECT_EQ(doc.load_state.phase, LoadPhase::Failed);
        EXPECT_TRUE(doc.load_state.text.starts_with(c.starts)) << doc.load_state.text;
    }
    set_unpacked_folder(std::nullopt);
}

}  // namespace
}  // namespace quorvel
