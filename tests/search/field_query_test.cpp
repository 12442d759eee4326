/*
 * Checks how field_line_matches picks a source of fields for one line and hands an evaluator a
 * getter over it. With a null format the fields come from the reader callback, so a fake reader
 * logs the text and form it was given. With a format they come from its parsed columns, and the
 * same fake must stay untouched. Both tests also track whether the evaluator ran at all, which
 * separates a line that was skipped from one that merely lacks the field.
 */
#include "search/field_query.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A reader that records what it was asked and answers from a fixed table per form.
struct FakeReader {
    std::vector<std::string> seen_lines;
    std::vector<bool> seen_forms;
    std::map<std::string, std::string> values;

    FieldValueReader reader() {
        // The lambda captures this, so the FakeReader must outlive the reader it returns. Each
        // request is logged before the lookup, so a missing key still leaves a record.
        return [this](std::string_view line, std::string_view key, bool logfmt) -> std::optional<std::string> {
            seen_lines.emplace_back(line);
            seen_forms.push_back(logfmt);
            auto it = values.find(std::string(key));
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    }
};

// status == 200 over whatever the getter returns.
FieldEvaluator status_is(std::string want, int* calls) {
    // The count lives behind a pointer because the evaluator may be copied; every copy then adds
    // to the caller's int.
    return [want = std::move(want), calls](const FieldGetter& field) {
        ++*calls;
        const auto v = field("status");
        return v && *v == want;
    };
}

TEST(FieldLine, PicksTheFormOfTheLine) {
    struct Case {
        const char* name;
        std::string line;
        bool evaluated;
        bool logfmt;
        std::string read_from;
    };
    // An evaluated JSON line is expected without its leading blanks: three spaces before the brace
    // are gone from read_from.
    const std::vector<Case> cases = {
        {"JSON after blanks", "   {\"status\":200}", true, false, "{\"status\":200}"},
        {"JSON after tab and CR", "\t\r{\"a\":1}", true, false, "{\"a\":1}"},
        {"logfmt", "level=info status=200", true, true, "level=info status=200"},
        {"brace later means logfmt", "x {a=1}", true, true, "x {a=1}"},
        {"plain word", "hello", false, false, ""},
        {"blank line", "   ", false, false, ""},
        {"empty line", "", false, false, ""},
        {"vertical tab is not blank", "\v{\"a\":1}", false, false, ""},
    };
    for (const Case& c : cases) {
        FakeReader fake;
        // Every case can supply the wanted status, so a false result can only mean that the
        // evaluator was not run.
        fake.values["status"] = "200";
        int calls = 0;
        const bool matched = field_line_matches(status_is("200", &calls), nullptr, fake.reader(), c.line);
        EXPECT_EQ(calls, c.evaluated ? 1 : 0) << c.name;
        EXPECT_EQ(matched, c.evaluated) << c.name;
        if (!c.evaluated) {
            EXPECT_TRUE(fake.seen_lines.empty()) << c.name;
            continue;
        }
        // Fatal on mismatch, since the checks below index element 0.
        ASSERT_EQ(fake.seen_lines.size(), 1u) << c.name;
        EXPECT_EQ(fake.seen_lines[0], c.read_from) << c.name;
        EXPECT_EQ(fake.seen_forms[0], c.logfmt) << c.name;
    }
}

struct FakeFormat : LogColumns {
    std::vector<std::string> names{"host", "status", "bytes"};
    const std::vector<std::string>& column_names() const override { return names; }
    std::optional<std::vector<std::string>> parse_line(std::string_view line) const override {
        if (line.empty() || line[0] == '#') return std::nullopt;
        std::vector<std::string> cols;
        std::size_t start = 0;
        while (true) {
            const std::size_t sp = line.find(' ', start);
            // On the last column sp is npos and substr clamps the huge length to the end. "h1  10"
            // splits at 2 and 3 into "h1", "" and "10", keeping the empty column in place.
            cols.emplace_back(line.substr(start, sp - start));
            if (sp == std::string_view::npos) break;
            start = sp + 1;
        }
        return cols;
    }
};

TEST(FieldLine, LogFormatColumns) {
    const FakeFormat format;
    FakeReader unused;
    const auto get = [&](std::string_view line, std::string name) {
        std::optional<std::string> got;
        bool asked = false;
        const FieldEvaluator eval = [&](const FieldGetter& field) {
            asked = true;
            got = field(name);
            return got.has_value();
        };
        const bool matched = field_line_matches(eval, &format, unused.reader(), line);
        EXPECT_EQ(matched, got.has_value());
        return std::make_pair(asked, got);
    };
    EXPECT_EQ(get("h1 404 10", "status"), std::make_pair(true, std::optional<std::string>("404")));
    // Column names match regardless of case: "Status" finds "status".
    EXPECT_EQ(get("h1 404 10", "Status"), std::make_pair(true, std::optional<std::string>("404")));
    EXPECT_EQ(get("h1  10", "status"), std::make_pair(true, std::optional<std::string>()));  // empty column
    EXPECT_EQ(get("h1 404 10", "path"), std::make_pair(true, std::optional<std::string>()));
    EXPECT_EQ(get("# comment", "status"), std::make_pair(false, std::optional<std::string>()));
    EXPECT_EQ(get("", "status"), std::make_pair(false, std::optional<std::string>()));
    EXPECT_TRUE(unused.seen_lines.empty());  // columns, never the JSON or logfmt reader
}

}  // namespace
}  // namespace quorvel
