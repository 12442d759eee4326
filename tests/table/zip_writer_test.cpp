#include "table/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

// Text that deflate cannot shrink much, so blocks really pass through the compressor.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(' ' + (seed >> 16) % 90);
    }
    return s;
}

// Small writes are gathered into blocks and large ones go straight to the compressor; every mix
// of the two must come back out of the archive byte for byte.
TEST(ZipWriter, WriteSizesComeBackWhole) {
    if (!test::tool_available("unzip")) GTEST_SKIP() << "unzip is not installed; archive not read back";
    struct Case {
        const char* label;
        std::vector<std::size_t> writes;
    };
    const std::vector<Case> cases = {
        {"empty entry", {}},
        {"one small write", {10}},
        {"many small writes past a block", std::vector<std::size_t>(3000, 300)},
        {"small, large, small", {100, 700'000, 50}},
        {"exactly a block after a small one", {1, 1 << 18, 7}},
        {"large only", {2'000'000}},
    };
    test::ScratchDir dir("zip-writer");
    std::string archive;
    std::vector<std::string> contents;
    {
        ZipWriter zip([&](std::string_view b) -> IoStatus {
            archive += b;
            return {};
        });
        std::uint32_t seed = 1;
        for (std::size_t k = 0; k < cases.size(); ++k) {
            ASSERT_TRUE(zip.begin_entry("entry" + std::to_string(k)));
            std::string content;
            for (std::size_t size : cases[k].writes) {
                const std::string piece = noise(size, seed++);
                ASSERT_TRUE(zip.write(piece)) << cases[k].label;
                content += piece;
            }
            contents.push_back(content);
        }
        ASSERT_TRUE(zip.finish());
    }
    const auto path = dir.write("out.zip", archive);
    EXPECT_EQ(test::run_tool({"unzip", "-tq", path.string()}).exit_code, 0);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto read = test::run_tool({"unzip", "-p", path.string(), "entry" + std::to_string(k)});
        EXPECT_EQ(read.exit_code, 0) << cases[k].label;
        EXPECT_TRUE(read.out == contents[k]) << cases[k].label << ": " << read.out.size() << " bytes read, "
                                             << contents[k].size() << " written";
    }
}

// An output that fails after the first entry's header: the failure must reach the caller by the
// time the archive is finished at the latest, however the writes were gathered.
TEST(ZipWriter, OutputFailureIsNeverLost) {
    for (std::size_t size : {std::size_t{10}, std::size_t{1} << 20}) {
        int calls = 0;
        ZipWriter zip([&](std::string_view) -> IoStatus {
            if (++calls > 1) return std::unexpected(IoError::other("disk full"));
            return {};
        });
        ASSERT_TRUE(zip.begin_entry("a"));
        const bool wrote = static_cast<bool>(zip.write(noise(size, 3)));
        const bool finished = wrote && static_cast<bool>(zip.finish());
        EXPECT_FALSE(finished) << size;
    }
}

}  // namespace
}  // namespace quorvel
