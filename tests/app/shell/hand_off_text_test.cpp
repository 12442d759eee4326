// The hand-off's texts: the lock file line and the request codec, with a table of good and
// damaged requests.
#include "app/shell/hand_off_text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// 32 hex digits, the text form of a 16-byte token.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Splits at line feeds. A final line feed adds no empty line, so "a\nb\n" gives "a" and "b", but
// an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        // The last line may lack its line feed; it then runs to the end of the text.
        lines.push_back(text.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    return lines;
}

// Broken structure refuses the whole request: a wrong first line, an unknown word, a missing TAB
// or an empty line. A bad line number is milder and costs only the number, so the file still
// opens.
TEST(HandOffText, RequestsGoodAndDamaged) {
    const std::string head = "quorvel-open 1 " + kToken;
    struct Case {
        const char* label;
        std::vector<std::string> lines;
        // Empty means refused. That differs from OpenRequest{}, a valid request that asks for
        // nothing.
        std::optional<OpenRequest> expected;
    };
    const auto files = [](std::vector<FileTarget> f) {
        OpenRequest r;
        r.files = std::move(f);
        return r;
    };
    OpenRequest with_find = files({{"/a.log", 3}});
    // Only the first two TABs of a find line separate fields, so "find\trw\ta\tb" has the mode
    // "rw" and the text "a\tb". The three flags follow the letters r, c and w in that order.
    with_find.find = OpenSearch{"a\tb", true, false, true};
    with_find.follow = true;
    OpenRequest plain_find;
    plain_find.find = OpenSearch{"x", false, false, false};
    OpenRequest later_find;
    // The later line replaces the search as a whole. The r of the first line is not carried over,
    // and only c from the second is set.
    later_find.find = OpenSearch{"second", false, true, false};

    // The token must match in full: 31 digits or 33 are both refused, though spaces after it are
    // ignored. The second TAB of a file line may be missing when there is no line number.
    const std::vector<Case> cases = {
        {"files, lines and no line", {head, "file\t/a.log\t12", "file\t/b.log\t", "file\t/c.log", "."},
         files({{"/a.log", 12}, {"/b.log", std::nullopt}, {"/c.log", std::nullopt}})},
        {"a plus sign before the line", {head, "file\t/a.log\t+12", "."}, files({{"/a.log", 12}})},
        {"a bad line number is no line",
         {head, "file\t/a\t-3", "file\t/b\t1x", "file\t/c\t99999999999999999999", "file\t/d\t+", "."},
         files({{"/a", std::nullopt}, {"/b", std::nullopt}, {"/c", std::nullopt}, {"/d", std::nullopt}})},
        {"a find text with a TAB arrives whole, with its switches and follow",
         {head, "file\t/a.log\t3", "find\trw\ta\tb", "follow", "."}, with_find},
        {"an empty mode is a literal, case-insensitive search", {head, "find\t\tx", "."}, plain_find},
        {"a later find line replaces an earlier one", {head, "find\tr\tfirst", "find\tc\tsecond", "."}, later_find},
        {"lines after the end line are ignored", {head, "file\t/a\t", ".", "garbage"}, files({{"/a", std::nullopt}})},
        {"no end line: the request ends with the lines", {head, "file\t/a\t1"}, files({{"/a", 1}})},
        {"the token followed by spaces", {head + "   ", "."}, OpenRequest{}},
        {"no lines at all", {}, std::nullopt},
        {"no protocol line", {"file\t/a\t1", "."}, std::nullopt},
        {"another protocol version", {"quorvel-open 2 " + kToken, "."}, std::nullopt},
        {"no token", {"quorvel-open 1", "file\t/a\t", "."}, std::nullopt},
        {"a wrong token", {"quorvel-open 1 " + std::string(32, '0'), "file\t/a\t", "."}, std::nullopt},
        {"a token cut short", {"quorvel-open 1 " + kToken.substr(0, 31), "."}, std::nullopt},
        {"a token with more behind it", {head + "0", "."}, std::nullopt},
        {"an empty line between the files", {head, "file\t/a\t", "", "file\t/b\t", "."}, std::nullopt},
        {"file without a TAB", {head, "file", "."}, std::nullopt},
        {"find without a TAB", {head, "find", "."}, std::nullopt},
        {"find without its second TAB", {head, "find\tr", "."}, std::nullopt},
        {"an unknown word", {head, "open\t/a", "."}, std::nullopt},
        {"garbage", {"\x01\x02\xff garbage", "."}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_open_request(c.lines, kToken), c.expected) << c.label;
    }
}

TEST(HandOffText, RequestTextRoundTripsAndDropsLineBreaksOfTheSearch) {
    OpenRequest request;
    request.files = {{"/var/log/a b.log", 7}, {"ssh://h/x", std::nullopt}};
    // A request is read line by line, so a line break in the search text would split it into a
    // second, unknown line. CR and LF each become a space, which is why two spaces come back.
    request.find = OpenSearch{"one\r\ntwo", false, true, false};
    request.follow = true;
    // Set to show that this field stays out of the text; the parsed copy must have none.
    request.stdin_file = "/tmp/never-sent";
    const std::string text = hand_off_request_text(request, kToken);
    EXPECT_EQ(text, "quorvel-open 1 " + kToken +
                        "\nfile\t/var/log/a b.log\t7\nfile\tssh://h/x\t\nfind\tc\tone  two\nfollow\n.\n");

    const auto back = parse_open_request(lines_of(text), kToken);
    ASSERT_TRUE(back);
    // Fields are compared one by one, because the search text and stdin_file are meant to differ
    // from the original.
    EXPECT_EQ(back->files, request.files);
    EXPECT_EQ(back->find, (OpenSearch{"one  two", false, true, false}));
    EXPECT_TRUE(back->follow);
    EXPECT_FALSE(back->stdin_file);

    // The letters come in the fixed order r, c, w, and a switch that is off leaves no gap.
    EXPECT_EQ(find_mode_letters(OpenSearch{"x", true, true, true}), "rcw");
    EXPECT_EQ(find_mode_letters(OpenSearch{"x", false, false, true}), "w");
}

// The line holds a port, the token and a process id. Port and token are required: 65536 is past
// the largest port, so nothing is returned. The process id is optional, and a bad one, such as
// 99999999999, which doesn't fit in 32 bits, is dropped while the rest is kept. Words after it are
// ignored.
TEST(HandOffText, LockFileLine) {
    EXPECT_EQ(lock_file_text(40123, kToken, 777), "40123 " + kToken + " 777\n");
    struct Case {
        std::string text;
        std::optional<LockFileInfo> expected;
    };
    const std::vector<Case> cases = {
        {"40123 " + kToken + " 777\n", LockFileInfo{40123, kToken, 777u}},
        {"+40123 " + kToken + " +777 extra words\n", LockFileInfo{40123, kToken, 777u}},
        {"40123 " + kToken + " not-a-pid", LockFileInfo{40123, kToken, std::nullopt}},
        {"40123 " + kToken, LockFileInfo{40123, kToken, std::nullopt}},
        {"40123 " + kToken + " 99999999999", LockFileInfo{40123, kToken, std::nullopt}},
        {"40123\n", std::nullopt},  // no token
        {"65536 " + kToken, std::nullopt},
        {"-1 " + kToken, std::nullopt},
        {"port " + kToken, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_lock_file(c.text), c.expected) << c.text;
}

TEST(HandOffText, TokensAndTheirComparison) {
    unsigned char bytes[kHandOffTokenBytes];
    // Gives 01, 12, 23 and so on up to ef, and the last value, 256, wraps to 00. The token
    // therefore shows that leading zeros are kept and that digits are lower case.
    for (std::size_t i = 0; i < kHandOffTokenBytes; ++i) bytes[i] = static_cast<unsigned char>(i * 17 + 1);
    const std::string token = token_from_bytes(bytes);
    EXPECT_EQ(token, "0112233445566778899aabbccddeef00");
    EXPECT_TRUE(tokens_equal(token, token));
    // Covers a difference in length, in the first character and in the last, so a comparison of
    // only a part would be noticed.
    EXPECT_FALSE(tokens_equal(token, token.substr(0, 31)));
    EXPECT_FALSE(tokens_equal(token, "1" + token.substr(1)));
    EXPECT_FALSE(tokens_equal(token, token.substr(0, 31) + "1"));
    EXPECT_FALSE(tokens_equal("", token));
    EXPECT_TRUE(protocol_line_accepted("quorvel-open 1 " + token + " \t", token));
    // An empty expected token refuses even a well-formed line.
    EXPECT_FALSE(protocol_line_accepted("quorvel-open 1 " + token, ""));  // no server token
}

}  // namespace
}  // namespace quorvel
