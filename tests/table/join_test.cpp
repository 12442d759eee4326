#include "table/join.h"

#include <gtest/gtest.h>

#include <map>

#include "codec.h"
#include "table/table_fixture.h"
#include "utf8.h"

namespace quorvel {
namespace {

using test::Cells;

struct Joined {
    std::expected<JoinCounts, JoinFailure> result;
    std::string out;
};

Joined run_join(const PieceTree& main, const Dialect& md, const PieceTree& lookup, const Dialect& ld,
                const JoinSettings& s, const JoinLimits& limits = {}, std::uint64_t window = kWalkWindow) {
    Joined j;
    j.result = join_tables(main, md, lookup, ld, s, [&](std::string_view b) -> IoStatus {
        j.out += b;
        return {};
    }, CancelFlag(), nullptr, limits, window);
    return j;
}

bool is_blank(const std::vector<std::string>& row) { return row.size() == 1 && row[0].empty(); }

std::string reference_join(const Cells& main, const Cells& lookup, const JoinSettings& s) {
    const auto key = [](const std::vector<std::string>& row, std::uint64_t c) {
        return std::string(utf8::trim_white_space(test::cell_of(row, c)));
    };
    const auto others = [&](const std::vector<std::string>& row) {
        std::string t;
        for (std::size_t i = 0; i < row.size(); ++i)
            if (i != s.lookup_key) t += "," + csv_quote_comma(row[i]);
        return t;
    };
    std::map<std::string, std::vector<std::string>> by_key;
    std::optional<std::vector<std::string>> header;
    std::size_t widest = 0;
    for (std::size_t r = 0; r < lookup.size(); ++r) {
        if (s.header && r == 0) {
            header = lookup[r];
            widest = lookup[r].size();
            continue;
        }
        if (is_blank(lookup[r])) continue;
        widest = std::max(widest, lookup[r].size());
        by_key[key(lookup[r], s.lookup_key)].push_back(others(lookup[r]));
    }
    std::string out;
    bool pending = s.header;
    for (const auto& row : main) {
        if (is_blank(row)) continue;
        std::string part;
        for (std::size_t i = 0; i < row.size(); ++i) part += (i ? "," : "") + csv_quote_comma(row[i]);
        if (pending) {
            pending = false;
            out += part + (header ? others(*header) : "") + "\n";
            continue;
        }
        const auto it = by_key.find(key(row, s.main_key));
        if (it != by_key.end()) {
            for (const auto& t : it->second) out += part + t + "\n";
        } else if (!s.inner) {
            out += part + std::string(widest ? widest - 1 : 0, ',') + "\n";
        }
    }
    return out;
}

TEST(Join, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(115);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        Cells main = test::random_table(rng, form, 80, 4);
        Cells lookup = test::random_table(rng, form, 40, 4);
        for (auto& row : main) row.insert(row.begin(), std::to_string(rng() % 12) + (rng() % 5 == 0 ? " " : ""));
        for (auto& row : lookup) row.insert(row.begin(), std::to_string(rng() % 15));
        main.push_back({"z"});
        lookup.push_back({"z"});
        const std::string main_bytes = test::table_bytes(form, Dialect{}, main, true);
        const std::string lookup_bytes = test::table_bytes(form, Dialect{}, lookup, rng() % 2 == 0);
        test::TextKinds lookups(lookup_bytes, form.enc);
        for (const JoinSettings s : {JoinSettings{0, 0, false, false}, JoinSettings{0, 0, true, true},
                                     JoinSettings{1, 0, false, true}}) {
            const std::string want = reference_join(main, lookup, s);
            test::for_each_table_path(main_bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                const Joined j = run_join(tree, Dialect{}, lookups.cases().back().text, Dialect{}, s, {}, window);
                ASSERT_TRUE(j.result) << j.result.error().message;
                EXPECT_EQ(j.out, want);
            });
        }
    }
}

TEST(Join, EdgeCases) {
    struct Case {
        const char* name;
        std::string main, lookup;
        JoinSettings s;
        std::string want;
        JoinCounts counts;
    };
    const std::vector<Case> cases = {
        {"left join, duplicate keys in file order", "id,name\n1,a\n2,b\n", "id,score\n1,10\n1,11\n", {0, 0, false, true},
         "id,name,score\n1,a,10\n1,a,11\n2,b,\n", {2, 2, 1, 3}},
        {"inner", "id,name\n1,a\n2,b\n", "id,score\n1,10\n1,11\n", {0, 0, true, true}, "id,name,score\n1,a,10\n1,a,11\n",
         {2, 2, 1, 2}},
        {"keys trimmed, case kept", " k ,1\nK,2\n", "k,x\n", {0, 0, false, false}, "\" k \",1,x\nK,2,\n", {2, 1, 1, 2}},
        {"short main row has the empty key", "a,1\nb\n", "x\nq,p\n", {1, 1, true, false}, "b,x\n", {2, 2, 1, 1}},
        {"quoting of output cells", "\"a,b\",\"q\"\"\",\"l\nm\"\n", "\"a,b\",v\n", {0, 0, false, false},
         "\"a,b\",\"q\"\"\",\"l\nm\",v\n", {1, 1, 1, 1}},
        {"blank lines count nothing", "1\n\n2\n", "\n1,x\n\n", {0, 0, false, false}, "1,x\n2,\n", {2, 1, 1, 2}},
        {"blank first lookup record is the header", "h\n1\n", "\n1,x\n", {0, 0, false, true}, "h\n1,x\n", {1, 1, 1, 1}},
        {"narrow lookup row, widest empties", "1\n2\n", "1\n3,a,b\n", {0, 0, false, false}, "1\n2,,\n", {2, 2, 1, 2}},
        {"no header: first records are data", "id\n1\n", "id,v\n1,x\n", {0, 0, false, false}, "id,v\n1,x\n", {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Joined j = run_join(test::tree_of_bytes(c.main), Dialect{}, test::tree_of_bytes(c.lookup), Dialect{}, c.s);
        ASSERT_TRUE(j.result) << j.result.error().message;
        EXPECT_EQ(j.out, c.want);
        EXPECT_EQ(*j.result, c.counts);
    }
}

TEST(Join, DialectsAndEncodingsGiveUtf8CommaOutput) {
    Dialect semi;
    semi.delim = ';';
    Dialect tab;
    tab.delim = '\t';
    const PieceTree main = test::tree_of_bytes(test::encoded(test::kLe, "k;é\r\n1;x,y\r\n"), test::kLe);
    const PieceTree lookup = test::tree_of_bytes("k\tv\n1\tw\n");
    const Joined j = run_join(main, semi, lookup, tab, {0, 0, false, true});
    ASSERT_TRUE(j.result);
    EXPECT_EQ(j.out, "k,é,v\n1,\"x,y\",w\n");
}

TEST(Join, FailuresWriteNothingOrStop) {
    const PieceTree main = test::tree_of_bytes("1\n2\n");
    const PieceTree lookup = test::tree_of_bytes("1,a\n2,b\n3,c\n");
    const Joined rows = run_join(main, Dialect{}, lookup, Dialect{}, {}, JoinLimits{268'435'456, 2});
    ASSERT_FALSE(rows.result);
    EXPECT_EQ(rows.result.error().kind, JoinFailureKind::TooLarge);
    EXPECT_EQ(rows.result.error().message,
              "The lookup table is too large to hold in memory (more than 256 MB of values or 2 rows); join the other "
              "way round.");
    EXPECT_EQ(rows.out, "");
    EXPECT_EQ(join_too_large_text({}),
              "The lookup table is too large to hold in memory (more than 256 MB of values or 5000000 rows); join the "
              "other way round.");
    const Joined bytes = run_join(main, Dialect{}, lookup, Dialect{}, {}, JoinLimits{70, 10});
    ASSERT_FALSE(bytes.result);
    EXPECT_EQ(bytes.result.error().kind, JoinFailureKind::TooLarge);

    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",v\n";
    test::FailingText failing(big, test::kUtf8, 200'000);
    const Joined unread = run_join(failing.text, Dialect{}, lookup, Dialect{}, {}, {}, 4096);
    ASSERT_FALSE(unread.result);
    EXPECT_EQ(unread.result.error().message, "Could not read the document");
    const Joined unread_lookup = run_join(main, Dialect{}, failing.text, Dialect{}, {}, {}, 4096);
    ASSERT_FALSE(unread_lookup.result);
    EXPECT_EQ(unread_lookup.result.error().kind, JoinFailureKind::ReadFailed);
    EXPECT_EQ(unread_lookup.out, "");

    const std::string open_quote = "1,\"" + std::string(kCellReadCap + 10, 'x') + "\n";
    const Joined long_cell = run_join(main, Dialect{}, test::tree_of_bytes(open_quote), Dialect{}, {});
    ASSERT_FALSE(long_cell.result);
    EXPECT_EQ(long_cell.result.error().kind, JoinFailureKind::CellTooLong);

    const auto full = join_output(main, Dialect{}, lookup, Dialect{}, {}, [](std::string_view) -> IoStatus {
        return std::unexpected(IoError::other("No space left on device"));
    });
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, JoinFailureKind::WriteFailed);
    EXPECT_EQ(full.error().message, "No space left on device");
}

}  // namespace
}  // namespace quorvel
