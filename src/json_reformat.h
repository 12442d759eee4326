// The streaming JSON re-formatter behind "Format JSON" and "Minify JSON": a character-level
// state machine (strings, escapes and a stack of open brackets) that re-indents or compacts a
// JSON text handed over in pieces cut anywhere between characters. It does not parse JSON:
// misplaced colons, missing commas and bare words go through unchanged. Also the numeric key
// by which "sort by number" orders lines.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The whole state of one re-format run; a piece may end inside a string or between a backslash
// and the character it escapes, and the next piece carries on.
struct JsonReformatState {
    std::vector<char> stack;            // open brackets, '[' or '{'
    std::string tail;                   // the last two characters of all input so far
    std::string line_break;             // "\r\n", "\n" or "\r"
    std::optional<std::string> indent;  // per nesting level; none: the compact form
    std::uint64_t line = 1;             // LFs met outside strings, plus 1
    bool in_string = false;
    bool escaped = false;
    bool break_pending = false;      // after '[', '{' and ','
    bool just_opened = false;        // right after '[' or '{'
    bool top_break_pending = false;  // an LF at the top level after a value
    bool value_seen = false;

    static JsonReformatState fresh(std::string line_break, std::optional<std::string> indent);
};

// The indent of "Format JSON" (two spaces).
inline constexpr std::string_view kJsonPrettyIndent = "  ";

// Appends `piece` re-formatted to `out` and advances `state`. Fails with
// "Line break inside a JSON string (line {}).", "Unexpected “{}” (line {}).",
// "“{}” does not close “{}” (line {})." or "Unexpected “,” outside an object or array (line {}).";
// `out` then holds everything written before the failure.
std::expected<void, std::string> reformat_json_text(JsonReformatState& state, std::string_view piece, std::string& out);

// The number at the start of a line: White_Space skipped, then the longest run of decimal
// digits and '.' (a '+' or '-' only as its first character), parsed as a decimal number; none
// when the run does not parse (empty, a sign alone, two points).
std::optional<double> numeric_sort_key(std::string_view line);

}  // namespace quorvel
