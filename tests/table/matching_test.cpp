#include "table/matching.h"

#include <gtest/gtest.h>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

// Tests each record of `bytes` for `needle` in `column` and returns the selection as letters:
// S selected, D dropped, R read failed.
std::string tests_of(const PieceTree& tree, std::uint64_t column, bool invert, std::string_view needle) {
    std::string out;
    for_each_record(tree, Dialect{}, 0, tree.len(), CancelFlag(), nullptr, [&](const WalkRecord& r) {
        const RecordTest t = test_record(tree, r, column, invert, [&](std::string_view bytes, std::uint64_t) {
            return std::optional<bool>(bytes.find(needle) != std::string_view::npos);
        });
        out += t == RecordTest::Selected ? 'S' : t == RecordTest::Dropped ? 'D' : 'R';
        return t != RecordTest::ReadFailed;
    });
    return out;
}

TEST(MatchRecords, ColumnRawBytesMissingColumnsAndTheFieldLimit) {
    std::string bytes = "a,x\nb\nc,\"q\"\"x\"\nd,\"";
    bytes += std::string(kMatchFieldLimit, 'x');
    bytes += "\"\ne,y";
    test::Texts texts(bytes, test::kUtf8);
    const PieceTree& tree = texts.all.front().second;
    // The field over 4 MiB holds the text and still does not match; the raw field holds the
    // doubled quote.
    EXPECT_EQ(tests_of(tree, 1, false, "x"), "SDSDD");
    EXPECT_EQ(tests_of(tree, 1, false, "\"\"x"), "DDSDD");
    EXPECT_EQ(tests_of(tree, 1, true, "x"), "DSDSS");
    EXPECT_EQ(tests_of(tree, 5, true, "x"), "SSSSS");
    // A matcher that stops ends the test.
    const auto stopped = [&](const WalkRecord& r) {
        return test_record(tree, r, 0, false, [](std::string_view, std::uint64_t) { return std::optional<bool>(); }) ==
               RecordTest::Stopped;
    };
    int n = 0;
    EXPECT_EQ(for_each_record(tree, Dialect{}, 0, tree.len(), CancelFlag(), nullptr,
                              [&](const WalkRecord& r) { return ++n, !stopped(r); }),
              WalkOutcome::Stopped);
    EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace quorvel
