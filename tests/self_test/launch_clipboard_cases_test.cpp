// The fixtures of the second-launch, clipboard and export cases give what those cases expect:
// the compressed copy unpacks to its text, md.log copies as the 84-byte Markdown block, and the
// lines between a dated start and an undated end of levels.log are the three of that day.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "app/logs/values/export_between.h"
#include "self_test/self_test_cases.h"
#include "app/find/textops/copy_as.h"
#include "support/scratch_dir.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string gunzip(const fs::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return {};
    std::string out;
    char buffer[4096];
    int n = 0;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
    gzclose(file);
    return out;
}

TEST(LaunchClipboardFixtures, TheFilesHoldTheTextsTheCasesCheck) {
    const test::ScratchDir dir("launch-fixtures");
    ASSERT_EQ(write_launch_clipboard_fixtures(dir.path()), std::nullopt);
    EXPECT_EQ(read_file(dir / "inst.txt"), "handed over\nby a second launch\n");
    const std::string md = read_file(dir / "md.log");
    EXPECT_EQ(md.size(), 64u);
    EXPECT_EQ(markdown_fenced_block(md, Language{LanguageTag::Log}, "md.log:1"),
              "md.log:1\n```log\n2024-05-01 10:00:00 INFO start\n2024-05-01 10:00:01 ERROR <boom>\n```\n");
    const std::string packed = read_file(dir / "packed.log.gz");
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F) << "a gzip stream";
    EXPECT_EQ(gunzip(dir / "packed.log.gz"), "packed line one\npacked line two\n");
    // Written again over an earlier copy (a second run in the same folder).
    ASSERT_EQ(write_launch_clipboard_fixtures(dir.path()), std::nullopt);
    EXPECT_EQ(gunzip(dir / "packed.log.gz"), "packed line one\npacked line two\n");
}

TEST(LaunchClipboardFixtures, AnEndTimeWithoutADateEndsTheExportOnTheLinesDay) {
    const test::ScratchDir dir("launch-export");
    PieceTree text;
    text.replace(0, 0,
                 "2024-05-01 10:00:00 INFO start\n2024-05-01 10:00:01 DEBUG cfg loaded\n2024-05-01 10:00:02 WARN slow disk\n"
                 "2024-05-01 10:00:03 ERROR db timeout\n2024-05-01 10:00:04 INFO no error here\n"
                 "2024-05-01 10:00:05 [error] nginx style\n");
    const auto from = scan_timestamp_in_text("2024-05-01 10:00:01");
    const auto to = end_on_start_day(from, scan_timestamp_in_text("10:00:03"));
    const fs::path target = dir / "levels-between.log";
    (void)export_between_times(text, from, to, target, nullptr, CancelFlag{});
    EXPECT_EQ(read_file(target),
              "2024-05-01 10:00:01 DEBUG cfg loaded\n2024-05-01 10:00:02 WARN slow disk\n2024-05-01 10:00:03 ERROR db timeout\n");
}

}  // namespace
}  // namespace quorvel
