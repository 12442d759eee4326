// The values of the Split file and Export lines windows, and the export job against sed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../frame/frame_test_documents.h"
#include "app/textops/split_export.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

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
        const char* name;
    };
    const Case cases[] = {{10, 20, "a.txt"}, {10, 10, "one.txt"}, {490, 900, "end.txt.gz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = scratch.path() / c.name;
        const TaskOutcome outcome = export_lines_to(doc->tree, c.first, c.last, target, CancelFlag{});
        ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
        const std::string sed = test::run_tool({"sed", "-n", std::to_string(c.first) + "," + std::to_string(c.last) + "p",
                                                source.string()}).out;
        const std::string written = target.extension() == ".gz" ? test::run_tool({"gzip", "-dc", target.string()}).out
                                                                 : test::read_file(target);
        EXPECT_EQ(written, sed);
    }
}

}  // namespace
}  // namespace quorvel
