// The streaming JSON re-formatter behind "Format JSON (pretty)" and "Minify JSON": a
// character-level state machine (strings, escapes and a stack of open brackets) that re-indents
// or compacts a JSON text handed over in pieces cut anywhere between characters, a selection in
// memory or a whole document of any size in windows. It does not parse JSON: misplaced colons,
// missing commas and bare words go through unchanged. JSON Lines keep one record per line.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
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

// The indent of "Format JSON (pretty)" (two spaces).
inline constexpr std::string_view kJsonPrettyIndent = "  ";
// The deepest nesting the indented form takes (the compact form takes any): past it the output
// would grow with the square of the depth.
inline constexpr std::size_t kJsonPrettyDepthLimit = 1000;

// Where the output goes while it is made, for callers that write it out: whenever `out` holds
// at least `threshold` bytes it is handed to `hand_on`, which takes the bytes and empties it, so
// deep nesting (whose indents grow with every level) never piles up in memory. The cut always
// falls between whole characters. `hand_on` answers false to stop the run; the caller keeps the
// reason, and the run then fails with an empty text.
struct JsonOutputSink {
    std::size_t threshold = 0;
    std::function<bool(std::string& out)> hand_on;
};

// Appends `piece` (valid UTF-8) re-formatted to `out` and advances `state`. Fails with
// "Line break inside a JSON string (line {}).", "Unexpected “{}” (line {}).",
// "“{}” does not close “{}” (line {}).", "Unexpected “,” outside an object or array (line {})." or,
// when indenting, "The JSON is nested deeper than 1000 levels (line {}).";
// `out` then holds everything written (and not handed on) before the failure.
std::expected<void, std::string> reformat_json_text(JsonReformatState& state, std::string_view piece, std::string& out,
                                                    const JsonOutputSink* sink = nullptr);

// The end check after the last piece: "A JSON string is not closed.", "“{}” is not closed."
// with the innermost open bracket; otherwise appends the line break once when the input ended
// with it.
std::expected<void, std::string> finish_json_reformat(const JsonReformatState& state, std::string& out);

// A text held in memory re-formatted in one piece (indent none: compact), with the end check.
std::expected<std::string, std::string> reformat_json_string(std::string_view text,
                                                             std::optional<std::string_view> indent,
                                                             std::string_view line_break);

}  // namespace quorvel
