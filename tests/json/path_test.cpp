/*
 * Checks paths such as $.items[0].id in both directions: from text to steps and on to a value's
 * byte range, and from a byte offset back to the steps that lead there. The backward walk starts
 * at a checkpoint, a saved state from which it can go on without reading the text before it.
 * JsonCheckpoint{} stands for the start of the document, so a walk from there is the reference
 * that resumed walks are compared with. Checkpoints are built in one pass, which can report
 * progress and be cancelled.
 */
#include "json/path.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"

namespace quorvel {
namespace {

using test::add_text;
using test::JsonTexts;

JsonPathStep key(std::string k) { return JsonPathStep::of_key(std::move(k)); }
JsonPathStep idx(std::uint64_t i) { return JsonPathStep::of_index(i); }

TEST(JsonPathText, RendersAndParsesBack) {
    struct Case {
        std::vector<JsonPathStep> steps;
        std::string text;
    };
    // A key is written after a dot when it is made of letters, digits, underscores and hyphens,
    // and Cyrillic letters count as letters. A dot, a blank or an empty name forces the bracket
    // form: written bare, "a.b" would be read back as two steps.
    const Case cases[] = {
        {{}, "$"},
        {{key("items"), idx(0), key("id")}, "$.items[0].id"},
        {{key("a.b")}, "$[\"a.b\"]"},
        {{key("")}, "$[\"\"]"},
        {{key("\xD0\xB8\xD0\xBC\xD1\x8F")}, "$.\xD0\xB8\xD0\xBC\xD1\x8F"},  // Cyrillic letters
        {{key("1st"), key("a-b_c")}, "$.1st.a-b_c"},
        {{key("a b")}, "$[\"a b\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_path_text(c.steps), c.text);
        auto parsed = JsonPath::parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->steps, c.steps);
    }
    // A quote is written with a backslash, and the parser keeps the backslash.
    EXPECT_EQ(json_path_text({key("say \"hi\"")}), "$[\"say \\\"hi\\\"\"]");
    EXPECT_EQ(JsonPath::parse("$[\"say \\\"hi\\\"\"]")->steps, std::vector{key("say \\\"hi\\\"")});
}

TEST(JsonPathParse, FormsAndErrors) {
    const std::vector<JsonPathStep> three{key("items"), idx(0), key("id")};
    // The leading $ may be missing, blanks around the path and the index are dropped, a plus sign
    // is accepted, and either kind of quote may enclose a key.
    EXPECT_EQ(JsonPath::parse("$.items[0].id")->steps, three);
    EXPECT_EQ(JsonPath::parse("items[0].id")->steps, three);
    EXPECT_EQ(JsonPath::parse(" $[\"items\"][ +0 ]['id'] ")->steps, three);
    EXPECT_TRUE(JsonPath::parse("")->steps.empty());
    EXPECT_TRUE(JsonPath::parse("$")->steps.empty());
    // A dot at the end is ignored, but in "$..a" below, the nothing between two dots is an error.
    EXPECT_EQ(JsonPath::parse("$.a.")->steps, std::vector{key("a")});

    struct Case {
        const char* text;
        const char* message;
    };
    // What stands in brackets without a full pair of quotes is read as an index, so a single quote
    // mark is reported as a bad index. The twenty nines exceed the largest 64-bit number,
    // 18446744073709551615, and must be refused, not wrapped to some other element.
    const Case errors[] = {
        {"$.a[x]", "not an index: [x]"},
        {"$.a[", "missing ] after .a"},
        {"$..a", "empty key"},
        {"$.a[]", "not an index: []"},
        {"$.a[+]", "not an index: [+]"},
        {"$.a[-1]", "not an index: [-1]"},
        {"$.a[\"]", "not an index: [\"]"},
        {"$[99999999999999999999]", "not an index: [99999999999999999999]"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.text);
        auto r = JsonPath::parse(e.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, e.message);
    }
}

// The text must be the same bytes as the tree, because the found offsets are used to slice it.
// Errors are returned as text so that one table can hold both outcomes, and the prefix keeps a bad
// path apart from a failed search.
std::string found(const PieceTree& tree, std::string_view path, std::size_t window, std::string_view text) {
    auto p = JsonPath::parse(path);
    if (!p) return "parse: " + p.error().message;
    auto r = find_json_path(tree, p->steps, CancelFlag(), window);
    if (!r) return r.error().message;
    return std::string(text.substr(r->start, r->end - r->start));
}

TEST(FindJsonPath, GoesToValues) {
    const std::string doc = R"( {"a": [10, {"b": "x,]"}, [1,2]], "c" : {"d":true}, "a": "dup", "e f": null})";
    JsonTexts texts(doc);
    struct Case {
        const char* path;
        const char* expected;
    };
    // The null entry stands for the whole root value, which is the document without its leading
    // blank. Of the two members named "a" the first is used. A missing step is reported with its
    // own path, but a step into the wrong kind of value names the parent: in $.c.d.x it is $.c.d
    // that is not an object.
    const Case cases[] = {
        {"$", nullptr},
        {"$.a", "[10, {\"b\": \"x,]\"}, [1,2]]"},
        {"$.a[0]", "10"},
        {"$.a[1].b", "\"x,]\""},
        {"$.a[2][1]", "2"},
        {"$.c.d", "true"},
        {"$[\"e f\"]", "null"},
        {"$.a[3]", "$.a[3] not found"},
        {"$.z", "$.z not found"},
        {"$[0]", "$ is not an array"},
        {"$.c.d.x", "$.c.d is not an object"},
    };
    for (const auto& t : texts.cases()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + " / " + t.name);
            EXPECT_EQ(found(t.tree, c.path, t.window, doc), c.expected ? c.expected : doc.substr(1));
        }
    }
    const std::string arr = "[1, 2, 3]";
    EXPECT_EQ(found(add_text(arr), "$[5]", kJsonWindow, arr), "$[5] not found");
    EXPECT_EQ(found(add_text(arr), "$.a", kJsonWindow, arr), "$ is not an object");
    EXPECT_EQ(found(add_text("  "), "$", kJsonWindow, ""), "the file is empty");
    EXPECT_EQ(found(add_text("{\"a\" 1}"), "$.a", kJsonWindow, ""), "expected ':' at byte 5, found '1'");
}

std::string path_at(const PieceTree& tree, std::uint64_t target, std::size_t window = kJsonWindow) {
    auto r = json_path_from_start(tree, target, CancelFlag(), window);
    if (!r) return "error: " + r.error().message;
    return json_path_text(*r);
}

TEST(JsonPathAtOffset, PathsOfPlaces) {
    //                       0         1         2         3
    //                       0123456789012345678901234567890123456
    const std::string doc = R"({"a": [10, 20], "bc": {"d": "xyz"}})";
    struct Case {
        std::uint64_t offset;
        const char* expected;
    };
    // An opening bracket counts once the offset is on it, a closing one after it has been passed:
    // byte 6 is already $.a[0], byte 13 is still $.a[1], and byte 14 is back at $.a. A comma moves
    // on to the next index, so the blank at 10 belongs to element 1 though its number starts at
    // 11.
    const Case cases[] = {
        {0, "$"},            // on the opening brace, before any key
        {1, "$.a"},          // inside the key
        {4, "$.a"},          // before the colon
        {6, "$.a[0]"},       // on the opening bracket
        {8, "$.a[0]"},       // inside the number
        {10, "$.a[1]"},      // white space after the comma
        {13, "$.a[1]"},      // the closing bracket reports inside the array
        {14, "$.a"},         // after the array
        {29, "$.bc.d"},      // inside the string
        {33, "$.bc.d"},      // the inner closing brace
        {34, "$.bc"},        // the outer closing brace
    };
    JsonTexts texts(doc);
    for (const auto& t : texts.cases()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.offset) + " / " + t.name);
            EXPECT_EQ(path_at(t.tree, c.offset, t.window), c.expected);
        }
    }
    // The element before a comma keeps its start until the next element begins.
    auto pairs = json_path_at_offset(add_text(doc), JsonCheckpoint{}, 10, CancelFlag());
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[0].second, 1u);
    EXPECT_EQ((*pairs)[1].first, idx(1));
    EXPECT_EQ((*pairs)[1].second, 7u);

    // Between two JSON Lines records no container is open.
    EXPECT_EQ(path_at(add_text("{\"a\":1}\n {\"b\":2}\n"), 8), "$");
    // The second record opens at byte 8, so 11 is the closing quote of its key, and the members of
    // the first record leave no trace in the path.
    EXPECT_EQ(path_at(add_text("{\"a\":1}\n{\"b\":2}\n"), 11), "$.b");
}

// A pretty-printed document: the caret at the start of a line, in its indentation, is on the
// member whose key the line holds; before the line break it is still on the line's own member.
TEST(JsonPathAtOffset, TheIndentationBeforeAKeyIsThatMembers) {
    const std::string doc =
        "{\n"
        "  \"shop\": {\n"
        "    \"stock\": {\n"
        "      \"warehouse\": \"north\",\n"
        "      \"count\": 599,\n"
        "\t\"note\": null\n"
        "    },\n"
        "    \"list\": [\n"
        "      1,\n"
        "      2\n"
        "    ]\n"
        "  }\n"
        "}\n";
    // The search strings begin with the line break before the line, so column 1 is the line's
    // first byte. Those beginning with a comma have the comma at 0 and the line break at 1.
    const auto at = [&](std::string_view line, std::size_t column) {
        return std::uint64_t(doc.find(line) + column);
    };
    struct Case {
        const char* what;
        std::uint64_t offset;
        const char* expected;
    };
    // The blanks of a line belong to the key that follows on it. With no key there, as on the line
    // of the closing brace, the last member stays current, hence $.shop.stock.note.
    const Case cases[] = {
        {"column 1 of the count line", at("\n      \"count\"", 1), "$.shop.stock.count"},
        {"inside its indentation", at("\n      \"count\"", 4), "$.shop.stock.count"},
        {"on its key", at("\"count\"", 0), "$.shop.stock.count"},
        {"indented by a tab", at("\n\t\"note\"", 1), "$.shop.stock.note"},
        {"the first member after the brace", at("\n    \"stock\"", 1), "$.shop.stock"},
        {"the first key of the document", at("\n  \"shop\"", 1), "$.shop"},
        {"after the comma, before the line break", at(",\n      \"count\"", 1), "$.shop.stock.warehouse"},
        {"on the comma", at(",\n      \"count\"", 0), "$.shop.stock.warehouse"},
        {"the line of a closing brace", at("\n    },", 1), "$.shop.stock.note"},
        {"an array element's indentation", at("\n      2\n", 1), "$.shop.list[1]"},
    };
    JsonTexts texts(doc);
    for (const auto& t : texts.cases()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / " + t.name);
            EXPECT_EQ(path_at(t.tree, c.offset, t.window), c.expected);
        }
    }
    // The member begins at its key, also when found from the blanks before it.
    auto pairs = json_path_at_offset(add_text(doc), JsonCheckpoint{}, at("\n      \"count\"", 1), CancelFlag());
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 3u);
    // The start lies ahead of the target here: the target is the first blank of the line and the
    // key comes six bytes later.
    EXPECT_EQ((*pairs)[2].second, doc.find("\"count\""));
}

TEST(JsonCheckpoints, EveryIntervalAndEarlyEnd) {
    // Records of 100 bytes each; an interval of 1,000 bytes.
    std::string doc = "[";
    for (int i = 0; i < 100; ++i) {
        std::string rec = "{\"k\":\"" + std::string(86, 'a' + i % 26) + "\"},";
        doc += rec;
    }
    // Replaces the comma after the last record, so the array is closed without a trailing comma.
    doc.back() = ']';
    ProgressPair progress = ProgressPair::new_pair(0);
    auto list = build_json_checkpoints(add_text(doc), 1000, CancelFlag(), &progress, 64);
    ASSERT_TRUE(list);
    ASSERT_GE(list->size(), 10u);
    // The list begins with the start of the document, so an offset before the first saved state
    // has an entry to walk from too.
    EXPECT_EQ((*list)[0], JsonCheckpoint{});
    EXPECT_EQ(progress.total.get(), doc.size());
    for (std::size_t i = 1; i < list->size(); ++i) {
        EXPECT_GE((*list)[i].offset, (*list)[i - 1].offset + 1000);
        // Resuming from any checkpoint gives the same path as walking from the start.
        const std::uint64_t target = (*list)[i].offset + 50;
        auto from_cp = json_path_at_offset(add_text(doc), (*list)[i], target, CancelFlag());
        ASSERT_TRUE(from_cp);
        std::vector<JsonPathStep> steps;
        // The start offsets are dropped because json_path_text takes steps alone.
        for (auto& p : *from_cp) steps.push_back(p.first);
        EXPECT_EQ(json_path_text(steps), path_at(add_text(doc), target));
    }
    // Progress ends at the last checkpoint, not at the total, so the two numbers need not meet
    // when the work is done.
    EXPECT_EQ(progress.done.get(), list->back().offset);

    // Broken JSON ends the list early without an error.
    std::string broken = std::string(1500, ' ') + "[1, \"abc";
    auto early = build_json_checkpoints(add_text(broken), 1000, CancelFlag());
    ASSERT_TRUE(early);
    EXPECT_EQ(early->size(), 2u);

    // Cancellation is an error, unlike broken input, so a list cut short by the user is not
    // mistaken for a finished one.
    CancelFlag cancel;
    cancel.set();
    auto cancelled = build_json_checkpoints(add_text(doc), 1000, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is_cancelled());
}

TEST(JsonCheckpoints, TwentyMebibytesAtTheProgramInterval) {
    std::string doc = "[";
    const std::string rec = "{\"id\":12345,\"name\":\"abcdefghijklmnopqrstuvwxyz\"},";
    while (doc.size() < 20u * 1024 * 1024) doc += rec;
    doc.back() = ']';
    JsonTexts texts(doc, test::kUtf8Text, false);
    const auto& t = texts.cases().back();  // a mapped file
    auto list = build_json_checkpoints(t.tree, kJsonCheckpointInterval, CancelFlag());
    ASSERT_TRUE(list);
    // One entry for the start and two for the intervals that fit into the text. The first of those
    // may come less than 20 bytes late, under half of a 49-byte record.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_GE((*list)[1].offset, kJsonCheckpointInterval);
    EXPECT_LT((*list)[1].offset, kJsonCheckpointInterval + 20);
    EXPECT_GE((*list)[2].offset, (*list)[1].offset + kJsonCheckpointInterval);

    // Half of the text with a broken end keeps the start and the one checkpoint reached before the
    // break.
    std::string broken = doc.substr(0, 10u * 1024 * 1024) + "\"unterminated";
    auto early = build_json_checkpoints(add_text(broken), kJsonCheckpointInterval, CancelFlag());
    ASSERT_TRUE(early);
    EXPECT_EQ(early->size(), 2u);
}

}  // namespace
}  // namespace quorvel
