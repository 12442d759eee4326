// The values of the Split file and Export lines windows, and the export job against sed.
#include <gtest/gtest.h>

#include <imgui.h>

#include <fstream>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/dispatcher.h"
#include "app/find/textops/split_export.h"
#include "app/find/textops/text_op_commands.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/input/input_events.h"
#include "app/ui/window_frame.h"
#include "app/frame/frame_test_documents.h"
#include "app/tables/table_tabs.h"
#include "index.h"
#include "split.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"
#include "view/table_view.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(SplitExportValues, CountsAndSizesAsPeopleTypeThem) {
    const std::pair<const char*, std::optional<std::uint64_t>> counts[] = {
        {"1,000", 1000}, {"1 000", 1000}, {"+1_000", 1000}, {" 7 ", 7}, {"0", std::nullopt},
        {"-5", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : counts) EXPECT_EQ(parse_positive_count(text), value) << text;
    EXPECT_EQ(parse_part_size("0,5"), 524'288u);
    EXPECT_EQ(parse_part_size("1e3"), 1000u * 1'048'576u);
    EXPECT_EQ(parse_part_size("0"), std::nullopt);
    EXPECT_EQ(parse_part_size("x"), std::nullopt);
}

TEST(ExportLines, WritesWhatSedPrintsPlainAndGzip) {
    test::ScratchDir scratch("export-lines");
    std::string text;
    for (int i = 1; i <= 500; ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path source = scratch.path() / "app.log";
    std::ofstream(source) << text;
    auto doc = text_document(1, text);
    struct Case {
        std::uint64_t first, last;
        const char* sed_range;  // what sed prints for the same lines
        const char* name;
    };
    const Case cases[] = {
        {10, 20, "10,20p", "a.txt"},    {10, 10, "10p", "one.txt"}, {490, 900, "490,$p", "end.txt.gz"},
        {5, 3, "5p", "backwards.txt"},  {0, 2, "1,2p", "zero.txt"}, {500, 500, "500p", "last.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch.path() / c.name;
        const ProgressPair progress = ProgressPair::new_pair(0);
        const TaskOutcome outcome = export_lines_to(doc->tree, c.first, c.last, target, &progress, CancelFlag{});
        ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
        EXPECT_EQ(std::get<TaskOutcome::Done>(outcome.value).target, target);
        const std::string sed = test::run_tool({"sed", "-n", c.sed_range, source.string()}).out;
        const std::string written = target.extension() == ".gz" ? test::run_tool({"gzip", "-dc", target.string()}).out
                                                                 : test::read_file(target);
        EXPECT_EQ(written, sed);
        EXPECT_EQ(progress.total.get(), sed.size());
        EXPECT_EQ(progress.done.get(), sed.size());
    }
}

// A first line past the end writes nothing and says so in the status bar, with no file to offer
// (not an empty file reported as exported); a set cancel flag ends the job before it writes.
TEST(ExportLines, AFirstLinePastTheEndOrACancelWritesNothing) {
    test::ScratchDir scratch("export-lines-none");
    auto doc = text_document(1, "one\ntwo\nthree\n");
    const fs::path target = scratch.path() / "out.txt";
    struct Case {
        const char* name;
        std::uint64_t first, last;
        std::string status;
    };
    // Three lines and an empty fourth after the last break.
    const Case cases[] = {
        {"past the last line", 5, 9, "Line 5 does not exist."},
        {"far past it", 123456789, 123456789, "Line 123456789 does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskOutcome outcome = export_lines_to(doc->tree, c.first, c.last, target, nullptr, CancelFlag{});
        ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
        EXPECT_EQ(std::get<TaskOutcome::Done>(outcome.value).message, c.status);
        EXPECT_FALSE(std::get<TaskOutcome::Done>(outcome.value).target.has_value()) << "no file to open or show";
        EXPECT_FALSE(fs::exists(target));
    }
    CancelFlag cancelled;
    cancelled.set();
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(
        export_lines_to(doc->tree, 2, 3, target, nullptr, cancelled).value));
    EXPECT_FALSE(fs::exists(target));
}

// Over a file whose line index is complete, lines near the end are found through the index: the
// export reads nothing of the file before them (a walk from the start would read all of it).
// The splitting task's outcomes as the task list shows them: the parts written with the first
// part to open (or show in its folder), a part's name already taken with nothing written, and a
// cancel.
TEST(SplitJob, ReportsThePartsWithTheFirstOneOrTheNameThatIsTaken) {
    test::ScratchDir scratch("split-job");
    auto doc = text_document(1, "a\nb\nc\nd\ne\n");
    SplitOptions options;
    options.amount = 2;
    options.folder = scratch.path();
    options.name = "s.txt";
    const ProgressPair progress = ProgressPair::new_pair(0);

    const TaskOutcome wrote = split_job(doc->tree, options, CancelFlag{}, progress);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(wrote.value));
    const auto& done = std::get<TaskOutcome::Done>(wrote.value);
    EXPECT_EQ(done.message, "Wrote 3 parts to " + scratch.path().string() + ".");
    EXPECT_EQ(done.target, scratch.path() / "s.part001.txt");
    EXPECT_EQ(test::read_file(scratch.path() / "s.part003.txt"), "e\n");

    // The same split again: the first part's name is taken, and nothing else is written.
    const std::vector<std::string> before = scratch.names();
    const TaskOutcome again = split_job(doc->tree, options, CancelFlag{}, progress);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(again.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(again.value).text,
              "s.part001.txt already exists in that folder; nothing was written.");
    EXPECT_EQ(scratch.names(), before);

    // Compressed parts name the compressed first part.
    options.compression = Compression::Gzip;
    const TaskOutcome packed = split_job(doc->tree, options, CancelFlag{}, progress);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(packed.value));
    EXPECT_EQ(std::get<TaskOutcome::Done>(packed.value).target, scratch.path() / "s.part001.txt.gz");

    CancelFlag cancel;
    cancel.set();
    options.folder = scratch.path() / "sub";
    std::filesystem::create_directories(options.folder);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(split_job(doc->tree, options, cancel, progress).value));
    EXPECT_TRUE(std::filesystem::is_empty(options.folder));
}

TEST(ExportLines, LinesNearTheEndOfAnIndexedFileAreFoundWithoutReadingTheStart) {
    test::ScratchDir scratch("export-lines-indexed");
    std::string bytes;
    for (int i = 1; i <= 100'000; ++i) bytes += "2026-12-28 06:00:00 INFO request " + std::to_string(i) + " served\n";
    auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
    const auto shared = reader->shared();
    const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                               test::SourceKinds::tiny_worker_tuning());
    const SharedLineIndex index = LineIndex::from_blocks(bytes.size(), {0});
    build_line_index(*source, Encoding{}, *index, CancelFlag{}, {}, 1, 4'194'304);
    ASSERT_TRUE(index->complete());
    const PieceTree tree = PieceTree::open(source, index, Encoding{}).snapshot();
    const std::size_t before = test::reader_calls(*shared).size();

    const fs::path target = scratch.path() / "tail.txt";
    const TaskOutcome outcome = export_lines_to(tree, 99'990, 99'999, target, nullptr, CancelFlag{});
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
    std::string want;
    for (int i = 99'990; i <= 99'999; ++i) want += "2026-12-28 06:00:00 INFO request " + std::to_string(i) + " served\n";
    EXPECT_EQ(test::read_file(target), want);
    const std::uint64_t range_start = bytes.find("request 99990 ") - 20;
    const auto calls = test::reader_calls(*shared);
    for (std::size_t i = before; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].first + calls[i].second + 65'536, range_start) << "read " << calls[i].first << "+" << calls[i].second;
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The windows as their commands open them: Split file from its defaults every time, Export
// lines on the lines of the selection.
struct OpenedWindows {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    template <class W>
    std::string shown(const char* id) {
        W& window = app.windows.find<W>();
        for (int i = 0; i < 3; ++i) {
            ui.frame([&] {
                if (window.shown(app)) test::draw_window(window, app);
                window.apply(app);
            });
        }
        const ProbeItem* item = ui.probe().find(id);
        return item ? item->text : "<none>";
    }
    void run(Command kind) {
        CommandContext context{app};
        ASSERT_EQ(execute_command(context, Command(kind)), CommandOutcome::Ran);
    }
};

TEST(SplitExportWindows, SplitOpensOnItsDefaultsAndExportOnTheSelectedLines) {
    OpenedWindows w;
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
    Document& doc = add_text_tab(w.app, text);
    w.run(cmd::kSplitFile);
    EXPECT_EQ(w.shown<SplitFileWindow>("split-file/size"), "100");
    EXPECT_EQ(w.shown<SplitFileWindow>("split-file/lines"), "1000000");
    EXPECT_EQ(w.shown<SplitFileWindow>("split-file/by-lines"), "0");

    struct Case {
        const char* name;
        std::uint64_t anchor_line, anchor_column, caret_line, caret_column;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"no selection on line 42", 41, 2, 41, 2, "42", "42"},
        {"from the start of line 10 to the start of line 20", 9, 0, 19, 0, "10", "19"},
        {"backwards, ending inside line 20", 19, 3, 9, 0, "10", "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.set_selection(doc.tree.line_start(c.anchor_line)->offset + c.anchor_column,
                          doc.tree.line_start(c.caret_line)->offset + c.caret_column);
        w.run(cmd::kExportLines);
        EXPECT_EQ(w.shown<ExportLinesWindow>("export-lines/from"), c.first);
        EXPECT_EQ(w.shown<ExportLinesWindow>("export-lines/to"), c.last);
    }
}

// Split file on a tab shown as a table: the header check box is offered only for a table with a
// header row, and the parts repeat that row exactly when it is ticked.
struct SplitRun {
    OpenedWindows w;
    test::ScratchDir folder{"split-table"};
    int asked = 0;

    SplitRun() {
        file_dialogs(w.app).choose_files = [this](const FileDialogRequest&) {
            ++asked;
            return FileDialogAnswer{{folder.path()}, std::nullopt};
        };
    }
    void frame() {
        SplitFileWindow& window = w.app.windows.find<SplitFileWindow>();
        w.ui.frame([&] {
            if (window.shown(w.app)) test::draw_window(window, w.app);
            window.apply(w.app);
        });
    }
    void settle() {
        while (w.ui.pending()) frame();
        frame();
    }
    void click(const char* id) {
        frame();
        ASSERT_TRUE(w.ui.click(id)) << id;
        settle();
    }
    // Opens the window, asks for parts of one line and presses split; `untick` clears the box.
    void split_by_one_line(bool untick) {
        w.run(cmd::kSplitFile);
        for (int i = 0; i < 3; ++i) frame();
        click("split-file/by-lines");
        click("split-file/lines");
        const ProbeItem* field = w.ui.probe().find("split-file/lines");
        ASSERT_TRUE(field);
        const ImVec2 at(field->x, field->y);
        // A key held over two frames is one press: each press is followed by a frame without it.
        w.ui.key(ImGuiKey_End);
        w.ui.move_to(at);
        for (int i = 0; i < 10; ++i) {
            w.ui.key(ImGuiKey_Backspace);
            w.ui.move_to(at);
        }
        w.ui.type("1");
        settle();
        if (untick) click("split-file/repeat-header");
        const ProbeItem* lines = w.ui.probe().find("split-file/lines");
        const ProbeItem* mode = w.ui.probe().find("split-file/by-lines");
        ASSERT_TRUE(lines && mode);
        EXPECT_EQ(lines->text, "1");
        EXPECT_EQ(mode->text, "1");
        click("split-file/go");
    }
    std::vector<std::string> parts() {
        EXPECT_TRUE(drain_until(w.app, [&] { return w.app.tasks.tasks.empty(); })) << "the split never ended";
        std::vector<std::string> out;
        for (int n = 1; fs::exists(folder.path() / ("t.part00" + std::to_string(n) + ".csv")); ++n)
            out.push_back(test::read_file(folder.path() / ("t.part00" + std::to_string(n) + ".csv")));
        return out;
    }
};

Document& table_tab(App& app, bool header) {
    Document& doc = add_text_tab(app, "id,name\n1,\"a\nb\"\n2,c\n");
    doc.name = "t.csv";
    doc.table_view = true;
    TableGrid& grid = shown_table_grid(app, doc.id());
    grid.dialect = Dialect{};
    grid.has_header = header;
    return doc;
}

TEST(SplitFileWindowTable, TheHeaderRowIsRepeatedOnlyWhenTickedAndTheTableHasOne) {
    {
        SCOPED_TRACE("ticked");
        SplitRun run;
        table_tab(run.w.app, true);
        run.w.run(cmd::kSplitFile);
        EXPECT_EQ(run.w.shown<SplitFileWindow>("split-file/repeat-header"), "1");
        run.split_by_one_line(false);
        EXPECT_EQ(run.parts(), (std::vector<std::string>{"id,name\n1,\"a\nb\"\n", "id,name\n2,c\n"}));
    }
    {
        SCOPED_TRACE("unticked: records, the quoted break kept inside its field");
        SplitRun run;
        table_tab(run.w.app, true);
        run.split_by_one_line(true);
        EXPECT_EQ(run.parts(), (std::vector<std::string>{"id,name\n", "1,\"a\nb\"\n", "2,c\n"}));
    }
    {
        SCOPED_TRACE("a table without a header row, and a tab shown as text, have no box");
        SplitRun run;
        table_tab(run.w.app, false);
        run.w.run(cmd::kSplitFile);
        EXPECT_EQ(run.w.shown<SplitFileWindow>("split-file/size"), "100");
        EXPECT_EQ(run.w.shown<SplitFileWindow>("split-file/repeat-header"), "<none>");
        run.w.app.active_document()->table_view = false;
        EXPECT_EQ(run.w.shown<SplitFileWindow>("split-file/repeat-header"), "<none>");
    }
}

// Both windows work on a loaded document: without a tab, and while the tab still loads, the
// commands open neither (they stay enabled, as the menus show them).
TEST(SplitExportWindows, WithoutALoadedTabNeitherOpens) {
    OpenedWindows w;
    const auto neither_open = [&] {
        return !w.app.windows.find<SplitFileWindow>().shown(w.app) && !w.app.windows.find<ExportLinesWindow>().shown(w.app);
    };
    EXPECT_TRUE(command_enabled(w.app, Command(cmd::kSplitFile)));
    EXPECT_TRUE(command_enabled(w.app, Command(cmd::kExportLines)));
    w.run(cmd::kExportLines);
    w.run(cmd::kSplitFile);
    EXPECT_TRUE(neither_open()) << "no tab";
    Document& doc = add_text_tab(w.app, "one\ntwo\n");
    doc.load_state.phase = LoadPhase::Loading;
    w.run(cmd::kExportLines);
    w.run(cmd::kSplitFile);
    EXPECT_TRUE(neither_open()) << "a tab still loading";
    doc.load_state.phase = LoadPhase::Ready;
    w.run(cmd::kExportLines);
    EXPECT_EQ(w.shown<ExportLinesWindow>("export-lines/from"), "1");
}

// These windows end on Escape while they are open, wherever the keyboard focus is (a field of
// theirs, the document, another window), with any modifiers held; nothing is asked or started.
TEST(SplitExportWindows, EscapeEndsThemWhateverHasTheFocus) {
    App app([] {});
    app.new_untitled_tab();
    test::HeadlessUi ui;
    struct Case {
        const char* name;
        Window& window;
        std::function<void()> open;
    };
    SplitFileWindow& split = app.windows.find<SplitFileWindow>();
    ExportLinesWindow& export_lines = app.windows.find<ExportLinesWindow>();
    FindInFilesWindow& find_in_files = app.windows.find<FindInFilesWindow>();
    const Case cases[] = {
        {"split file", split, [&] { split.open(); }},
        {"export lines", export_lines, [&] { export_lines.open(*app.active_document()); }},
        {"find in files", find_in_files, [&] { find_in_files.open(app); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        FrameInput input;
        const auto draw = [&] {
            WindowFrame frame;
            frame.input = &input;
            if (c.window.shown(app)) c.window.draw(app, frame);
            c.window.apply(app);
        };
        ui.frame(draw);
        ASSERT_TRUE(c.window.shown(app));
        input.events.push_back(InputEvent::key_press(Key::Escape, Modifiers{.shift = true}));
        ui.frame(draw);
        EXPECT_FALSE(c.window.shown(app));
        EXPECT_TRUE(app.tasks.tasks.empty());
    }
}

// While a popup is open (its drop-down, or a question over everything) the Escape is the
// popup's: the window stays.
TEST(SplitExportWindows, EscapeWithAPopupOpenLeavesTheWindow) {
    App app([] {});
    app.new_untitled_tab();
    test::HeadlessUi ui;
    SplitFileWindow& split = app.windows.find<SplitFileWindow>();
    split.open();
    FrameInput input;
    const auto draw = [&] {
        ImGui::Begin("host");
        if (!ImGui::IsPopupOpen("drop-down")) ImGui::OpenPopup("drop-down");
        if (ImGui::BeginPopup("drop-down")) ImGui::EndPopup();
        ImGui::End();
        WindowFrame frame;
        frame.input = &input;
        if (split.shown(app)) split.draw(app, frame);
        split.apply(app);
    };
    ui.frame(draw);
    ui.frame(draw);
    input.events.push_back(InputEvent::key_press(Key::Escape));
    ui.frame(draw);
    EXPECT_TRUE(split.shown(app));
}

}  // namespace
}  // namespace quorvel
