// Find in files over a scratch folder: the files and line numbers of the hits against GNU grep,
// the name patterns, binary files, a tab's unsaved text searched instead of its file, the hit
// cap, the shown text of a hit, and the refusals of a start.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "../frame/frame_test_documents.h"
#include "app/filter/find_in_files.h"
#include "support/app_drain.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, so a test can name a nested path at once. The stream is a
// temporary that closes at the end of its statement, so the bytes are in the file before the
// caller starts a search.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Calls the job directly instead of through the app, so the results are complete when the call
// returns and need no wait. A run that was not stopped must have counted its progress up to the
// total number of files.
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
    // A hit holds an index into the result's file list, not a path. The root is cut off by text
    // alone, which gives for example "sub0/f0.log:4".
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
    // The pattern is "*.log", so this file is found only if the case of names does not count.
    write(root / "APP.LOG", "a timeout\n");
    write(root / "app.log.1", "timeout not searched: the pattern covers the whole name\n");
    write(root / ".hidden" / "x.log", "timeout in a dot-folder\n");
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 7 letters, 3 zeros and 2 control bytes make 12.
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
    // The expected list is in byte order, where "f0.log:10" comes before "f0.log:4", while hits of
    // one file come by line number. Both sides need the same order to be compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "grep exit " << grep.exit_code;
    EXPECT_EQ(places(r, root).front(), "APP.LOG:1") << "walk order, capital letters first";

    // The cap ends the run after the current file.
    request.hit_cap = 5;
    const FindInFilesResults capped = run_job(request);
    // APP.LOG gives one hit and each numbered file at least seven, so the second file already
    // passes the cap of 5. The surplus hits of that file are not kept.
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
    // The path is the one the folder walk meets, and the snapshot stands in for its bytes. The
    // word is only in the tab, so a hit proves which text was read.
    request.open_files.push_back({scratch.path() / "a.txt", doc->tree.snapshot()});
    const FindInFilesResults r = run_job(request);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].line, 2u);
    // The offset counts from the start of the text: 9 bytes of the first line with its break, then
    // 6 before the word.
    EXPECT_EQ(r.hits[0].start, 15u);
    EXPECT_EQ(r.hits[0].text, "now a needle");
}

TEST(FindInFilesHitText, CutsLongLinesAndShowsControlsAsDots) {
    const std::string long_line = std::string(500, 'a') + "MATCH" + std::string(500, 'b') + "\n";
    auto doc = text_document(1, long_line);
    const FindInFilesHit hit = hit_text(doc->tree, 500, 505);
    // 160 bytes stay on each side of the match. The leading mark takes 3 bytes, so the match lies
    // at 163 to 168 in the shown text, which the next check reads back.
    EXPECT_EQ(hit.text, "\xE2\x80\xA6" + std::string(160, 'a') + "MATCH" + std::string(160, 'b') + "\xE2\x80\xA6");
    EXPECT_EQ(hit.text.substr(hit.text_start, hit.text_end - hit.text_start), "MATCH");

    auto crlf = text_document(2, "x\tis\x01 here\r\nnext\r\n");
    // Bytes 6 to 10 are "here". The tab becomes a space and the control byte a middle dot.
    EXPECT_EQ(hit_text(crlf->tree, 6, 10).text, "x is\xC2\xB7 here") << "no mark for the CR LF";
}

TEST(FindInFilesStart, RefusesAnEmptyPatternABadOneAndAMissingFolder) {
    App app([] {});
    std::optional<FindInFilesRun> run;
    EXPECT_FALSE(start_find_in_files(app, {{"", false, true, false, false}, "/tmp", "", true}, run));
    // An empty pattern is refused silently, unlike the two refusals after it.
    EXPECT_FALSE(app.error_text);
    EXPECT_FALSE(start_find_in_files(app, {{"(", true, true, false, false}, "/tmp", "", true}, run));
    EXPECT_TRUE(app.error_text);
    app.error_text.reset();
    EXPECT_FALSE(start_find_in_files(app, {{"x", false, true, false, false}, " /no/such/folder ", "", true}, run));
    // The message quotes the folder as it was typed, spaces included.
    EXPECT_EQ(app.error_text, "\xE2\x80\x9C /no/such/folder \xE2\x80\x9D is not a folder.");
    EXPECT_FALSE(run);

    test::ScratchDir scratch("fif-start");
    write(scratch.path() / "a.log", "find me\n");
    // Spaces around an existing folder do not stop the start.
    ASSERT_TRUE(start_find_in_files(app, {{"find", false, true, false, false}, "  " + scratch.path().string() + " ", "*.log", true}, run));
    // Taken before the second start, which puts another run in `run`; the last check still reads
    // the first run's hits through it.
    const auto results = run->results;
    ASSERT_TRUE(drain_until(app, [&] {
        std::lock_guard lock(results->mutex);
        return results->results.done;
    }));
    const CancelFlag first = run->cancel;
    ASSERT_TRUE(start_find_in_files(app, {{"me", false, true, false, false}, scratch.path().string(), "", true}, run));
    EXPECT_TRUE(first.is_set()) << "a new run cancels the old one";
    EXPECT_EQ(results->results.hits.size(), 1u);
}

}  // namespace
}  // namespace quorvel
