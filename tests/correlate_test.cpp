/*
 * Runs the id finder over single log lines: a key list is turned into finders, the finders search
 * one line under a cap, and the result is compared with the expected label and value pairs. The
 * comparison covers order as well as content: key matches come before bare UUIDs, which carry the
 * label "uuid". A second test looks at the finders themselves and at empty input.
 */
#include "correlate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The expected ids are listed in the order they must be returned; an empty list means the line
// must yield nothing.
struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string line;
    std::size_t cap;
    std::vector<FoundId> ids;
};

TEST(FindIds, KeysAndUuidsOnOneLine) {
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    // The same id as uuid, in capitals. After a keyed uuid it counts as a repeat, but alone on a
    // line it is reported with its capitals kept.
    const std::string upper_uuid = "123E4567-E89B-12D3-A456-426614174000";
    const std::string other_uuid = "00000000-0000-4000-8000-00000000abcd";
    // Lengths on either side of the limit. The letters differ, so a 129-byte value that was cut
    // instead of skipped would show up as a run of w under key a.
    const std::string v128(128, 'v');
    const std::string v129(129, 'w');
    const std::vector<Case> cases = {
        {"final dot removed", {"request_id"}, "done request_id=r-17.", 4, {{"request_id", "r-17"}}},
        {"quoted key and value, key case kept", {"request_id"}, "{\"REQUEST_ID\": \"r-17\"}", 4,
         {{"REQUEST_ID", "r-17"}}},
        {"key inside a longer name", {"id"}, "user_id=5", 4, {}},
        {"key after a dash", {"id"}, "trace-id=5", 4, {}},
        {"key after a parenthesis", {"id"}, "(id=5)", 4, {{"id", "5"}}},
        {"key at the line start with spaces", {"id"}, "id :  7/", 4, {{"id", "7"}}},
        {"single quotes", {"sid"}, "'sid'='abc_1'", 4, {{"sid", "abc_1"}}},
        {"same value under two keys is listed once", {"a", "b"}, "a=x b=x b=y", 4, {{"a", "x"}, {"b", "y"}}},
        {"uuid under a key is not listed again", {"trace_id"}, "trace_id=" + uuid + " also " + upper_uuid, 4,
         {{"trace_id", uuid}}},
        {"bare uuids after the keys", {"k"}, other_uuid + " k=1 " + uuid, 4,
         {{"k", "1"}, {"uuid", other_uuid}, {"uuid", uuid}}},
        {"129 bytes are skipped, 128 kept", {"a", "b"}, "a=" + v129 + " b=" + v128, 4, {{"b", v128}}},
        {"cap stops before the uuids", {"k"}, "k=1 k=2 k=3 k=4 k=5 k=6 " + uuid, 4,
         {{"k", "1"}, {"k", "2"}, {"k", "3"}, {"k", "4"}}},
        {"empty key list still finds uuids", {}, "x " + upper_uuid + " y", 4, {{"uuid", upper_uuid}}},
        {"blank keys are dropped", {"  ", ""}, "id=5 " + uuid, 4, {{"uuid", uuid}}},
        {"a dot in a key matches only a dot", {"req.id"}, "reqXid=1 req.id=2", 4, {{"req.id", "2"}}},
        {"keys are trimmed", {" span "}, "span=s1", 4, {{"span", "s1"}}},
        {"value must start with a letter or digit", {"id"}, "id=-5 id=.6", 4, {}},
        {"value stops at other characters", {"id"}, "id=ab,cd id=x%y", 4, {{"id", "ab"}, {"id", "x"}}},
        {"underscores are kept at the end", {"id"}, "id=a_", 4, {{"id", "a_"}}},
        {"cap 1 keeps the first uuid only", {}, uuid + " " + other_uuid, 1, {{"uuid", uuid}}},
        {"uuid needs word boundaries", {}, "x" + uuid, 4, {}},
        {"regex characters in keys are literal", {"a+b", "(c)"}, "a+b=1 aab=2 (c)=3", 4, {{"a+b", "1"}, {"(c)", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IdFinders finders = build_id_finders(c.keys);
        EXPECT_EQ(find_ids(finders, c.line, c.cap), c.ids);
    }
}

// The keys pattern stays unset when no key is left after trimming, and a tab counts as blank like
// a space.
TEST(BuildIdFinders, KeyPatternOnlyWithUsableKeys) {
    EXPECT_FALSE(build_id_finders({}).keys.has_value());
    EXPECT_FALSE(build_id_finders({" ", "\t"}).keys.has_value());
    EXPECT_TRUE(build_id_finders({"request_id"}).keys.has_value());
    EXPECT_TRUE(find_ids(build_id_finders({}), "", 4).empty());
    // A cap of 0 yields nothing even though the line holds a match.
    EXPECT_TRUE(find_ids(build_id_finders({"id"}), "id=1", 0).empty());
}

}  // namespace
}  // namespace quorvel
