#include "json_diff/flatten.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "decompress/unpacked.h"
#include "json/json_text.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::add_text;

// The flat file of a text, read back and removed; or the error text.
std::string flat(const PieceTree& text, const CancelFlag& cancel = CancelFlag()) {
    auto path = flatten_json_paths(text, "a.flat", cancel);
    if (!path) return "error: " + path.error().message;
    std::string content = test::read_file(*path);
    remove_temp_copy(*path);
    return content;
}

TEST(FlattenJson, LinesInCanonicalOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"example", "{\"b\":[1,{}],\"a\":\"x y\"}", "$.a = \"x y\"\n$.b[0] = 1\n$.b[1] = {}\n"},
        {"empty object member", "{\"a\":{}}", "$.a = {}\n"},
        {"empty root object", "{}", "$ = {}\n"},
        {"empty root array", " [ ] ", "$ = []\n"},
        {"scalar root", "42\n", "$ = 42\n"},
        {"string root keeps escapes", "\"a\\u0041\"", "$ = \"a\\u0041\"\n"},
        {"keys", "{\"x.y\":1,\"na\xC3\xAFve\":2,\"\":3}", "$[\"\"] = 3\n$.na\xC3\xAFve = 2\n$[\"x.y\"] = 1\n"},
        {"compacted values", "{\"s\": \"a b\", \"n\": [ 1 , 2 ], \"o\": { \"k\" : [ ] }}",
         "$.n[0] = 1\n$.n[1] = 2\n$.o.k = []\n$.s = \"a b\"\n"},
        {"duplicate keys keep their order", "{\"k\":2,\"a\":0,\"k\":1}", "$.a = 0\n$.k = 2\n$.k = 1\n"},
        {"prefix keys sort first", "{\"ab\":1,\"a\":2}", "$.a = 2\n$.ab = 1\n"},
        {"numbers as written", "[1.0, 1, -0e0]", "$[0] = 1.0\n$[1] = 1\n$[2] = -0e0\n"},
        {"key with a line break is escaped", "{\"a\nb\":1,\"c\\\\d\":2}", "$[\"a\\nb\"] = 1\n$[\"c\\\\d\"] = 2\n"},
        {"more records after the first", "{\"a\":1}\n{\"a\":2}\n", "error: more text after the JSON value"},
        {"empty document", "  ", "error: the file is empty"},
        {"broken listing", "[1,]", "error: unexpected ']' at byte 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flat(add_text(c.text)), c.expected);
    }
}

TEST(FlattenJson, RefusalsAndCancelLeaveNoFile) {
    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    EXPECT_EQ(flat(add_text("\xFF\xFE[\0]\0", utf16)), "error: JSON must be UTF-8");
    CancelFlag cancel;
    cancel.set();
    // A name no other test uses: the unpacked folder is shared by every test process
    // running at the same time, and the diff tests flatten into a.flat and b.flat.
    const std::string name = "cancelled-" + std::to_string(::getpid()) + ".flat";
    auto path = flatten_json_paths(add_text("[1,2,3]"), name, cancel);
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().is_cancelled());
    // Every copy folder under the unpacked folder that holds this name would be one we left behind.
    // Other test processes add and remove folders there meanwhile: a folder that goes while it is
    // listed ends the walk instead of throwing.
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(unpacked_folder(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        EXPECT_NE(it->path().filename(), name);
    }
}

TEST(FlattenJson, NestingBeyondTheLimitIsRefusedBeforeTheWalk) {
    // Each level's listing reads all of its text, so a million levels took hours; now they are
    // refused after one pass.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string deepest_path = "$";
    for (std::uint64_t i = 1; i < kFlattenDepthLimit; ++i) deepest_path += "[0]";
    const std::string refused = "error: the JSON is nested deeper than 1000 levels";
    struct Case {
        std::size_t depth;
        std::string expected;
    };
    const Case cases[] = {
        {kFlattenDepthLimit, deepest_path + " = []\n"},
        {kFlattenDepthLimit + 1, refused},
        {1'000'000, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(flat(add_text(nested(c.depth))), c.expected);
    }
    // Depth counts containers of either kind, inside members too.
    std::string mixed = "{\"a\":";
    for (std::uint64_t i = 0; i < kFlattenDepthLimit; ++i) mixed += "{\"b\":[";
    mixed += "1";
    for (std::uint64_t i = 0; i < kFlattenDepthLimit; ++i) mixed += "]}";
    mixed += "}";
    EXPECT_EQ(flat(add_text(mixed)), refused);
}

JsonResult<JsonDiffResult> diff_texts(std::string_view a, std::string_view b, std::string& lines) {
    auto fa = flatten_json_paths(add_text(a), "a.flat", CancelFlag());
    auto fb = flatten_json_paths(add_text(b), "b.flat", CancelFlag());
    if (!fa || !fb) return json_fail(fa ? fb.error() : fa.error());
    auto r = diff_flattened_json(*fa, *fb, CancelFlag(), [&](std::string_view bytes) -> IoStatus {
        lines.append(bytes);
        return {};
    });
    remove_temp_copy(*fa);
    remove_temp_copy(*fb);
    return r;
}

TEST(JsonDiff, ChangesByPath) {
    struct Case {
        const char* name;
        std::string a, b;
        JsonDiffResult result;
        std::string lines;
    };
    const Case cases[] = {
        {"reordered members", "{\"a\":1,\"b\":2}", "{ \"b\": 2, \"a\": 1 }", JsonDiffResult::Same, ""},
        {"element removed", "[1,2,3]", "[1,3]", JsonDiffResult::Different, "$[1]: 2 -> 3\n$[2]: removed 3\n"},
        {"added and changed", "{\"a\":1}", "{\"a\":\"1\",\"z\":null}", JsonDiffResult::Different,
         "$.a: 1 -> \"1\"\n$.z: added null\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lines;
        auto r = diff_texts(c.a, c.b, lines);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.result);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(JsonDiff, BigContainersHideNoDifference) {
    // An array of more than 110,000 elements is streamed in full: a change at its end shows.
    std::string a = "[", b = "[";
    for (int i = 0; i < 120'000; ++i) {
        a += std::to_string(i) + ",";
        b += std::to_string(i) + ",";
    }
    a += "0]";
    b += "1]";
    std::string lines;
    auto r = diff_texts(a, b, lines);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, JsonDiffResult::Different);
    EXPECT_EQ(lines, "$[120000]: 0 -> 1\n");

    // An object of more than 100,000 members is one line of its whole text.
    std::string oa = "{", ob = "{";
    for (int i = 0; i < 110'001; ++i) {
        oa += "\"k" + std::to_string(i) + "\":0,";
        ob += "\"k" + std::to_string(i) + "\":0,";
    }
    oa += "\"z\": 1}";
    ob += "\"z\": 2}";
    auto fa = flatten_json_paths(add_text(oa), "a.flat", CancelFlag());
    ASSERT_TRUE(fa);
    const std::string content = test::read_file(*fa);
    remove_temp_copy(*fa);
    EXPECT_TRUE(content.starts_with("$ = {\"k0\":0,"));
    EXPECT_TRUE(content.ends_with("\"z\":1}\n"));
    lines.clear();
    auto ro = diff_texts(oa, ob, lines);
    ASSERT_TRUE(ro);
    EXPECT_EQ(*ro, JsonDiffResult::Different);
}

}  // namespace
}  // namespace quorvel
