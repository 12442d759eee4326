// The fixture files of the sample-log, crash-journal and text-operation cases (exact bytes; the
// two large files written whole and again only when missing or no longer what they should be),
// and the cases' bodies against an App without a window where the outcome hangs on App state:
// an old sample log, journal files that vanish too early or go as they should, and the failure
// texts the cases give when a feature goes wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/frame/frame_test_documents.h"
#include "app/app.h"
#include "app/side/sample_log_job.h"
#include "app/recovery/recovery_window.h"
#include "self_test/self_test_cases.h"
#include "recovery/journal.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"
#include "textops.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lets a test see whether a file was replaced: a new file moved over the old one brings another
// inode. 0 stands for a failed stat.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The body of the step whose name begins with `prefix`, from the group's steps.
StepBody body_of(std::string_view prefix) {
    std::vector<Step> steps = crash_journal_text_cases();
    for (Step& s : sample_log_case()) steps.push_back(std::move(s));
    for (Step& s : steps) {
        if (s.name.starts_with(prefix)) return s.body;
    }
    ADD_FAILURE() << "no step " << prefix;
    // A body that fails keeps the caller running after the failure above, where an empty one could
    // not be called.
    return [](StepResult& r, App&, SelfTest&) { r = StepResult::fail("missing"); };
}

SelfTest context_in(const fs::path& dir) {
    SelfTest test;
    test.fixture_dir = dir;
    // Step and phase start at the same moment, so no time limit has begun to run out; a test that
    // needs one passed moves step_started back.
    test.step_started = test.phase_clock = SelfTest::Clock::now();
    return test;
}

// One more call of the body, as the runner makes it.
StepResult call(const StepBody& body, App& app, SelfTest& test) {
    // Counted before the body runs, so the first call sees 1. A test that sets calls to 1
    // beforehand makes its body see 2 and skip what belongs to the first call.
    ++test.calls;
    StepResult result;
    body(result, app, test);
    return result;
}

TEST(TextOpFixtures, SmallFilesHoldTheirExactBytes) {
    test::ScratchDir dir("text-op-fixtures");
    ASSERT_EQ(write_text_op_fixtures(dir.path()), std::nullopt);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"journal.txt", "first line\nsecond line\n"},
        {"drop.log", "10:00 INFO a\n10:01 DEBUG b\n10:02 DEBUG c\n10:03 INFO d\n10:04 WARN e\n10:05 DEBUG f\n"},
        {"cols.txt", "aaaa\nbbbb\ncccc\ndddd\n"},
        {"dups.txt", "apple\npear\napple\nfig\napple\npear\n"},
    };
    for (const auto& f : files) EXPECT_EQ(read_all(dir / f.name), f.bytes) << f.name;
    EXPECT_EQ(read_all(dir / "journal.txt").size(), 23u);
    // Three INFO and WARN lines of 13 bytes and three DEBUG lines of 14 make 39 + 42 = 81.
    EXPECT_EQ(read_all(dir / "drop.log").size(), 81u);

    const std::string codec = read_all(dir / "codec.txt");
    ASSERT_EQ(codec.size(), 110u);
    ASSERT_TRUE(codec.starts_with("data: aGVsbG8gd29ybGQ=\njwt ")) << codec;
    ASSERT_TRUE(codec.ends_with(" end\nbin AAEC\n")) << codec;
    // The token starts after the 23 bytes of the data line and the 4 of "jwt ", and 14 bytes
    // follow it: " end" with its line break is 5 and "bin AAEC" with its own is 9. 110 - 27 - 14
    // leaves 69.
    const std::string token = codec.substr(27, codec.size() - 27 - 14);
    EXPECT_EQ(token.size(), 69u) << token;
    const std::optional<std::string> decoded = decode_jwt(token);
    ASSERT_TRUE(decoded) << token;
    EXPECT_NE(decoded->find("\"alg\": \""), std::string::npos) << *decoded;
    EXPECT_NE(decoded->find("\"sub\": \""), std::string::npos) << *decoded;
    EXPECT_NE(decoded->find("\"name\": \""), std::string::npos) << *decoded;
    // These comparisons rest on the finds above: npos is the largest value and would make a
    // missing name look as if it came last.
    EXPECT_LT(decoded->find("header:"), decoded->find("\"alg\"")) << "the algorithm is in the header";
    EXPECT_GT(decoded->find("\"name\""), decoded->find("payload:")) << "the name is in the payload";
}

TEST(TextOpFixtures, LargeFilesAreWrittenWholeAndAgainOnlyWhenNotWhatTheyShouldBe) {
    test::ScratchDir dir("text-op-large");
    ASSERT_EQ(write_text_op_fixtures(dir.path()), std::nullopt);
    const fs::path big = dir / "big-case.txt";
    const fs::path sort = dir / "sort-big.txt";

    std::string expected_big;
    for (int i = 0; i < 9'000'000; ++i) expected_big += "abc def\n";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would put both strings of 72,000,000 bytes
    // into its message on a mismatch.
    EXPECT_TRUE(read_all(big) == expected_big) << "\"abc def\\n\" 9,000,000 times";
    // clear() keeps the memory; the request to shrink lets the 72 MB go before 69 MB more are
    // built.
    expected_big.clear();
    expected_big.shrink_to_fit();

    std::string block;
    // 7,919 shares no factor with 10,000, so i * 7,919 mod 10,000 takes each value from 0 to 9,999
    // once: k0000, k7919, k5838 and so on. The largest product, 79,182,081, fits an int. A block
    // is 10,000 lines of 6 bytes, and 1,150 blocks make 69,000,000.
    for (int i = 0; i < 10'000; ++i) block += fmt::format("k{:04}\n", (i * 7'919) % 10'000);
    std::string expected_sort;
    for (int i = 0; i < 1'150; ++i) expected_sort += block;
    ASSERT_EQ(expected_sort.size(), 69'000'000u);
    EXPECT_TRUE(read_all(sort) == expected_sort) << "1,150 blocks of the same permutation";
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < block.size(); at += 6) lines.push_back(block.substr(at, 6));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end()) << "every line of a block once";
    EXPECT_EQ(lines.front(), "k0000\n");
    EXPECT_EQ(lines.back(), "k9999\n");

    const ino_t big_inode = inode_of(big), sort_inode = inode_of(sort);
    ASSERT_EQ(write_text_op_fixtures(dir.path()), std::nullopt);
    EXPECT_EQ(inode_of(big), big_inode) << "a whole file is not written again";
    EXPECT_EQ(inode_of(sort), sort_inode);

    {  // what the upper-case case leaves: the same size, other bytes
        // Opened for input and output so the write replaces 8 bytes and leaves the rest; the size
        // stays 72,000,000, and a check of the size alone would miss the change.
        std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
        f.write("ABC DEF\n", 8);
    }
    fs::resize_file(sort, 60'000);  // what the remove-duplicates case leaves
    ASSERT_EQ(write_text_op_fixtures(dir.path()), std::nullopt);
    std::ifstream in(big, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    EXPECT_EQ(head, "abc def\nabc def\n");
    EXPECT_EQ(fs::file_size(big), 72'000'000u);
    EXPECT_TRUE(read_all(sort) == expected_sort);
    EXPECT_FALSE(fs::exists(dir / "big-case.txt.part"));
    EXPECT_FALSE(fs::exists(dir / "sort-big.txt.part"));
}

TEST(SampleLogCase, AnOldSampleLogIsRemovedSoTheJobWritesItAfresh) {
    test::ScratchDir dir("sample-log-case");
    std::string old;
    while (old.size() < 3'000'000) old += "old line\n";
    // Just over 3,000,000 bytes, more than the 2,097,152 the finished sample must reach, so the
    // case cannot go by size to tell an old file from a new one.
    dir.write("sample.log", old);
    App app([] {});
    SelfTest test = context_in(dir.path());
    const StepBody body = body_of("first start: the sample log");
    EXPECT_EQ(call(body, app, test), StepResult::wait());
    ASSERT_TRUE(sample_log(app).job) << "an old file as large as the sample is not taken for it";
    SampleLogJob& job = *sample_log(app).job;
    ASSERT_TRUE(drain_until(app, [&] { return job.result.get().finished; }));
    EXPECT_EQ(job.result.get().error, std::nullopt);
    const std::string written = read_all(dir / "sample.log");
    EXPECT_GE(written.size(), 2'097'152u);
    EXPECT_EQ(written.find("old line"), std::string::npos);
}

// A recovery folder in the fixture folder, journal.txt beside it, and the crashed journal case.
struct CrashedJournal {
    // Members are set up in this order: test, body and pieces come after the folder they may use,
    // and the folder is destroyed last, after the app that works in it.
    test::ScratchDir dir{"crashed-journal-case"};
    App app{[] {}};
    SelfTest test = context_in(dir.path());
    StepBody body = body_of("a journal a crashed Quorvel left");
    fs::path pieces = dir / "recovery" / "999999-7.pieces";

    // journal.txt must be there before the body is first called, since the offered journal builds
    // on the file's text.
    CrashedJournal() {
        dir.write("journal.txt", "first line\nsecond line\n");
        RecoveryOptions options;
        options.folder = dir / "recovery";
        app.init_recovery(options);
    }
    void upkeep() {
        app.apply_journal();
        (void)app.journal_upkeep(App::Clock::now());
    }
    // Drains until the restored text is in the active tab.
    bool restored() {
        return drain_until(
            app,
            [&] {
                const Document* doc = app.active_document();
                return doc && doc->ready() && text_of(*doc) == "NEW first line\nsecond line\n";
            },
            [&] { app.apply_journal(); });
    }
};

TEST(CrashedJournalCase, TheOfferedJournalIsPutBackAndGoesWithTheClosedTab) {
    CrashedJournal c;
    ASSERT_EQ(call(c.body, c.app, c.test), StepResult::wait()) << "offered and restored";
    EXPECT_TRUE(fs::exists(c.pieces));
    // The .add file holds the typed text and journal.txt the rest: "NEW " in front of "first line"
    // gives the text that restored() waits for.
    EXPECT_EQ(read_all(c.dir / "recovery" / "999999-7.add"), "NEW ");
    ASSERT_TRUE(c.restored());
    EXPECT_TRUE(c.app.active_document()->modified());
    // The second call sees the restored text, closes its tab and moves to phase 1; from there on
    // the case waits for the journal files to go.
    EXPECT_EQ(call(c.body, c.app, c.test), StepResult::wait());
    EXPECT_EQ(c.test.phase, 1u);
    ASSERT_EQ(c.app.tabs.size(), 1u);
    EXPECT_EQ(c.app.tabs[0]->tab_name(), "Untitled-1") << "the restored tab is closed without asking";
    StepResult result;
    // The assignment inside the condition keeps the last result, so the loop ends on a pass or a
    // failure alike and the check below tells which.
    ASSERT_TRUE(drain_until(c.app, [&] { return (result = call(c.body, c.app, c.test)) != StepResult::wait(); },
                            [&] { c.upkeep(); }));
    EXPECT_EQ(result, StepResult::pass());
    EXPECT_FALSE(fs::exists(c.pieces));
    EXPECT_FALSE(fs::exists(c.dir / "recovery" / "999999-7.add"));
}

TEST(CrashedJournalCase, JournalFilesGoneBeforeTheRestoredTextShowsFailTheCase) {
    CrashedJournal c;
    ASSERT_EQ(call(c.body, c.app, c.test), StepResult::wait());
    ASSERT_TRUE(c.restored());
    // Removed after the text is back but before the second call, the moment when the case expects
    // the old journal still to be on disk.
    fs::remove(c.pieces);
    EXPECT_EQ(call(c.body, c.app, c.test), StepResult::fail("the journal went before the document's own one"));
}

TEST(CrashedJournalCase, RunWithoutTheJournalCaseItSetsUpTheSameFolder) {
    test::ScratchDir dir("crashed-journal-alone");
    dir.write("journal.txt", "first line\nsecond line\n");
    App app([] {});
    SelfTest test = context_in(dir.path());
    // No init_recovery() came before, so the body itself has to set the recovery folder.
    EXPECT_EQ(call(body_of("a journal a crashed Quorvel left"), app, test), StepResult::wait());
    ASSERT_TRUE(recovery_state(app).recovery_dir);
    EXPECT_EQ(*recovery_state(app).recovery_dir, fs::absolute(dir / "recovery"));
    EXPECT_EQ(app.active_document()->tab_name(), "journal.txt") << "offered and restored";

    fs::remove(dir / "journal.txt");
    fs::remove(dir / "recovery" / "999999-7.pieces");
    App other([] {});
    SelfTest again = context_in(dir.path());
    EXPECT_EQ(call(body_of("a journal a crashed Quorvel left"), other, again), StepResult::fail("not offered: []"))
        << "without its file there is no journal to offer";
}

// The failure texts of cases whose awaited state is wrong, each from the stage it checks.
TEST(TextOpCases, EachCaseNamesWhatWentWrong) {
    test::ScratchDir dir("text-op-failures");
    // 10,000 different lines in falling order, 60,000 bytes in all: as large as a file cut down to
    // its distinct lines, but not in the order that a block of the fixture has.
    const std::string unsorted = [] {
        std::string s;
        for (int n = 9'999; n >= 0; --n) s += fmt::format("k{:04}\n", n);
        return s;
    }();
    dir.write("sort-big.txt", unsorted);
    struct Case {
        const char* step;
        std::uint64_t phase;
        std::chrono::seconds elapsed;  // since the step began
        std::function<void(App&, Document&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"filter DEBUG", 3, 9s, [](App&, Document& d) { d.replace_range(0, 0, "x", EditKind::Typing); },
         "undo did not bring the lines back"},
        {"a JWT and bytes", 0, 6s, [](App&, Document&) {}, "no JWT window"},
        {"Column editor: numbers", 0, 0s, [](App&, Document& d) { d.block.reset(); }, "no block to fill"},
        {"Remove duplicate lines on 69 MB", 2, 0s, [](App&, Document&) {}, "60000 bytes on disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        App app([] {});
        // Wrapping one side in string_view compares the characters; == on two const char pointers
        // would compare addresses.
        Document& doc = add_text_tab(app, c.step == std::string_view("Remove duplicate lines on 69 MB") ? unsorted
                                                                                                          : "aaaa\nbbbb\n");
        doc.view.first_paint = std::chrono::steady_clock::now();
        c.arrange(app, doc);
        SelfTest test = context_in(dir.path());
        test.calls = 1;  // past the first call, which opens the fixture
        test.phase = c.phase;
        // Moving the start back by 9 or 6 seconds stands in for the wait, so a time limit is
        // passed at once.
        test.step_started -= c.elapsed;
        EXPECT_EQ(call(body_of(c.step), app, test), StepResult::fail(c.message));
    }
}

}  // namespace
}  // namespace quorvel
