#include "json/reformat.h"

#include <fmt/core.h>

#include <array>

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
    tail.append(piece);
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

// Hands `out` on when it has reached the sink's threshold; false when the sink stopped the run.
bool hand_on_full(std::string& out, const JsonOutputSink* sink) {
    if (!sink || out.size() < sink->threshold) return true;
    return sink->hand_on(out);
}

// A line break and the indent of `depth` levels; the indent of a deep level can be megabytes,
// so it is handed on as it grows.
bool write_line_start(const JsonReformatState& s, std::size_t depth, std::string& out, const JsonOutputSink* sink) {
    out += s.line_break;
    for (std::size_t k = 0; k < depth; ++k) {
        out += *s.indent;
        if (!hand_on_full(out, sink)) return false;
    }
    return true;
}

// Bytes that end a run copied unchanged inside a string.
constexpr std::array<bool, 256> make_string_stops() {
    std::array<bool, 256> t{};
    t['"'] = t['\\'] = t['\n'] = true;
    return t;
}
constexpr std::array<bool, 256> kStringStops = make_string_stops();

// ASCII bytes outside strings that are written unchanged with no effect on the state beyond
// "a value was written" (letters, digits, signs of numbers).
constexpr std::array<bool, 256> make_plain() {
    std::array<bool, 256> t{};
    for (int c = 0x21; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = true;
    for (char c : std::string_view("\"{}[],:")) t[static_cast<unsigned char>(c)] = false;
    return t;
}
constexpr std::array<bool, 256> kPlain = make_plain();

}  // namespace

std::expected<void, std::string> reformat_json_text(JsonReformatState& s, std::string_view piece, std::string& out,
                                                    const JsonOutputSink* sink) {
    update_tail(s.tail, piece);
    const char* data = piece.data();
    const std::size_t n = piece.size();
    const auto stopped = [] { return std::unexpected(std::string()); };
    std::size_t i = 0;
    while (i < n) {
        if (!hand_on_full(out, sink)) return stopped();
        if (s.in_string) {
            if (s.escaped) {
                // The escaped character, whatever it is (one whole UTF-8 sequence).
                const std::size_t at = i;
                utf8::next(piece, i);
                out.append(data + at, i - at);
                s.escaped = false;
                continue;
            }
            std::size_t j = i;
            while (j < n && !kStringStops[static_cast<unsigned char>(data[j])]) ++j;
            out.append(data + i, j - i);
            if (j == n) return {};
            out.push_back(data[j]);
            i = j + 1;
            if (data[j] == '"') {
                s.in_string = false;
            } else if (data[j] == '\\') {
                s.escaped = true;
            } else {
                return std::unexpected(fmt::format("Line break inside a JSON string (line {}).", s.line));
            }
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b == '\n') {
            ++s.line;
            if (s.stack.empty() && s.value_seen) s.top_break_pending = true;
            ++i;
            continue;
        }
        if (b == ' ' || b == '\t' || b == '\r' || b == '\v' || b == '\f') {
            ++i;
            continue;
        }
        std::size_t char_len = 1;
        if (b >= 0x80) {
            std::size_t next = i;
            const char32_t c = utf8::next(piece, next);
            char_len = next - i;
            if (utf8::is_white_space(c)) {
                i = next;
                continue;
            }
        }
        if (b == '}' || b == ']') {
            const char close = static_cast<char>(b);
            if (s.stack.empty()) return std::unexpected(fmt::format("Unexpected “{}” (line {}).", close, s.line));
            const char open = s.stack.back();
            if ((close == '}') != (open == '{')) {
                return std::unexpected(fmt::format("“{}” does not close “{}” (line {}).", close, open, s.line));
            }
            s.stack.pop_back();
            if (!s.just_opened && s.indent && !write_line_start(s, s.stack.size(), out, sink)) return stopped();
            out.push_back(close);
            s.break_pending = false;
            s.just_opened = false;
            ++i;
            continue;
        }
        if (s.stack.empty() && s.value_seen && s.top_break_pending) out += s.line_break;
        s.top_break_pending = false;
        if (s.break_pending) {
            if (s.indent && !write_line_start(s, s.stack.size(), out, sink)) return stopped();
            s.break_pending = false;
        }
        s.just_opened = false;
        s.value_seen = true;
        switch (b) {
            case '"':
                out.push_back('"');
                s.in_string = true;
                ++i;
                break;
            case ',':
                if (s.stack.empty()) {
                    return std::unexpected(fmt::format("Unexpected “,” outside an object or array (line {}).", s.line));
                }
                out.push_back(',');
                s.break_pending = true;
                ++i;
                break;
            case ':':
                out.push_back(':');
                if (s.indent) out.push_back(' ');
                ++i;
                break;
            case '[':
            case '{':
                // Each level indents every line inside it, so the pretty form of deep nesting
                // grows with the square of its depth: 2 MB nested a million deep would be 2 TB.
                if (s.indent && s.stack.size() >= kJsonPrettyDepthLimit) {
                    return std::unexpected(
                        fmt::format("The JSON is nested deeper than {} levels (line {}).", kJsonPrettyDepthLimit, s.line));
                }
                out.push_back(static_cast<char>(b));
                s.stack.push_back(static_cast<char>(b));
                s.break_pending = true;
                s.just_opened = true;
                ++i;
                break;
            default: {
                // A run of plain bytes (a number or a bare word) is written at once.
                std::size_t j = i + char_len;
                while (j < n && kPlain[static_cast<unsigned char>(data[j])]) ++j;
                out.append(data + i, j - i);
                i = j;
                break;
            }
        }
    }
    if (!hand_on_full(out, sink)) return stopped();
    return {};
}

std::expected<void, std::string> finish_json_reformat(const JsonReformatState& state, std::string& out) {
    if (state.in_string) return std::unexpected(std::string("A JSON string is not closed."));
    if (!state.stack.empty()) return std::unexpected(fmt::format("“{}” is not closed.", state.stack.back()));
    if (!state.line_break.empty() && state.tail.ends_with(state.line_break)) out += state.line_break;
    return {};
}

std::expected<std::string, std::string> reformat_json_string(std::string_view text,
                                                             std::optional<std::string_view> indent,
                                                             std::string_view line_break) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    auto state = JsonReformatState::fresh(std::string(line_break),
                                          indent ? std::optional<std::string>(std::string(*indent)) : std::nullopt);
    if (auto r = reformat_json_text(state, text, out); !r) return std::unexpected(std::move(r.error()));
    if (auto r = finish_json_reformat(state, out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

}  // namespace quorvel
