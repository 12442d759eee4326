/*
 * Turns a tab into its one-line text and back. tab_record_text joins the numbers, bookmarks and
 * path with bars; parse_tab_record cuts the line at the same bars and passes the numeric pieces
 * through parse_state_number. Nothing is escaped, so the format relies on the path standing last.
 */
#include "state/tab_record.h"

#include <fmt/format.h>

namespace quorvel {

std::optional<std::uint64_t> parse_state_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
        // 1844674407370955161, digit 5 gives exactly 2^64 - 1 and passes, while digit 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> parse_tab_record_fields(std::string_view value) {
    std::vector<std::string_view> fields;
    // Stopping after four bars keeps a path with bars whole: "5|0|1||a|b" gives "5", "0", "1", ""
    // and "a|b".
    while (fields.size() < 4) {
        const auto bar = value.find('|');
        if (bar == std::string_view::npos) break;
        fields.push_back(value.substr(0, bar));
        value.remove_prefix(bar + 1);
    }
    fields.push_back(value);
    return fields;
}

std::vector<std::uint64_t> parse_tab_record_numbers(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const auto comma = text.find(',');
        // For the last piece `comma` is npos, so substr takes the whole rest. "3,x,7" gives 3 and
        // 7.
        if (auto n = parse_state_number(text.substr(0, comma))) numbers.push_back(*n);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return numbers;
}

std::vector<std::string> join_u64_list(const std::vector<std::uint64_t>& numbers) {
    std::vector<std::string> texts;
    texts.reserve(numbers.size());
    for (const std::uint64_t n : numbers) texts.push_back(std::to_string(n));
    return texts;
}

std::string tab_record_text(const TabRecord& r) {
    std::string bookmarks;
    for (const std::string& n : join_u64_list(r.bookmarks)) {
        if (!bookmarks.empty()) bookmarks += ',';
        bookmarks += n;
    }
    std::string text = fmt::format("{}|{}|{}|{}|{}", r.caret, r.scroll, r.wrap ? '1' : '0', bookmarks, r.path);
    if (r.remote) {
        text += kRemoteSeparator;
        text += *r.remote;
    }
    return text;
}

std::optional<TabRecord> parse_tab_record(std::string_view value) {
    const std::vector<std::string_view> fields = parse_tab_record_fields(value);
    if (fields.size() < 5) return std::nullopt;
    TabRecord r;
    r.caret = parse_state_number(fields[0]).value_or(0);
    r.scroll = parse_state_number(fields[1]).value_or(0);
    r.wrap = fields[2] == "1";
    r.bookmarks = parse_tab_record_numbers(fields[3]);
    const std::string_view last = fields[4];
    const auto separator = last.find(kRemoteSeparator);
    r.path = std::string(last.substr(0, separator));
    // A separator with nothing after it gives an empty remote, which differs from none and is
    // written back with its separator.
    if (separator != std::string_view::npos) r.remote = std::string(last.substr(separator + 1));
    return r;
}

}  // namespace quorvel
