/*
 * Checks how JSON is split into pieces: children of a container in batches, members of one
 * in-memory object, the array to work on, and foldable line ranges. Results are byte offsets into
 * the text, so many checks cut the document at the returned offsets and compare the slice. The
 * batch lister returns a cursor, and handing it to the next call continues the listing. Tests on
 * larger documents repeat over the snapshots and window sizes of JsonTexts.
 */
#include "json/children.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"

namespace quorvel {
namespace {

using test::add_text;
using test::JsonTexts;

// Element i has the value i, so array_of(3) is "[0, 1, 2]" and a child's ordinal can be checked
// against its text.
std::string array_of(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(i);
    return s + "]";
}

// With 201 elements and a limit of 200, the first batch holds ordinals 0 to 199 and its cursor
// stands on the first byte of "200". Ordinals run on across batches, so the second batch's one
// child is 200, not 0.
TEST(ListJsonChildren, BatchesAndResume) {
    const std::string doc = array_of(201);
    JsonTexts texts(doc, test::kUtf8Text, false);
    for (const auto& t : texts.cases()) {
        SCOPED_TRACE(t.name);
        auto first = list_json_children(t.tree, 0, ChildCursor::fresh(), 200, CancelFlag(), t.window);
        ASSERT_TRUE(first) << first.error().message;
        ASSERT_EQ(first->children.size(), 200u);
        EXPECT_EQ(first->children[199].ordinal, 199u);
        EXPECT_EQ(first->next.container, ChildContainer::Array);
        EXPECT_EQ(first->next.ordinal, 200u);
        EXPECT_EQ(doc.substr(first->next.offset, 3), "200");
        auto second = list_json_children(t.tree, 0, first->next, 200, CancelFlag(), t.window);
        ASSERT_TRUE(second);
        ASSERT_EQ(second->children.size(), 1u);
        EXPECT_EQ(second->children[0].ordinal, 200u);
        EXPECT_TRUE(second->next.is_end());
    }
    // When the last child exactly fills the batch, the lister must still notice the closing
    // bracket behind it. Otherwise the caller would be sent back for an empty batch.
    auto exact = list_json_children(add_text(array_of(200)), 0, ChildCursor::fresh(), 200, CancelFlag());
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->children.size(), 200u);
    EXPECT_TRUE(exact->next.is_end());
}

TEST(ListJsonChildren, MembersKindsAndErrors) {
    const std::string doc = R"({"s": "x", "a": [1], "o": {}, "n": -2, "t": true})";
    auto batch = list_json_children(add_text(doc), 0, ChildCursor::fresh(), 10, CancelFlag());
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->children.size(), 5u);
    const ChildKind kinds[] = {ChildKind::String, ChildKind::Array, ChildKind::Object, ChildKind::Other,
                               ChildKind::Other};
    const char* names[] = {"s", "a", "o", "n", "t"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(batch->children[i].kind, kinds[i]);
        EXPECT_EQ(batch->children[i].name, names[i]);
    }
    // The end is exclusive: "[1]" begins at byte 16 and ends at 19, a length of 3.
    EXPECT_EQ(doc.substr(batch->children[1].start, batch->children[1].end - batch->children[1].start), "[1]");

    for (const char* empty : {"[]", "{ }", "42"}) {
        SCOPED_TRACE(empty);
        auto r = list_json_children(add_text(empty), 0, ChildCursor::fresh(), 10, CancelFlag());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->children.empty());
        EXPECT_TRUE(r->next.is_end());
    }
    // The comma at byte 5 promises a value, but the bracket at byte 7 stands in its place. The
    // call fails as a whole, so the two children already read are not returned.
    auto trailing = list_json_children(add_text("[1, 2, ]"), 0, ChildCursor::fresh(), 10, CancelFlag());
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "unexpected ']' at byte 7");
    // A text cut off right after a comma is no complete listing: the missing child is an error,
    // while a container whose closing bracket alone is missing lists what it has.
    auto cut_array = list_json_children(add_text("[1, 2, "), 0, ChildCursor::fresh(), 10, CancelFlag());
    ASSERT_FALSE(cut_array);
    EXPECT_EQ(cut_array.error().message, "expected a value at the end of the file");
    EXPECT_FALSE(list_json_children(add_text("{\"a\": 1,"), 0, ChildCursor::fresh(), 10, CancelFlag()));
    auto unclosed = list_json_children(add_text("[1, 2"), 0, ChildCursor::fresh(), 10, CancelFlag());
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(unclosed->children.size(), 2u);
    EXPECT_TRUE(unclosed->next.is_end());
    auto no_colon = list_json_children(add_text("{\"a\" 1}"), 0, ChildCursor::fresh(), 10, CancelFlag());
    EXPECT_EQ(no_colon.error().message, "expected ':' at byte 5, found '1'");
}

// Blanks before the object and text after it are accepted. Keys come back decoded, so the
// backslash and n in the second key become a line feed, while values are located as raw text and
// keep their quotes and backslashes. The brace inside the string must not end the object.
TEST(JsonObjectMembers, SplitsRecordsInMemory) {
    const std::string line = R"( {"a": 1, "b\n": "x\"}", "c": [1, {"d": 2}]} trailing)";
    auto m = json_object_members(line);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[1].key, "b\n");
    EXPECT_EQ(line.substr((*m)[1].value_start, (*m)[1].value_end - (*m)[1].value_start), "\"x\\\"}\"");
    EXPECT_EQ(line.substr((*m)[2].value_start, (*m)[2].value_end - (*m)[2].value_start), "[1, {\"d\": 2}]");
    EXPECT_EQ(json_object_members("{}")->size(), 0u);
    for (const char* bad : {"[1]", "{\"a\": ", "{\"a\": [1, 2", "{\"a\" 1}", "{\"a\": 1 \"b\": 2}", "{a: 1}", "{\"a\": 1,"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(json_object_members(bad));
    }
    // The result is the offset just past the value, or nothing when no complete value starts
    // there: at the end of the text, in an open string, on a comma. Bracket kinds are not paired,
    // so "[1}" ends at 3.
    EXPECT_EQ(json_value_end("abc", 3), std::nullopt);
    EXPECT_EQ(json_value_end("\"ab", 0), std::nullopt);
    EXPECT_EQ(json_value_end("[1}", 0), std::optional<std::size_t>(3));
    EXPECT_EQ(json_value_end("12,", 0), std::optional<std::size_t>(2));
    EXPECT_EQ(json_value_end(",", 0), std::nullopt);
}

TEST(LocateJsonArray, TopLevelOrFirstArrayMember) {
    // Members are tried in order: "n" holds a number, so "items" wins with its bracket at byte 18,
    // and the later array "more" is not chosen.
    EXPECT_EQ(*locate_json_array(add_text("  [1]"), CancelFlag()), (LocatedArray{2, "$"}));
    EXPECT_EQ(*locate_json_array(add_text(R"({"n": 1, "items": [1], "more": []})"), CancelFlag()),
              (LocatedArray{18, "$.items"}));
    EXPECT_EQ(locate_json_array(add_text(R"({"a": 1})"), CancelFlag()).error().message,
              "no array in the file's top-level object");
    EXPECT_EQ(locate_json_array(add_text("12"), CancelFlag()).error().message,
              "the file is not a JSON array or object");
    EXPECT_EQ(locate_json_array(add_text(""), CancelFlag()).error().message, "the file is empty");
}

TEST(JsonFoldRanges, ContainersAtOneDepth) {
    const std::string doc = "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": {\n    \"y\": [\n      1\n    ]\n  },\n  \"c\": 3,\n  \"d\": {}\n}\n";
    JsonTexts texts(doc, test::kUtf8Text, false);
    for (const auto& t : texts.cases()) {
        SCOPED_TRACE(t.name);
        auto depth1 = json_fold_ranges(t.tree, 1, CancelFlag(), t.window);
        ASSERT_TRUE(depth1) << depth1.error().message;
        EXPECT_FALSE(depth1->truncated);
        ASSERT_EQ(depth1->folds.size(), 2u);  // "d": {} opens and closes on one line
        // A fold starts at its line's first byte, indentation included, so the one for "a" starts
        // at byte 2, not at the key on byte 4.
        EXPECT_EQ(depth1->folds[0].start, doc.find("  \"a\""));
        EXPECT_EQ(depth1->folds[1].start, doc.find("  \"b\""));
        auto depth2 = json_fold_ranges(t.tree, 2, CancelFlag(), t.window);
        ASSERT_TRUE(depth2);
        ASSERT_EQ(depth2->folds.size(), 1u);
        EXPECT_EQ(depth2->folds[0].start, doc.find("    \"y\""));
    }
    // Adjacent lines fold nothing.
    auto adjacent = json_fold_ranges(add_text("{\"a\": {\n}}"), 1, CancelFlag());
    ASSERT_TRUE(adjacent);
    EXPECT_TRUE(adjacent->folds.empty());
    EXPECT_TRUE(json_fold_ranges(add_text("{}"), 0, CancelFlag())->folds.empty());
}

}  // namespace
}  // namespace quorvel
