/*
 * Runs small JSON texts through scan_json_fields and checks the statistics it gathers per field
 * path, then what the CSV writer, the schema writer and format_number make of them. The scan
 * helper turns a text into a result, and csv and paths reduce that result to something easy to
 * compare. Refusals call scan_json_fields directly, because scan counts an error as a test
 * failure.
 */
#include "json_fields/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json_text.h"
#include "json_fields/outputs.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::add_text;

// An error is recorded with EXPECT and an empty result returned, since gtest's fatal ASSERT macros
// do not compile in a function that returns a value.
JsonFieldsResult scan(std::string_view text) {
    auto r = scan_json_fields(add_text(text), CancelFlag());
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? std::move(*r) : JsonFieldsResult{};
}

std::string csv(const JsonFieldsResult& r) {
    std::string out;
    EXPECT_TRUE(write_field_stats_csv(r, [&](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    }));
    return out;
}

std::vector<std::string> paths(const JsonFieldsResult& r) {
    std::vector<std::string> p;
    for (const auto& f : r.fields) p.push_back(f.path);
    return p;
}

TEST(JsonFieldStats, RecordsPathsAndCounts) {
    // The blank line is neither a record nor a non-object, while [1] adds to not_objects. For a
    // the mean is (1 + 2.5) / 2 = 1.75; the null in b raises both count and nulls but leaves
    // distinct at 0 and the numeric columns empty.
    auto r = scan("{\"a\":1}\n{\"a\":2.5,\"b\":null}\n\n[1]\n");
    EXPECT_EQ(r.records, 2u);
    EXPECT_EQ(r.not_objects, 1u);
    EXPECT_EQ(csv(r), "path,types,count,nulls,min,max,mean,distinct,examples\n"
                      "a,number,2,0,1,2.5,1.75,2,1 | 2.5\n"
                      "b,null,1,1,,,,0,\n");
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[0].sum.value(), 3.5);
    EXPECT_EQ(r.fields[0].numeric_count, 2u);

    EXPECT_EQ(paths(scan("{\"tags\":[\"x\",\"y\"],\"items\":[{\"id\":1},{\"id\":2}]}")),
              (std::vector<std::string>{"tags", "tags[]", "items", "items[]", "items[].id"}));
    // Paths stop after three names: a.b.c is listed as a field, the d inside it is not.
    EXPECT_EQ(paths(scan("{\"a\":{\"b\":{\"c\":{\"d\":1}}}}")), (std::vector<std::string>{"a", "a.b", "a.b.c"}));
    EXPECT_EQ(paths(scan("{\"m\":[[1,2],[3]]}")), (std::vector<std::string>{"m", "m[]", "m[][]"}));

    // One array: pretty-printed objects are records; only the first array counts.
    auto arr = scan("[\n  {\"a\": 1},\n  {\"a\": 2}\n]\n[{\"b\":1}]\n");
    EXPECT_EQ(arr.records, 2u);
    EXPECT_EQ(paths(arr), std::vector<std::string>{"a"});
    EXPECT_EQ(scan("[]").records, 0u);
    EXPECT_EQ(scan("[1,\"x\"]").not_objects, 2u);
    // A pretty-printed single object is JSON Lines: its lines are not records.
    EXPECT_EQ(scan("{\n\"a\": 1\n}\n").records, 0u);
    EXPECT_EQ(scan("{}").records, 1u);

    // The two s values differ only in their 71st character and count as one distinct value with a
    // 60-character example, so long values are cut before they are compared. Fields are indexed by
    // first appearance across both records: s, n, h, e.
    auto values = scan("{\"s\":\"" + std::string(70, 'x') + "1\",\"n\":\"0x10\"}\n{\"s\":\"" + std::string(70, 'x') +
                       "2\",\"h\":0x10,\"e\":1e3}\n");
    EXPECT_EQ(values.fields[0].distinct.size(), 1u);
    EXPECT_EQ(values.fields[0].examples, std::vector<std::string>{std::string(60, 'x')});
    EXPECT_EQ(values.fields[2].path, "h");
    EXPECT_EQ(values.fields[2].type_counts[3], 1u);
    EXPECT_EQ(values.fields[2].numeric_count, 0u);
    EXPECT_EQ(values.fields[3].min, 1000.0);
}

TEST(JsonFieldStats, CapsAndNaN) {
    std::string many;
    for (int i = 0; i < 70; ++i) many += "{\"v\":" + std::to_string(i) + "}\n";
    auto r = scan(many + "{\"v\":3}\n");
    EXPECT_EQ(r.fields[0].distinct.size(), 64u);
    EXPECT_TRUE(r.fields[0].distinct_capped);
    EXPECT_TRUE(csv(r).find(",64+,") != std::string::npos);
    auto known = scan(std::string("{\"v\":1}\n{\"v\":1}\n"));
    EXPECT_FALSE(known.fields[0].distinct_capped);

    // The first record has members k0 to k10004 and the second adds new, 10,006 names in all, more
    // than kMaxFields. Reaching the cap stops new fields, not counting: k1, at index 1, still gets
    // its second occurrence.
    std::string wide = "{";
    for (int i = 0; i < 10'005; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    wide += "}\n{\"k1\":2,\"new\":3}\n";
    auto capped = scan(wide);
    EXPECT_EQ(capped.fields.size(), kMaxFields);
    EXPECT_TRUE(capped.capped);
    EXPECT_EQ(capped.fields[1].count, 2u);

    // Ordered comparisons with NaN are false, so a minimum that started as NaN would stay NaN.
    // Here NaN comes first and again between the numbers, and the range must still be 2 to 5.
    auto nan = scan("{\"n\":nan}\n{\"n\":5}\n{\"n\":NaN}\n{\"n\":2}\n");
    EXPECT_EQ(nan.fields[0].min, 2.0);
    EXPECT_EQ(nan.fields[0].max, 5.0);
}

TEST(JsonFieldStats, RefusalsAndCancel) {
    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    EXPECT_EQ(scan_json_fields(add_text("\xFF\xFE{\0}\0", utf16), CancelFlag()).error().message, "JSON must be UTF-8");
    EXPECT_EQ(scan_json_fields(add_text("  "), CancelFlag()).error().message, "the file is empty");
    EXPECT_EQ(scan_json_fields(add_text("[{\"a\":1}"), CancelFlag()).error().message, "the array does not end");
    CancelFlag cancel;
    cancel.set();
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "{\"a\":1}\n";
    EXPECT_TRUE(scan_json_fields(add_text(lines), cancel).error().is_cancelled());
    EXPECT_TRUE(scan_json_fields(add_text("[{\"a\":1},{\"a\":2}]"), cancel).error().is_cancelled());
}

TEST(FieldOutputs, NumbersCsvAndSchema) {
    struct N {
        double x;
        const char* text;
    };
    // At most four decimals are written and trailing zeros dropped: 2.00001 rounds to 2.0000 and
    // becomes 2. Negative zero loses its sign, and 1e15 is written in full, without an exponent.
    const N numbers[] = {{3.0, "3"}, {-0.0, "0"}, {2.5, "2.5"}, {1.0 / 3, "0.3333"}, {2.00001, "2"},
                         {1e15, "1000000000000000"}, {NAN, "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {-2.25, "-2.25"}};
    for (const auto& n : numbers) EXPECT_EQ(format_number(n.x), n.text);

    const auto r = scan("{\"id\":1,\"user\":{\"name\":\"a\"},\"tags\":[\"x\"]}\n{\"id\":2,\"user\":{\"name\":\"b\"},\"tags\":[]}\n");
    EXPECT_EQ(csv(r), "path,types,count,nulls,min,max,mean,distinct,examples\n"
                      "id,number,2,0,1,2,1.5,2,1 | 2\n"
                      "user,object,2,0,,,,0,\n"
                      "user.name,string,2,0,,,,2,a | b\n"
                      "tags,array,2,0,,,,0,\n"
                      "tags[],string,1,0,,,,1,x\n");
    // Paths turn back into nesting: user.name becomes a property inside user, and tags[] becomes
    // the items of tags. The required list holds top-level fields found in both records; user gets
    // no such list, though name is in both.
    const std::string schema = json_schema_document(r);
    EXPECT_EQ(schema, "{\n"
                      "  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n"
                      "  \"type\": \"object\",\n"
                      "  \"properties\": {\n"
                      "    \"id\": {\n"
                      "      \"type\": \"number\"\n"
                      "    },\n"
                      "    \"user\": {\n"
                      "      \"type\": \"object\",\n"
                      "      \"properties\": {\n"
                      "        \"name\": {\n"
                      "          \"type\": \"string\"\n"
                      "        }\n"
                      "      }\n"
                      "    },\n"
                      "    \"tags\": {\n"
                      "      \"type\": \"array\",\n"
                      "      \"items\": { \"type\": \"string\" }\n"
                      "    }\n"
                      "  },\n"
                      "  \"required\": [\"id\", \"user\", \"tags\"]\n"
                      "}\n");

    const auto odd = scan("{\"a,b\":\"say \\\"x\\\"\",\"q\\\"k\":null,\"c\\nd\":1,\"x.y\":1}\n{\"a,b\":null}\n");
    // The 40 bytes are exactly the first data row without its line break. The key is quoted for
    // its comma, the example for its quotes, which are doubled.
    EXPECT_EQ(csv(odd).substr(csv(odd).find('\n') + 1, 40), "\"a,b\",string | null,2,1,,,,1,\"say \"\"x\"\"\"");
    const std::string odd_schema = json_schema_document(odd);
    EXPECT_NE(odd_schema.find("\"q\\\"k\": {"), std::string::npos);
    EXPECT_NE(odd_schema.find("\"c\\nd\": {"), std::string::npos);  // control characters escaped
    EXPECT_EQ(odd_schema.find("\"x.y\""), std::string::npos);
    // A null still counts as present, so a,b is required, while the keys found in just one of the
    // two records are not.
    EXPECT_NE(odd_schema.find("\"required\": [\"a,b\"]"), std::string::npos);

    const auto empty = scan("[1]");
    EXPECT_EQ(json_schema_document(empty), "{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n"
                                           "  \"type\": \"object\",\n  \"properties\": {\n\n  }\n}\n");
}

// The sketch is valid JSON and a draft 2020-12 validator accepts the records it came from.
TEST(FieldOutputs, SchemaValidatesItsRecords) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string records = "{\"id\":1,\"user\":{\"name\":\"a\",\"age\":3},\"tags\":[\"x\"],\"c\\td\":null}\n"
                                "{\"id\":2,\"user\":{\"name\":\"b\"},\"tags\":[],\"c\\td\":true}\n";
    const auto r = scan(records);
    test::ScratchDir dir("json-schema");
    dir.write("schema.json", json_schema_document(r));
    dir.write("records.jsonl", records);
    dir.write("check.py",
              "import json,sys\n"
              "s=json.load(open(sys.argv[1]))\n"
              "try:\n"
              "    import jsonschema\n"
              "except ImportError:\n"
              "    print('no validator'); sys.exit(0)\n"
              "v=jsonschema.Draft202012Validator(s)\n"
              "for l in open(sys.argv[2]):\n"
              "    v.validate(json.loads(l))\n"
              "print('ok')\n");
    auto run = test::run_tool({"/usr/bin/python3", (dir / "check.py").string(), (dir / "schema.json").string(),
                               (dir / "records.jsonl").string()});
    // A record that does not fit makes validate raise, which ends Python with a non-zero code.
    // Without the jsonschema module the script has still loaded the schema, so its JSON syntax is
    // checked either way.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out == "ok\n" || run.out == "no validator\n") << run.out;
}

}  // namespace
}  // namespace quorvel
