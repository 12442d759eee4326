// Fallback font loading: which characters are queued, how the worker runs, the folder scan,
// the candidate tables and the limit on folder scans. The worker runs in place, over a font
// folder made for the test, with fontconfig's answers switched off so only that folder counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>

#include "view/fonts/fallback_fonts.h"
#include "support/scratch_dir.h"
#include "utf8.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Drives the fallback font loader from a text request to the fonts it adds to a list. A request
// queues characters the caller's font lacks and starts a worker, which looks for a font for each
// and either adds it or counts the character as having none. Harness replaces the thread start so
// that a test decides when the worker runs, while one test uses a real thread. The fonts_changed()
// flag outlives a single test, so the tests that load fonts clear it. Tests that need real glyphs
// are skipped where DejaVu Sans is missing.
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The caller's font has Latin and nothing from Hebrew on.
bool latin_only(char32_t c) { return c < 0x0590; }

// The hooks given to the loader capture this, so a Harness must stay where it was built and must
// not be copied or moved.
struct Harness {
    test::ScratchDir dir{"fallback"};
    FallbackFontList list;
    int starts = 0;
    int repaints = 0;
    bool run_at_once = true;
    std::function<void()> parked;  // a started worker not run yet
    std::shared_ptr<FallbackFontLoader> loader;

    Harness() {
        fs::create_directories(dir / "Fonts");
        FallbackLoaderOptions o;
        o.dirs = FontDirSettings{dir.path(), std::nullopt, false};  // dir/Fonts is the one folder
        o.fontconfig_query = false;
        o.repaint = [this] { ++repaints; };
        // With run_at_once the body runs inside request(), so its results can be checked as soon
        // as that returns. Otherwise it is parked, which holds the loader in its running state
        // until the test calls it.
        o.start_worker = [this](std::function<void()> body) {
            ++starts;
            if (run_at_once) body();
            else parked = std::move(body);
        };
        loader = std::make_shared<FallbackFontLoader>(list, std::move(o));
    }
    void request(std::string_view text) { loader->request(text, latin_only); }
};

TEST(FallbackFontsTest, OnlyNewMissingCharactersAreQueuedAndOneWorkerRuns) {
    Harness h;
    h.run_at_once = false;
    h.request("plain ASCII text that is long enough to be scanned sixty-four bytes at a time....");
    h.request("short");
    EXPECT_EQ(h.loader->requested_count(), 0u);
    EXPECT_EQ(h.starts, 0);
    h.request("caf\xC3\xA9");  // é: the caller's font has it
    EXPECT_EQ(h.loader->requested_count(), 0u);

    // Private-use characters, which no installed font has.
    auto text = [](std::initializer_list<char32_t> cs) {
        std::string out;
        for (char32_t c : cs) utf8::append(out, c);
        return out;
    };
    // Nine characters, but only four count: the space is in the caller's font and the second half
    // repeats the first.
    const std::string word = text({0xF0001, 0xF0002, 0xF0003, 0xF0004, U' ', 0xF0001, 0xF0002, 0xF0003, 0xF0004});
    h.request(word);  // the same word twice
    EXPECT_EQ(h.loader->requested_count(), 4u) << "each distinct character once";
    EXPECT_EQ(h.starts, 1);
    EXPECT_TRUE(h.loader->worker_running());
    h.request(text({0xF0001, 0xF0005}));  // one known, one new, while the worker runs
    EXPECT_EQ(h.loader->requested_count(), 5u);
    EXPECT_EQ(h.starts, 1) << "no second worker";
    // Calling an empty std::function would throw, so the test stops here if no worker was parked.
    ASSERT_TRUE(h.parked);
    h.parked();
    EXPECT_FALSE(h.loader->worker_running());
    // Includes the fifth character, which was queued after the worker had been started: the run
    // takes what is in the queue when it gets there.
    EXPECT_EQ(h.loader->no_font_count(), 5u);
    h.request(word);
    EXPECT_EQ(h.starts, 1) << "characters searched once are not queued again";
}

TEST(FallbackFontsTest, TheWorkerLoadsTheFirstFontThatHasACharacter) {
    if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    Harness h;
    fs::copy_file(kDejaVuSans, h.dir / "Fonts" / "DejaVuSans.ttf");
    // A file that cannot be read as a font must be passed over without ending the search or
    // gaining a list entry.
    h.dir.write("Fonts/Broken.ttf", "not a font");
    // Cleared first, so that a true seen below comes from this request.
    fonts_changed().store(false);
    // Hebrew, then a character no font has.
    h.request("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF4\x8F\xBF\xBD");
    // The four Hebrew letters share one font file, so they add one entry and cause one repaint,
    // not four.
    ASSERT_EQ(h.list.size(), 1u);
    EXPECT_EQ(h.list.entries()[0].path, h.dir / "Fonts" / "DejaVuSans.ttf");
    EXPECT_EQ(h.loader->no_font_count(), 1u);
    EXPECT_TRUE(fonts_changed().load());
    EXPECT_EQ(h.repaints, 1);
    EXPECT_EQ(h.loader->folder_scans(), 1u) << "one scan per worker run";

    // A character the loaded font has costs no new entry and no repaint.
    fonts_changed().store(false);
    h.request("\xD7\x90");
    EXPECT_EQ(h.list.size(), 1u);
    EXPECT_FALSE(fonts_changed().load());
    EXPECT_EQ(h.repaints, 1);
    fonts_changed().store(false);
}

// The worker on its own named thread: the request returns at once and the font arrives.
TEST(FallbackFontsTest, WorkerThreadDeliversTheFontAndStops) {
    if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    test::ScratchDir dir("fallback-thread");
    fs::create_directories(dir / "Fonts");
    fs::copy_file(kDejaVuSans, dir / "Fonts" / "DejaVuSans.ttf");
    FallbackFontList list;
    // Atomic because the worker's thread raises it while the test's thread reads it.
    std::atomic<int> repaints{0};
    FallbackLoaderOptions o;
    o.dirs = FontDirSettings{dir.path(), std::nullopt, false};
    o.fontconfig_query = false;
    o.repaint = [&repaints] { ++repaints; };
    // No start_worker is set here, so the loader uses its own thread.
    auto loader = std::make_shared<FallbackFontLoader>(list, std::move(o));
    loader->request("\xD7\x90\xD7\x91", latin_only);
    // Waits for both the repaint and the end of the worker, so the list is read below only once
    // nothing is adding to it.
    test::wait_until([&] { return !loader->worker_running() && repaints.load() != 0; }, std::chrono::seconds(10));
    EXPECT_FALSE(loader->worker_running());
    EXPECT_EQ(repaints.load(), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.any_has_char(U'\u05D1'));
    fonts_changed().store(false);
}

// The folder holds no fonts, so each character fails. All 201 are handled in one run with one
// scan; the next run finds the count already above 200 and leaves the folder alone.
TEST(FallbackFontsTest, FolderScanStopsAfterTwoHundredCharactersFoundNoFont) {
    Harness h;
    std::string many;
    for (char32_t c = 0xF0000; c < 0xF0000 + 201; ++c) utf8::append(many, c);
    h.request(many);
    EXPECT_EQ(h.loader->no_font_count(), 201u);
    EXPECT_EQ(h.loader->folder_scans(), 1u);
    h.request("\xF3\xB1\x80\x80");  // U+F1000
    EXPECT_EQ(h.loader->no_font_count(), 202u);
    EXPECT_EQ(h.loader->folder_scans(), 1u) << "past 200 only the tables are tried";
}

TEST(FallbackFontsTest, ScanKeepsUnstyledFontFiles) {
    test::ScratchDir dir("scan");
    fs::create_directories(dir / "sub" / "deeper");
    // The files are empty, so the scan can only go by name: styled names such as Bold and Black
    // are left out, and the ending is matched in either case.
    for (const char* f : {"NotoSansThai-Regular.ttf", "NotoSans-Bold.ttf", "Arial Black.ttf", "times.TTF", "readme.txt",
                          "sub/inner.otf", "sub/deeper/deepest.ttc"})
        dir.write(f, "");
    // Linked folders must not be entered. fs::relative resolves links, so following this one would
    // show up as a second "sub/inner.otf" at depth 1.
    fs::create_directory_symlink(dir / "sub", dir / "linked");
    auto names = [&](int depth) {
        std::vector<fs::path> found;
        scan_fallback_fonts(dir.path(), depth, found);
        std::vector<std::string> out;
        for (const fs::path& p : found) out.push_back(fs::relative(p, dir.path()).string());
        // Folder iteration has no fixed order, so the names are sorted before comparing.
        std::sort(out.begin(), out.end());
        return out;
    };
    // Depth is how many levels of subfolders are entered: 0 reads the folder alone, 1 adds sub,
    // and 2 adds sub/deeper with the fourth file.
    EXPECT_EQ(names(0), (std::vector<std::string>{"NotoSansThai-Regular.ttf", "times.TTF"}));
    EXPECT_EQ(names(1), (std::vector<std::string>{"NotoSansThai-Regular.ttf", "sub/inner.otf", "times.TTF"}));
    EXPECT_EQ(names(2).size(), 4u);
    std::vector<fs::path> none;
    // A missing folder yields no files and must not throw.
    scan_fallback_fonts(dir / "absent", 3, none);
    EXPECT_TRUE(none.empty());
}

TEST(FallbackFontsTest, CandidateTablesInTheirOrder) {
    const FontDirSettings windows{fs::path("/win"), std::nullopt, false};
    const auto plain = table_candidates(false, windows);
    // Passing true asks for the kana order, where two Japanese fonts lead the table ahead of
    // segoeui.ttf, which leads the plain one.
    const auto kana = table_candidates(true, windows);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.front(), fs::path("/win/Fonts/segoeui.ttf"));
    // Gives the first place a path appears, or the table's size if it is not there.
    auto index_of = [](const std::vector<fs::path>& v, const fs::path& p) { return std::find(v.begin(), v.end(), p) - v.begin(); };
    EXPECT_LT(index_of(plain, "/win/Fonts/msyh.ttc"), index_of(plain, "/win/Fonts/YuGothR.ttc"));
    EXPECT_EQ(kana[0], fs::path("/win/Fonts/YuGothR.ttc"));
    EXPECT_EQ(kana[1], fs::path("/win/Fonts/msgothic.ttc"));
    EXPECT_LT(index_of(kana, "/win/Fonts/msgothic.ttc"), index_of(kana, "/win/Fonts/segoeui.ttf"));
    EXPECT_EQ(kana.size(), plain.size() + 3);
    // Without WINDIR (and no fontconfig) only the absolute names stay.
    const auto bare = table_candidates(true, FontDirSettings{std::nullopt, std::nullopt, false});
    EXPECT_EQ(bare.size(), 7u);
    for (const fs::path& p : bare) EXPECT_TRUE(p.is_absolute()) << p;
    // One character from each range: hiragana, katakana, the small katakana extensions and the
    // halfwidth forms. A Han character and the ideographic space must not count, though they often
    // stand beside kana.
    EXPECT_TRUE(is_kana(U'\u3042') && is_kana(U'\u30A2') && is_kana(U'\u31F0') && is_kana(U'\uFF71'));
    EXPECT_FALSE(is_kana(U'\u4E2D') || is_kana(U'\u3000'));
}

TEST(FallbackFontsTest, FontFileIsMappedOncePerRun) {
    if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    FontMapCache cache;
    EXPECT_TRUE(font_file_has_char(U'\u05D0', cache, kDejaVuSans));
    EXPECT_FALSE(font_file_has_char(U'\u4E2D', cache, kDejaVuSans));
    // The second question about the same path reuses the entry, even though its answer was no.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(font_file_has_char(U'a', cache, "/nonexistent/font.ttf"));
    // Must hold before at() below, which throws for a path without an entry. A file that fails to
    // open is kept as an empty entry.
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.at("/nonexistent/font.ttf").has_value()) << "marked unusable";
}

}  // namespace
}  // namespace quorvel
