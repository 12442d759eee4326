// One open tab as the state file and named session files remember it (`tab=` lines), and the
// small codecs its text form is made of. A tab record is a single line:
// "{caret}|{scroll}|{wrap}|{bookmarks}|{path}", the path optionally followed by U+001F and the
// remote location. The readers never fail loudly: a value that cannot be a record gives none,
// damaged numbers inside one are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct TabRecord {
    std::uint64_t caret = 0;   // byte offset of the caret
    std::uint64_t scroll = 0;  // byte offset of the view's first row
    bool wrap = false;
    std::vector<std::uint64_t> bookmarks;  // byte offsets, in the tab's (sorted) order
    std::string path;                      // the tab's file, or the location it was opened from
    std::optional<std::string> remote;     // the remote location of a tab showing a remote file

    bool operator==(const TabRecord&) const = default;
};

// Separates the path from the remote location inside the last field.
inline constexpr char kRemoteSeparator = '\x1F';

std::string tab_record_text(const TabRecord& record);
// None when the value has fewer than five fields.
std::optional<TabRecord> parse_tab_record(std::string_view value);

// The value split at "|" into at most five pieces from the left; the fifth is the rest.
std::vector<std::string_view> parse_tab_record_fields(std::string_view value);
// Unsigned decimal numbers joined by ",": each piece an optional "+" and digits, at most
// 2^64 - 1; empty and unreadable pieces are skipped, so a damaged entry loses only itself.
std::vector<std::uint64_t> parse_tab_record_numbers(std::string_view text);
// Each number in plain decimal.
std::vector<std::string> join_u64_list(const std::vector<std::uint64_t>& numbers);

// An unsigned decimal number: an optional leading "+", then only digits, at most 2^64 - 1.
std::optional<std::uint64_t> parse_state_number(std::string_view text);

}  // namespace quorvel
