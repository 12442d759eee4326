// The fixture files of the first-start, follow, archive, low-space and properties cases, read
// back with the program's own readers, and the cases' own judgements over App states set up by
// hand (the states the live window reaches only in a failing run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app.h"
#include "app/document/document.h"
#include "app/side/properties/properties_job.h"
#include "app/side/properties/properties_window.h"
#include "self_test/self_test_cases.h"
#include "app/tabs/archive_window.h"
#include "decompress/reader.h"
#include "decompress/zip.h"
#include "settings.h"
#include "stats.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string unpack(const fs::path& path, Compression compression) {
    auto reader = open_decompressing_reader(path, compression, CancelFlag(), ProgressPair::new_pair(0));
    EXPECT_TRUE(reader.has_value()) << path;
    if (!reader) return {};
    std::string out;
    std::uint8_t buffer[4096];
    for (;;) {
        auto n = (*reader)->read(buffer);
        EXPECT_TRUE(n.has_value()) << path << ": " << (n ? "" : n.error().message);
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), *n);
    }
    return out;
}

struct Member {
    std::string name;
    std::string bytes;
};

std::vector<Member> zip_members(const fs::path& path) {
    auto archive = ZipArchive::open(path);
    EXPECT_TRUE(archive.has_value()) << path << ": " << (archive ? "" : archive.error());
    std::vector<Member> members;
    if (!archive) return members;
    for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
        auto entry = archive->entry(i);
        EXPECT_TRUE(entry.has_value());
        if (!entry) continue;
        Member m{entry->name, {}};
        const IoStatus read = archive->read_entry(*entry, [&](std::string_view b) {
            m.bytes += b;
            return true;
        }, CancelFlag());
        EXPECT_TRUE(read.has_value()) << entry->name;
        members.push_back(std::move(m));
    }
    return members;
}

class FirstStartFixturesTest : public ::testing::Test {
protected:
    test::ScratchDir dir{"first-start-fixtures"};
};

TEST_F(FirstStartFixturesTest, PlainFilesHoldWhatTheChecksRelyOn) {
    ASSERT_EQ(write_first_start_fixtures(dir.path()), std::nullopt);
    const std::string settings = read_file(dir / "settings.py");
    EXPECT_EQ(settings.size(), 632u);
    EXPECT_EQ(settings.find("import os"), 48u);
    EXPECT_EQ(settings.substr(47, 11), "\nimport os\n");
    // The copytruncate case writes 16 bytes over it: the file must shrink to count as rotated.
    EXPECT_GT(fs::file_size(dir / "rot.log"), std::string("fresh 1\nfresh 2\n").size());
    EXPECT_EQ(read_file(dir / "space-save.txt"), "save me\n");

    const std::string props = read_file(dir / "props.txt");
    EXPECT_EQ(props, "one\r\ntwo\nthe longest line\nend");
    StatsScanner scanner = Stats::new_scanner(Encoding{}, props.size());
    Stats::scan_chunk(scanner, 0, props, EncodingKind::Utf8);
    const Stats s = Stats::finish(scanner, props.size());
    EXPECT_EQ(s.lines, 4u);
    EXPECT_EQ(s.lf, 2u);
    EXPECT_EQ(s.crlf, 1u);
    EXPECT_EQ(s.longest.length, 16u);
    EXPECT_EQ(s.longest.line, 2u);
    EXPECT_FALSE(s.final_break);
}

TEST_F(FirstStartFixturesTest, ArchivesAndCompressedFilesUnpackToTheirTexts) {
    ASSERT_EQ(write_first_start_fixtures(dir.path()), std::nullopt);
    const std::vector<Member> bundle = zip_members(dir / "bundle.zip");
    ASSERT_EQ(bundle.size(), 3u);
    EXPECT_EQ(bundle[0].name, "logs/app.log");
    EXPECT_EQ(bundle[1].name, "logs/old/app.log.gz");
    EXPECT_EQ(bundle[2].name, "readme.txt");
    const fs::path nested = dir.write("nested.gz", bundle[1].bytes);
    EXPECT_EQ(unpack(nested, Compression::Gzip), "packed line\n");

    const std::vector<Member> single = zip_members(dir / "single.zip");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].name, "only.log");
    EXPECT_EQ(single[0].bytes, "only\n");

    EXPECT_EQ(unpack(dir / "small.log.xz", Compression::Xz), "from xz\n");
    std::string room;
    for (int i = 0; i < 30'000; ++i) room += "needs room\n";
    const std::string unpacked = unpack(dir / "space.log.gz", Compression::Gzip);
    EXPECT_EQ(unpacked.size(), 330'000u);
    EXPECT_TRUE(unpacked == room);
}

TEST_F(FirstStartFixturesTest, ASecondRunRewritesEveryFile) {
    ASSERT_EQ(write_first_start_fixtures(dir.path()), std::nullopt);
    // A run leaves the follow cases' rewrites and rotated copy behind.
    dir.write("rot.log", "new file line\n");
    dir.write("space-save.txt", "xsave me\n");
    ASSERT_EQ(write_first_start_fixtures(dir.path()), std::nullopt);
    EXPECT_EQ(read_file(dir / "space-save.txt"), "save me\n");
    EXPECT_GT(fs::file_size(dir / "rot.log"), 16u);
    EXPECT_EQ(unpack(dir / "small.log.xz", Compression::Xz), "from xz\n");
    EXPECT_FALSE(fs::exists(dir / "bundle-member.gz")) << "the helper file goes";
}

// The cases' bodies called one at a time over App states made by hand.
class FirstStartCasesTest : public ::testing::Test {
protected:
    FirstStartCasesTest() {
        for (Step& s : first_start_cases()) steps.push_back(std::move(s));
        for (Step& s : editing_follow_archive_cases()) steps.push_back(std::move(s));
        test.fixture_dir = dir.path();
        test.step_started = test.phase_clock = SelfTest::Clock::now();
    }
    ~FirstStartCasesTest() override { install_engine_settings(saved_settings); }

    StepResult call(std::string_view name_start) {
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name.starts_with(name_start); });
        EXPECT_NE(step, steps.end()) << name_start;
        if (step == steps.end()) return StepResult::fail("no such step");
        ++test.calls;
        StepResult result = StepResult::wait();
        step->body(result, app, test);
        return result;
    }
    // A later call of the step, as if `seconds` had passed since it began.
    void later(std::uint64_t phase, double seconds) {
        test.calls = std::max<std::uint32_t>(test.calls, 1);
        test.phase = phase;
        test.step_started = SelfTest::Clock::now() - std::chrono::milliseconds(std::int64_t(seconds * 1000));
    }
    Document& open(const fs::path& file) {
        app.open_path(file);
        Document& doc = *app.active_document();
        EXPECT_TRUE(drain_until(app, [&] { return doc.ready(); })) << doc.load_state.text;
        doc.watch_cancel.set();
        return doc;
    }

    test::ScratchDir dir{"first-start-cases"};
    App app{RepaintNotifier{}};
    SelfTest test;
    std::vector<Step> steps;
    EngineSettings saved_settings = engine_settings();
};

TEST_F(FirstStartCasesTest, TheFirstStartPageNeedsTheLoneEmptyTab) {
    app.new_untitled_tab();
    app.new_untitled_tab();
    EXPECT_EQ(call("first start"), StepResult::fail("not shown on the empty start"));
    EXPECT_TRUE(test.input_queue.empty());
}

TEST_F(FirstStartCasesTest, FollowingAMappedFileFailsNamingItsBacking) {
    open(dir.write("rot.log", "one\ntwo\n"));
    later(1, 4);
    EXPECT_EQ(call("follow reads"), StepResult::wait()) << "5 s are not over";
    later(1, 6);
    EXPECT_EQ(call("follow reads"), StepResult::fail("backing mmap"));
}

TEST_F(FirstStartCasesTest, TheCopytruncateCaseJudgesOnlyOnceARotationWasCounted) {
    Document& doc = open(dir.write("rot.log", "fresh 1\nfresh 2\n"));
    doc.follow = true;
    later(0, 1);
    EXPECT_EQ(call("follow: a log truncated"), StepResult::wait()) << "text as expected, but no rotation yet";
    later(0, 9);
    EXPECT_EQ(call("follow: a log truncated"), StepResult::fail("rotations 0, text \"fresh 1\\nfresh 2\\n\""));
    doc.rotations = 1;
    doc.set_caret(0);
    EXPECT_EQ(call("follow: a log truncated"), StepResult::fail("caret 0 of 16, banner false"));
}

TEST_F(FirstStartCasesTest, TheRenameCaseWithoutTheCopytruncateBeforeItCountsOneRotation) {
    Document& doc = open(dir.write("rot.log", "new file line\n"));
    doc.follow = true;
    doc.rotations = 1;
    const fs::path earlier = dir / "rot.log.1";
    doc.notice = DocNotice{DocNotice::Kind::Rotated, {}, false, false, earlier};
    later(0, 1);
    EXPECT_EQ(call("follow: a log renamed"),
              StepResult::fail("rotated to Some(\"" + earlier.string() + "\"), rotations 1"));
    EXPECT_FALSE(doc.follow) << "the tab stops following once the new text was seen";
}

TEST_F(FirstStartCasesTest, APickerThatNeverListsThreeEntriesFailsWithItsCount) {
    later(0, 1);
    EXPECT_EQ(call("an archive lists"), StepResult::wait());
    later(0, 9);
    EXPECT_EQ(call("an archive lists"), StepResult::fail("picker None"));
    ArchiveWindow picker;
    picker.archive = dir / "two.zip";
    picker.members = {ArchiveMember{"a.log", 1, std::nullopt}, ArchiveMember{"b.log", 1, std::nullopt}};
    app.windows.find<ArchiveChooser>().open(picker);
    EXPECT_EQ(call("an archive lists"), StepResult::fail("picker Some(2)"));
}

TEST_F(FirstStartCasesTest, TheDigestMustBeTheLowerCaseOneOfTheFileOnDisk) {
    Document& doc = open(dir.write("props.txt", "one\r\ntwo\nthe longest line\nend"));
    const std::optional<std::string> lower = sha256_of_document(doc.tree, CancelFlag(), nullptr);
    ASSERT_TRUE(lower.has_value());
    std::string upper = *lower;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, *lower);
    Stats stats;
    stats.lines = 4, stats.lf = 2, stats.crlf = 1, stats.longest = {16, 2, 9}, stats.done = true;
    struct Row {
        std::optional<std::string> shown;
        StepResult expected;
    };
    const Row rows[] = {
        {std::nullopt, StepResult::wait()},
        {upper, StepResult::fail(upper + " != " + *lower)},
        {*lower, StepResult::pass()},
    };
    for (const Row& r : rows) {
        PropertiesJob job;
        job.document_id = doc.id();
        job.state.set(PropertiesState{stats, r.shown, std::nullopt, false, false});
        app.windows.find<PropertiesWindow>().job() = std::move(job);
        later(3, 1);
        EXPECT_EQ(call("File"), r.expected) << r.shown.value_or("no digest");
        EXPECT_EQ(app.windows.find<PropertiesWindow>().job().has_value(), !r.shown) << "closed before the last check";
    }
}

TEST_F(FirstStartCasesTest, LowSpaceCasesGiveTheRealFreeSpaceBackWhenTheyFail) {
    for (const char* name : {"low free space: unpacking", "low free space: saving"}) {
        test.calls = 0;
        test.phase = 0;
        test.step_started = SelfTest::Clock::now();
        app.tabs.clear();
        EXPECT_EQ(call(name), StepResult::wait()) << name;
        if (std::string_view(name).ends_with("saving")) {
            // Its first call only opens the file; the space goes once the text is shown.
            EXPECT_FALSE(engine_settings().fake_free.has_value()) << name;
            continue;
        }
        ASSERT_TRUE(engine_settings().fake_free.has_value()) << name << ": set while the case waits";
        EXPECT_EQ(engine_settings().fake_free->bytes, 1000u);
        app.tabs.clear();  // nothing asks: the open never happened
        later(0, 9);
        EXPECT_EQ(call(name), StepResult::fail("no low-space question")) << name;
        EXPECT_FALSE(engine_settings().fake_free.has_value()) << name;
    }
}

}  // namespace
}  // namespace quorvel
