/*
 * Re-indents or compacts JSON text character by character, and reads the number at the start of a
 * line for sorting. reformat_json_text takes the text piece by piece; what must survive from one
 * piece to the next, such as open brackets, an unfinished string or a line break still owed, is in
 * JsonReformatState. Pieces must therefore come in order and with the same state, which starts
 * from fresh. Line breaks are owed rather than written at once, because the next character decides
 * whether they are needed and how deep. numeric_sort_key stands alone and keeps no state.
 */
#include "json_reformat.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdlib>

#include "utf8.h"

namespace quorvel {

JsonReformatState JsonReformatState::fresh(std::string line_break, std::optional<std::string> indent) {
    JsonReformatState s;
    s.line_break = std::move(line_break);
    s.indent = std::move(indent);
    return s;
}

namespace {

// Keeps the last two characters of everything seen, so the end check knows whether the input
// ended with the line break.
void update_tail(std::string& tail, std::string_view piece) {
    std::size_t chars = 0;
    // Walks back from the end, stepping over UTF-8 continuation bytes so that cut lands on the
    // first byte of a character.
    std::size_t cut = piece.size();
    while (cut > 0 && chars < 2) {
        --cut;
        while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) --cut;
        ++chars;
    }
    if (chars >= 2) {
        tail.assign(piece.substr(cut));
        return;
    }
    // A shorter piece joins the old tail: "a\r" and then "\n" leave "\r\n".
    tail.append(piece);
    // Drop leading characters of the tail until two remain.
    std::size_t count = 0;
    for (std::size_t i = 0; i < tail.size();) {
        utf8::next(tail, i);
        ++count;
    }
    while (count > 2) {
        std::size_t i = 0;
        utf8::next(tail, i);
        tail.erase(0, i);
        --count;
    }
}

// indent must be set when depth is above zero; the callers test it first.
void write_line_start(const JsonReformatState& s, std::size_t depth, std::string& out) {
    out += s.line_break;
    for (std::size_t k = 0; k < depth; ++k) out += *s.indent;
}

}  // namespace

std::expected<void, std::string> reformat_json_text(JsonReformatState& s, std::string_view piece, std::string& out) {
    update_tail(s.tail, piece);
    std::size_t i = 0;
    while (i < piece.size()) {
        const std::size_t at = i;
        const char32_t c = utf8::next(piece, i);
        const std::string_view ch = piece.substr(at, i - at);
        // Inside a string the characters are copied as they are, blanks too. escaped is tested
        // before the quote, so the inner quote of "a\"b" does not end the string.
        if (s.in_string) {
            out += ch;
            if (s.escaped) {
                s.escaped = false;
            } else if (c == U'"') {
                s.in_string = false;
            } else if (c == U'\\') {
                s.escaped = true;
            } else if (c == U'\n') {
                return std::unexpected(fmt::format("Line break inside a JSON string (line {}).", s.line));
            }
            continue;
        }
        if (c == U'\n') {
            ++s.line;
            // The break is only remembered here and written before the next value. Several LFs in
            // a row so give one break, and those at the end of the input give none.
            if (s.stack.empty() && s.value_seen) s.top_break_pending = true;
            continue;
        }
        if (utf8::is_white_space(c)) continue;
        if (c == U'}' || c == U']') {
            const char close = static_cast<char>(c);
            if (s.stack.empty()) return std::unexpected(fmt::format("Unexpected “{}” (line {}).", close, s.line));
            const char open = s.stack.back();
            // The stack holds only '{' and '[', so the two tests differ just when the kinds do.
            if ((close == '}') != (open == '{')) {
                return std::unexpected(fmt::format("“{}” does not close “{}” (line {}).", close, open, s.line));
            }
            s.stack.pop_back();
            // A bracket closed right after it was opened gets no line break, so { } becomes {}.
            // The pop comes first so that the closing bracket stands at the depth of the line that
            // opened it.
            if (!s.just_opened && s.indent) write_line_start(s, s.stack.size(), out);
            out.push_back(close);
            s.break_pending = false;
            s.just_opened = false;
            continue;
        }
        if (s.stack.empty() && s.value_seen && s.top_break_pending) out += s.line_break;
        s.top_break_pending = false;
        // The compact form owes breaks too, but drops them here without writing.
        if (s.break_pending) {
            if (s.indent) write_line_start(s, s.stack.size(), out);
            s.break_pending = false;
        }
        s.just_opened = false;
        s.value_seen = true;
        switch (c) {
        case U'"':
            out.push_back('"');
            s.in_string = true;
            break;
        case U',':
            if (s.stack.empty()) {
                return std::unexpected(
                    fmt::format("Unexpected “,” outside an object or array (line {}).", s.line));
            }
            out.push_back(',');
            s.break_pending = true;
            break;
        case U':':
            out.push_back(':');
            if (s.indent) out.push_back(' ');
            break;
        case U'[':
        case U'{':
            out.push_back(static_cast<char>(c));
            s.stack.push_back(static_cast<char>(c));
            s.break_pending = true;
            s.just_opened = true;
            break;
        default: out += ch; break;
        }
    }
    return {};
}

std::optional<double> numeric_sort_key(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t next = i;
        if (!utf8::is_white_space(utf8::next(line, next))) break;
        i = next;
    }
    std::size_t end = i;
    // Only a sign, digits and points are taken: "-12.5 kg" gives -12.5, "1e5" gives 1 and "1.2.3"
    // gives none.
    if (end < line.size() && (line[end] == '+' || line[end] == '-')) ++end;
    while (end < line.size() && ((line[end] >= '0' && line[end] <= '9') || line[end] == '.')) ++end;
    std::string_view run = line.substr(i, end - i);
    if (!run.empty() && run.front() == '+') run.remove_prefix(1);  // from_chars takes no '+'
    if (run.empty() || run.front() == '+') return std::nullopt;
    bool digit = false;
    int points = 0;
    for (const char ch : run) {
        if (ch == '.') ++points;
        if (ch >= '0' && ch <= '9') digit = true;
    }
    if (!digit || points > 1) return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Hundreds of digits: strtod rounds to infinity or to zero as a decimal number would.
        const std::string copy(run);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc() || ptr != run.data() + run.size()) return std::nullopt;
    return value;
}

}  // namespace quorvel
