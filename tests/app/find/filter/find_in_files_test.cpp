// Find in files over a scratch folder: the files and line numbers of the hits against GNU grep,
// the name patterns, binary files, a tab's unsaved text searched instead of its file, the hit
// cap, the order and the cap when several threads search, the shown text of a hit, and the
// refusals of a start.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "app/frame/frame_test_documents.h"
#include "app/find/filter/find_in_files.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/filter/result_row.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/shell/file_dialog.h"
#include "app/ui/error.h"
#include "app/ui/window_set.h"
#include "find_files.h"
#include "index.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/engine_settings.h"
#include "support/run_tool.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

FindInFilesResults run_job(const FindInFilesRequest& request) {
    SharedFindInFilesResults shared;
    const ProgressPair progress = ProgressPair::new_pair(0);
    find_in_files_job(request, shared, CancelFlag{}, progress, [] {});
    if (!shared.results.stopped) {
        EXPECT_EQ(progress.done.get(), shared.results.files_total);
    }
    return shared.results;
}

// "file:line" of every hit, in order.
std::vector<std::string> places(const FindInFilesResults& r, const fs::path& root) {
    std::vector<std::string> out;
    for (const FindInFilesHit& h : r.hits)
        out.push_back(r.files[h.file].lexically_relative(root).string() + ":" + std::to_string(h.line));
    return out;
}

TEST(FindInFilesJob, FindsWhatGrepFindsInTheNamedFiles) {
    test::ScratchDir scratch("fif");
    const fs::path root = scratch.path();
    for (int f = 0; f < 30; ++f) {
        std::string text;
        for (int i = 0; i < 200; ++i) text += (i % (f + 3) == 0 ? "timeout at " : "ok ") + std::to_string(i) + "\n";
        write(root / ("sub" + std::to_string(f % 3)) / ("f" + std::to_string(f) + ".log"), text);
    }
    write(root / "APP.LOG", "a timeout\n");
    write(root / "app.log.1", "timeout not searched: the pattern covers the whole name\n");
    write(root / ".hidden" / "x.log", "timeout in a dot-folder\n");
    write(root / "bin.log", std::string("timeout\0\0\0\x01\x02", 12));
    FindInFilesRequest request;
    request.folder = root;
    request.patterns = {"*.log", "*.txt"};
    request.query = SearchQuery{"timeout", false, true, false, false};
    const FindInFilesResults r = run_job(request);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(r.elapsed);
    EXPECT_EQ(r.binary_skipped, 1u);

    // grep -rn over the same files (names as the walk sorts them): file:line of each match line.
    const test::ToolRun grep = test::run_tool(
        {"sh", "-c", "cd '" + root.string() + "' && grep -rn --include='*.log' --include='*.LOG' --exclude-dir=.hidden --exclude=bin.log timeout . | "
                     "sed 's/^\\.\\///' | cut -d: -f1,2 | LC_ALL=C sort"});
    std::vector<std::string> expected;
    std::istringstream lines(grep.out);
    for (std::string l; std::getline(lines, l);) expected.push_back(l);
    std::vector<std::string> got = places(r, root);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "grep exit " << grep.exit_code;
    EXPECT_EQ(places(r, root).front(), "APP.LOG:1") << "walk order, capital letters first";

    // The cap ends the run after the current file.
    request.hit_cap = 5;
    const FindInFilesResults capped = run_job(request);
    EXPECT_TRUE(capped.stopped);
    EXPECT_EQ(capped.hits.size(), 5u);
}

TEST(FindInFilesJob, AnOpenTabIsSearchedWithItsUnsavedText) {
    test::ScratchDir scratch("fif-open");
    write(scratch.path() / "a.txt", "nothing here\n");
    auto doc = text_document(1, "line one\nnow a needle\n");
    FindInFilesRequest request;
    request.folder = scratch.path();
    request.query = SearchQuery{"needle", false, true, false, false};
    request.open_files.push_back({scratch.path() / "a.txt", doc->tree.snapshot()});
    const FindInFilesResults r = run_job(request);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].line, 2u);
    EXPECT_EQ(r.hits[0].start, 15u);
    EXPECT_EQ(r.hits[0].text, "now a needle");
}

// Several threads search the files at once; the results must be those of one thread going
// through the files in order: every hit in walk order with its line, the files with hits in that
// order, and with a cap, exactly the first hits, stopping after the file that reached it.
TEST(FindInFilesJob, SeveralThreadsKeepTheOrderAndTheCapOfOneThread) {
    test::ScopedEngineSettings threads([](EngineSettings& s) { s.search_threads = 4; });
    test::ScratchDir scratch("fif-order");
    const fs::path root = scratch.path();
    for (int f = 0; f < 240; ++f) {
        std::string text;
        // From no hit to many, some files a few lines long, some longer than the 1 MiB read whole.
        const int lines = f % 40 == 7 ? 50'000 : 20 + f % 13 * 9;
        for (int i = 0; i < lines; ++i) {
            text += (i * 7 + f) % (f % 5 + 2) == 0 && f % 6 != 0 ? "a needle at " : "plain text ";
            text += std::to_string(i) + " of file " + std::to_string(f) + "\n";
        }
        write(root / ("d" + std::to_string(f % 4)) / ("f" + std::to_string(f) + ".txt"), text);
    }
    write(root / "d1" / "zz.bin", std::string("needle\0\0\0\x01\x02", 11));
    FindInFilesRequest request;
    request.folder = root;
    request.query = SearchQuery{"needle", false, true, false, false};

    // One thread's answer, made here: the walk's files in order, the matches of each with their lines.
    struct Expected {
        std::string place;
        std::uint64_t start = 0;
    };
    std::vector<Expected> expected;
    std::vector<std::size_t> file_of;  // the walk index of each expected hit
    auto listed = collect_folder_files(root, {}, true, CancelFlag{});
    ASSERT_TRUE(listed);
    for (std::size_t k = 0; k < listed->size(); ++k) {
        if ((*listed)[k].extension() != ".txt") continue;
        std::ifstream in((*listed)[k], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t line = 1, counted = 0;
        for (std::size_t at = text.find("needle"); at != std::string::npos; at = text.find("needle", at + 1)) {
            line += std::size_t(std::count(text.begin() + std::ptrdiff_t(counted), text.begin() + std::ptrdiff_t(at), '\n'));
            counted = at;
            expected.push_back({(*listed)[k].lexically_relative(root).string() + ":" + std::to_string(line), at});
            file_of.push_back(k);
        }
    }
    ASSERT_GT(expected.size(), 10'000u);

    const FindInFilesResults all = run_job(request);
    ASSERT_EQ(all.hits.size(), expected.size());
    const std::vector<std::string> got = places(all, root);
    for (std::size_t h = 0; h < expected.size(); ++h) {
        ASSERT_EQ(got[h], expected[h].place) << "hit " << h;
        ASSERT_EQ(all.hits[h].start, expected[h].start) << "hit " << h;
    }
    EXPECT_EQ(all.binary_skipped, 1u);
    EXPECT_FALSE(all.stopped);
    EXPECT_EQ(all.files_done, all.files_total);
    for (std::size_t k = 1; k < all.files.size(); ++k) EXPECT_TRUE(folder_path_less(all.files[k - 1], all.files[k]));

    for (const std::uint64_t cap : {std::uint64_t{1}, std::uint64_t{37}, std::uint64_t{5'000}, std::uint64_t(expected.size())}) {
        SCOPED_TRACE(cap);
        request.hit_cap = cap;
        const FindInFilesResults capped = run_job(request);
        ASSERT_EQ(capped.hits.size(), cap);
        const std::vector<std::string> first = places(capped, root);
        for (std::size_t h = 0; h < cap; ++h) ASSERT_EQ(first[h], expected[h].place) << "hit " << h;
        EXPECT_TRUE(capped.stopped);
        EXPECT_EQ(capped.files_done, file_of[cap - 1] + 1) << "the run ends after the file that reached the cap";
    }
    request.hit_cap = expected.size() + 1;
    const FindInFilesResults roomy = run_job(request);
    EXPECT_EQ(roomy.hits.size(), expected.size());
    EXPECT_FALSE(roomy.stopped);
}

TEST(FindInFilesHitText, CutsLongLinesAndShowsControlsAsDots) {
    const std::string long_line = std::string(500, 'a') + "MATCH" + std::string(500, 'b') + "\n";
    auto doc = text_document(1, long_line);
    const FindInFilesHit hit = hit_text(doc->tree, 500, 505);
    EXPECT_EQ(hit.text, "\xE2\x80\xA6" + std::string(160, 'a') + "MATCH" + std::string(160, 'b') + "\xE2\x80\xA6");
    EXPECT_EQ(hit.text.substr(hit.text_start, hit.text_end - hit.text_start), "MATCH");

    auto crlf = text_document(2, "x\tis\x01 here\r\nnext\r\n");
    EXPECT_EQ(hit_text(crlf->tree, 6, 10).text, "x is\xC2\xB7 here") << "no mark for the CR LF";
}

PieceTree tree_over(std::unique_ptr<ReadAt> reader, std::uint64_t size) {
    SharedSource source =
        ByteSource::from_remote_reader(std::move(reader), size, std::nullopt, test::SourceKinds::tiny_worker_tuning());
    return PieceTree::open(source, LineIndex::from_blocks(size, {0}), Encoding{}).snapshot();
}

std::uint64_t bytes_asked(const test::FakeReader::Shared& calls) {
    std::uint64_t asked = 0;
    for (const auto& [offset, length] : calls.calls) asked += length;
    return asked;
}

// One line can be a whole file of many GB: a hit reads a bounded stretch round its match and
// keeps at most a result row's read of it, wherever the match lies and however long it is.
TEST(FindInFilesHitText, AHitOfAHugeLineReadsAndKeepsABoundedPart) {
    const std::size_t half = 12u << 20;
    const std::string line = std::string(half, 'a') + "MATCH" + std::string(half, 'b');
    auto reader = std::make_unique<test::FakeReader>(test::to_bytes(line));
    const auto calls = reader->shared();
    const PieceTree tree = tree_over(std::move(reader), line.size());
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::uint64_t bound = kRowReadLimit + 2 * 160 + 2 * ellipsis.size();
    struct Case {
        const char* label;
        std::uint64_t start, end;
        std::string text;       // empty: only the bound is checked
        bool match_whole;       // the match is shown whole
    };
    const Case cases[] = {
        {"in the middle", half, half + 5, ellipsis + std::string(160, 'a') + "MATCH" + std::string(160, 'b') + ellipsis, true},
        {"at the start", 0, 1, "a" + std::string(160, 'a') + ellipsis, true},
        {"at the end", line.size() - 3, line.size(), ellipsis + std::string(160, 'b') + "bbb", true},
        {"a match over the rest of the line", 10, line.size(), "", false},
        {"a match from the middle to the end", half, line.size(), "", false},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(calls->mutex);
            calls->calls.clear();
        }
        const FindInFilesHit hit = hit_text(tree, c.start, c.end);
        std::lock_guard lock(calls->mutex);
        EXPECT_LT(bytes_asked(*calls), 64u * 1024) << c.label;
        EXPECT_LE(hit.text.size(), bound) << c.label;
        if (!c.text.empty()) {
            EXPECT_EQ(hit.text, c.text) << c.label;
        }
        const std::string match = hit.text.substr(hit.text_start, hit.text_end - hit.text_start);
        if (c.match_whole) {
            EXPECT_EQ(match, line.substr(c.start, c.end - c.start)) << c.label;
        } else {
            EXPECT_EQ(match, line.substr(c.start, kRowReadLimit)) << c.label;
            EXPECT_TRUE(hit.text.ends_with(ellipsis)) << c.label;
        }
    }
}

// A text whose reads past `fail_from` throw as an allocation that fails would.
class AllocationFailingReader final : public ReadAt {
public:
    AllocationFailingReader(std::string bytes, std::uint64_t fail_from) : bytes_(std::move(bytes)), fail_from_(fail_from) {}
    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset + buffer.size() > fail_from_) throw std::bad_alloc();
        std::copy_n(bytes_.data() + offset, buffer.size(), buffer.data());
        return {};
    }

private:
    std::string bytes_;
    std::uint64_t fail_from_;
};

// A file whose search fails part way (a read that fails, memory that runs out) ends the run with
// the hits found before and an error that names the file, never as a run that found nothing.
TEST(FindInFilesJob, AFileWhoseSearchFailsIsReportedAsAnError) {
    test::ScratchDir scratch("fif-fails");
    write(scratch.path() / "a.txt", "needle on disk\n");
    write(scratch.path() / "b.txt", "a needle\n");
    std::string text = "needle first\n";
    while (text.size() < (20u << 20)) text += "filler line without it\n";
    text += "needle late\n";
    const std::uint64_t fail_from = 18u << 20;  // in the second of the search's windows
    auto failing_read = [&] {
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(text));
        reader->shared()->fail_at = fail_from;
        return tree_over(std::move(reader), text.size());
    };
    struct Case {
        const char* label;
        PieceTree tree;
        std::string error;
    };
    const Case cases[] = {
        {"read fails", failing_read(), "a.txt: could not read the document"},
        {"out of memory", tree_over(std::make_unique<AllocationFailingReader>(text, fail_from), text.size()),
         "a.txt: " + IoError::from_errno(ENOMEM).message},
    };
    for (const Case& c : cases) {
        FindInFilesRequest request;
        request.folder = scratch.path();
        request.query = SearchQuery{"needle", false, true, false, false};
        request.open_files.push_back({scratch.path() / "a.txt", c.tree});
        const FindInFilesResults r = run_job(request);
        EXPECT_TRUE(r.done) << c.label;
        ASSERT_EQ(r.errors.size(), 1u) << c.label;
        EXPECT_TRUE(r.errors[0].ends_with(c.error)) << c.label << ": " << r.errors[0];
        // The hit before the failure, and the next file's, are there.
        EXPECT_EQ(places(r, scratch.path()), (std::vector<std::string>{"a.txt:1", "b.txt:1"})) << c.label;
    }
}

TEST(FindInFilesStart, RefusesAnEmptyPatternABadOneAndAMissingFolder) {
    App app([] {});
    std::optional<FindInFilesRun> run;
    EXPECT_FALSE(start_find_in_files(app, {{"", false, true, false, false}, "/tmp", "", true}, run));
    EXPECT_FALSE(error_shown(app));
    EXPECT_FALSE(start_find_in_files(app, {{"(", true, true, false, false}, "/tmp", "", true}, run));
    EXPECT_TRUE(error_shown(app));
    clear_error(app);
    EXPECT_FALSE(start_find_in_files(app, {{"x", false, true, false, false}, " /no/such/folder ", "", true}, run));
    EXPECT_EQ(error_text(app), "\xE2\x80\x9C /no/such/folder \xE2\x80\x9D is not a folder.");
    EXPECT_FALSE(run);
    EXPECT_TRUE(search_bar_state(app).history.empty()) << "a refused start records nothing";

    test::ScratchDir scratch("fif-start");
    write(scratch.path() / "a.log", "find me\n");
    ASSERT_TRUE(start_find_in_files(app, {{"find", false, true, false, false}, "  " + scratch.path().string() + " ", "*.log", true}, run));
    const auto results = run->results;
    ASSERT_TRUE(drain_until(app, [&] {
        std::lock_guard lock(results->mutex);
        return results->results.done;
    }));
    const CancelFlag first = run->cancel;
    ASSERT_TRUE(start_find_in_files(app, {{"me", false, true, false, false}, scratch.path().string(), "", true}, run));
    EXPECT_TRUE(first.is_set()) << "a new run cancels the old one";
    EXPECT_EQ(results->results.hits.size(), 1u);
    EXPECT_EQ(search_bar_state(app).history, (std::vector<SearchQuery>{{"me", false, true, false, false},
                                                                       {"find", false, true, false, false}}))
        << "each run's pattern is remembered with its flags";
}

// "Browse…" asks for a folder starting in the typed one; a chosen folder replaces the text and
// a cancelled dialog leaves it as it was.
TEST(FindInFilesWindowBrowse, TheFolderDialogStartsInTheTypedFolderAndFillsTheField) {
    App app([] {});
    test::HeadlessUi ui;
    std::vector<FileDialogRequest> asked;
    std::vector<fs::path> answers = {"/srv/logs/app", {}};
    file_dialogs(app).choose_files = [&](const FileDialogRequest& request) {
        asked.push_back(request);
        FileDialogAnswer answer;
        if (!answers.front().empty()) answer.paths = {answers.front()};
        answers.erase(answers.begin());
        return answer;
    };
    FindInFilesWindow& window = app.windows.find<FindInFilesWindow>();
    window.open(app);
    window.inputs().folder = "/var/log";
    const auto frame = [&] {
        ui.frame([&] {
            if (window.shown(app)) test::draw_window(window, app);
            window.apply(app);
        });
    };
    const auto click_browse = [&] {
        const bool shown = ui.frames_until([&] {
            if (window.shown(app)) test::draw_window(window, app);
            window.apply(app);
        }, [&] { const ProbeItem* b = ui.probe().find("find-in-files/browse"); return b && b->visible; });
        ASSERT_TRUE(shown);
        for (int i = 0; i < 3; ++i) frame();  // the window has found its place
        ASSERT_TRUE(ui.click("find-in-files/browse"));
        while (ui.pending()) frame();
        frame();
    };
    click_browse();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, FileDialogRequest::Kind::Folder);
    EXPECT_EQ(asked[0].title, "Folder");
    EXPECT_EQ(asked[0].folder, fs::path("/var/log"));
    EXPECT_EQ(window.inputs().folder, "/srv/logs/app");
    EXPECT_TRUE(window.shown(app));

    click_browse();  // cancelled
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].folder, fs::path("/srv/logs/app"));
    EXPECT_EQ(window.inputs().folder, "/srv/logs/app");

    // An empty folder text lets the dialog start where it likes.
    window.inputs().folder = "  ";
    answers = {{}};
    click_browse();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].folder, std::nullopt);
}

// With no folder open and nothing typed, the window searches where the active document's file
// is; for a copy unpacked from an archive that is the archive's folder, not the temporary one.
TEST(FindInFilesWindowFolder, StartsInTheFolderOfTheActiveDocumentsFile) {
    struct Case {
        const char* name;
        std::optional<fs::path> path, packed;
        const char* want;
    };
    const Case cases[] = {
        {"plain file", fs::path("/srv/logs/app.log"), std::nullopt, "/srv/logs"},
        {"unpacked copy", fs::path("/tmp/unpacked-1/app.log"), fs::path("/data/archive/app.log.gz"), "/data/archive"},
        {"untitled", std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app([] {});
        app.tabs.push_back(std::make_unique<Document>(app.tab_counters.next_document_id++, "app.log"));
        app.active_tab = 0;
        if (c.path) app.tabs.back()->set_path(*c.path);
        app.tabs.back()->packed_path = c.packed;
        FindInFilesWindow& window = app.windows.find<FindInFilesWindow>();
        window.open(app);
        EXPECT_EQ(window.inputs().folder, c.want);
        window.inputs().folder = "/typed";
        window.open(app);
        EXPECT_EQ(window.inputs().folder, "/typed") << "a folder typed is kept";
    }
}

// The window's query is the search bar's: it shows what the bar holds when it opens and after
// the bar changes, and what is typed or toggled in it is the bar's query too.
TEST(FindInFilesWindowQuery, IsTheSearchBarsQuery) {
    App app([] {});
    test::HeadlessUi ui;
    FindInFilesWindow& window = app.windows.find<FindInFilesWindow>();
    const auto draw = [&] {
        if (window.shown(app)) test::draw_window(window, app);
        window.apply(app);
    };
    SearchQuery typed_before;
    typed_before.pattern = "timeout";
    put_in_search_bar(app, typed_before, false);
    window.open(app);
    ASSERT_TRUE(ui.frames_until(draw, [&] {
        const ProbeItem* field = ui.probe().find("find-in-files/find");
        return field && field->visible && field->text == "timeout";
    }));

    // The bar changes while the window is closed: the window shows the bar's query again.
    window.close();
    ui.frame(draw);
    SearchQuery other;
    other.pattern = "refused";
    put_in_search_bar(app, other, false);
    window.reopen();
    ui.frame(draw);
    ASSERT_EQ(ui.probe().find("find-in-files/find")->text, "refused");

    // Typed in the window: the bar's pattern; a toggle: the bar's flag.
    ASSERT_TRUE(ui.click("find-in-files/find"));
    while (ui.pending()) ui.frame(draw);
    ui.type(" twice");
    while (ui.pending()) ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(search_bar_query(app).pattern, "refused twice");
    ASSERT_TRUE(ui.click("find-in-files/case"));
    while (ui.pending()) ui.frame(draw);
    ui.frame(draw);
    EXPECT_TRUE(search_bar_query(app).case_sensitive);
    EXPECT_EQ(ui.probe().find("find-in-files/case")->text, "1");
}

// The results panel's header in a window too narrow for it, running and done, with a long
// folder: no part is drawn under Search again and the close box, or cut at the edge; a part that
// does not fit begins the next row.
TEST(FindInFilesPanel, TheHeaderWrapsInsteadOfRunningUnderItsButtons) {
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done ? "done" : "running");
        App app([] {});
        test::HeadlessUi ui(560, 400);
        FilesPanel& panel = app.windows.find<FilesPanel>();
        panel.run().emplace();
        panel.run()->query.pattern = "ERROR";
        panel.run()->folder = "/srv/logs/a-rather-long-folder-name/of-the-service/2026-12";
        {
            FindInFilesResults& r = panel.run()->results->results;
            r.files = {"/srv/logs/a.log"};
            r.hits = {{0, "an ERROR here", 1, 3, 8, 3, 8}};
            r.files_done = r.files_total = 3;
            r.binary_skipped = 1;
            r.done = done;
            if (done) r.elapsed = std::chrono::milliseconds(50);
        }
        panel.dock(PanelPlace{.side = PanelSide::Bottom, .free = {0, 0, 560, 400}, .resizable = true});
        for (int i = 0; i < 3; ++i) ui.frame([&] { test::draw_window(panel, app); });
        const ProbeItem* again = ui.probe().find("files/again");
        const ProbeItem* close = ui.probe().find("files/close");
        const ProbeItem* count = ui.probe().find("files/count");
        ASSERT_TRUE(again && close && count);
        EXPECT_LE(close->x1, close->clip_x1 + 0.5f) << "the close box is inside the panel";
        EXPECT_LE(count->x1, again->x0) << "the count ends before Search again";
        for (const char* id : {"files/took", "files/progress", "files/cancel"}) {
            const ProbeItem* item = ui.probe().find(id);
            if (!item) continue;
            SCOPED_TRACE(id);
            EXPECT_LE(item->x1, item->clip_x1 + 0.5f) << "inside the panel";
            const bool below = item->y0 >= again->y1 - 0.5f;
            EXPECT_TRUE(below || item->x1 <= again->x0) << "beside or below the buttons, never under them";
        }
        EXPECT_EQ(ui.probe().find("files/took") != nullptr, done);
        EXPECT_EQ(ui.probe().find("files/progress") != nullptr, !done);
        panel.run().reset();
    }
}

}  // namespace
}  // namespace quorvel
