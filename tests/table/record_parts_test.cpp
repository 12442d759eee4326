#include "table/record_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

// The record starts one walk from the top meets, and the walk's range end.
std::set<std::uint64_t> walked_starts(const PieceTree& tree, const Dialect& d) {
    std::set<std::uint64_t> starts;
    const auto [from, to] = walk_range(tree, d, 0, tree.len());
    starts.insert(from);
    starts.insert(to);
    for_each_record(tree, d, 0, tree.len(), CancelFlag(), nullptr, [&](const WalkRecord& r) {
        starts.insert(r.start);
        return true;
    });
    return starts;
}

// Every cut must be a record start as the walk from the top sees it, whatever the quotes around
// the even shares hold; the cuts rise and span the whole walk range.
void expect_cuts_are_record_starts(const PieceTree& tree, const Dialect& d, std::size_t parts, std::uint64_t window,
                                   std::size_t& cuts_seen) {
    const std::set<std::uint64_t> starts = walked_starts(tree, d);
    const auto cuts = record_parts(tree, d, parts, CancelFlag(), 1, window);
    ASSERT_TRUE(cuts);
    const auto [from, to] = walk_range(tree, d, 0, tree.len());
    ASSERT_GE(cuts->size(), 2u);
    EXPECT_EQ(cuts->front(), from);
    EXPECT_EQ(cuts->back(), to);
    EXPECT_LE(cuts->size(), parts + 1);
    for (std::size_t i = 1; i + 1 < cuts->size(); ++i) {
        EXPECT_LT((*cuts)[i - 1], (*cuts)[i]);
        EXPECT_TRUE(starts.count((*cuts)[i])) << "cut at " << (*cuts)[i] << " is inside a record";
    }
    cuts_seen += cuts->size() - 2;
}

TEST(RecordParts, CutsFallOnRecordStartsOnly) {
    std::mt19937_64 rng(42);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        std::size_t cuts_seen = 0;
        for (int round = 0; round < 4; ++round) {
            // Random cells, many of them quoted with line breaks inside.
            test::Cells rows = test::random_table(rng, form, 120, 4);
            for (std::size_t r = 0; r < rows.size(); r += 3) rows[r][0] = std::string("in") + form.brk + "side";
            const std::string bytes = test::table_bytes(form, Dialect{}, rows, round % 2 == 0);
            test::TextKinds texts(bytes, form.enc);
            for (const auto& [name, tree] : texts.cases()) {
                SCOPED_TRACE(name);
                for (const std::size_t parts : {2, 3, 7, 16, 61}) {
                    for (const std::uint64_t window : {std::uint64_t{5}, kWalkWindow}) {
                        expect_cuts_are_record_starts(tree, Dialect{}, parts, window, cuts_seen);
                    }
                }
            }
        }
        EXPECT_GT(cuts_seen, 0u);
    }
}

TEST(RecordParts, QuotedBreaksAndShortTables) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        // One quoted field holds most of the table: every even share falls inside it.
        {"one long quoted field", "a,1\n\"" + std::string(200, '\n') + "\",2\nb,3\n"},
        // Doubled quotes and a quote closing right before the break.
        {"doubled quotes", "\"x\"\"\n\"\"y\"\n" + std::string(50, 'z') + "\n\"\"\"\n\"\n" + std::string(60, 'w') + "\n"},
        // A quote in the middle of an unquoted field opens nothing.
        {"quote inside a field", "ab\"c\n" + std::string(100, 'd') + "\nx\"y\n"},
        {"crlf inside quotes", "\"a\r\nb\r\n\",1\r\n" + std::string(80, 'c') + "\r\n\"d\r\n\"\r\n"},
        {"no final break", std::string(40, 'a') + "\n" + std::string(40, 'b')},
        {"one record", "just,one"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextKinds texts(c.text, test::kUtf8);
        std::size_t cuts_seen = 0;
        for (const auto& [name, tree] : texts.cases()) {
            SCOPED_TRACE(name);
            for (std::size_t parts = 1; parts <= 40; ++parts) expect_cuts_are_record_starts(tree, Dialect{}, parts, 7, cuts_seen);
        }
    }
    // A table smaller than the least part is one part.
    const test::TextKinds small("a\nb\nc\n", test::kUtf8);
    const auto one = record_parts(small.reference(), Dialect{}, 8, CancelFlag(), 1024);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::vector<std::uint64_t>{0, 6}));
}

TEST(RecordParts, CancelAndFailedReads) {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += std::to_string(i) + ",\"v\nw\"\n";
    CancelFlag cancel;
    cancel.set();
    const test::TextKinds texts(big, test::kUtf8);
    const auto c = record_parts(texts.reference(), Dialect{}, 4, cancel, 1024, 4096);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), WalkOutcome::Cancelled);

    test::FailingText failing(big, test::kUtf8, 100'000);
    const auto f = record_parts(failing.text, Dialect{}, 4, CancelFlag(), 1024, 4096);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), WalkOutcome::ReadFailed);
}

}  // namespace
}  // namespace quorvel
