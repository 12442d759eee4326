// The whole-line state pass of the code languages other than the C-like ones (C, Java,
// JavaScript, TypeScript, Go), driven by the languages' comment markers and string tables.
#include <array>

#include "view/highlight/code_block_scan.h"
#include "view/highlight/code_line.h"

namespace quorvel::code_highlight {

namespace {

// What a quote byte opens in Normal mode, by the language's string table; a quote that opens
// nothing the pass follows (a Rust character or lifetime) hands its line to the line-by-line pass.
struct QuoteRule {
    bool opens = false;
    M mode = M::StringEscaped;
    bool continues = false;  // the string may run over line ends
    bool doubled = false;    // two quotes in a row stay inside it
    bool triple = false;     // three quotes open a string that only three quotes close
    M triple_mode = M::StringEscaped;
};

// The bytes the pass stops at, at most 16, the LF first; the vector search compares against
// all sixteen slots (the first eight when no more are needed), the unused ones repeat the LF.
struct StopSet {
    std::array<bool, 256> has{};
    std::array<unsigned char, 16> bytes{};
    std::uint8_t count = 0;

    StopSet() { add('\n'); }
    void add(char ch) {
        const auto c = static_cast<unsigned char>(ch);
        if (has[c] || count == bytes.size()) return;
        has[c] = true;
        bytes[count++] = c;
        for (std::size_t k = count; k < bytes.size(); ++k) bytes[k] = '\n';
    }
    void add(std::string_view list) {
        for (const char c : list) add(c);
    }
};

// What a stop byte does in Normal mode: nothing (a backslash, a star), open a string, maybe
// open a comment, or what the language's own rules say.
enum : std::uint8_t { kActNone = 0, kActQuote, kActComment, kActRule };

// How the pass reads one language: its comment markers from the language's description, what
// each quote opens, and the bytes it stops at.
struct StreamRules {
    std::string_view block_open, block_close;
    bool nested = false;
    std::array<std::string_view, 2> line_comments{};
    std::array<QuoteRule, 256> quotes{};
    bool prefixes = false;  // a word can open a string
    StopSet stops;
    std::array<std::uint8_t, 256> action{};  // what a stop does in Normal mode
};

StreamRules stream_rules_for(Language language) {
    StreamRules r;
    const CodeLanguageSpec& spec = *code_language_spec(language);
    const T tag = language.tag;
    r.prefixes = tag == T::Rust || tag == T::Python || tag == T::Dart;
    if (language.tag != T::Ruby) {  // "=begin" counts only at a line start, which the pass checks there
        r.block_open = spec.block_open;
        r.block_close = spec.block_close;
        r.nested = spec.nested_comments;
    }
    for (std::size_t k = 0; k < spec.line_comments.size() && k < r.line_comments.size(); ++k)
        r.line_comments[k] = spec.line_comments[k];
    r.quotes['"'] = r.quotes['\''] = QuoteRule{true, M::StringEscaped, false, false, false, M::StringEscaped};
    const QuoteRule continuing{true, M::StringEscaped, true, false, false, M::StringEscaped};
    std::string_view extra;
    switch (language.tag) {
    case T::CSharp:
        r.quotes['"'].triple = true;
        r.quotes['"'].triple_mode = M::StringRaw;
        extra = "#$@";
        break;
    case T::Swift:
        r.quotes['"'].triple = true;
        extra = "#";
        break;
    case T::Kotlin:
        r.quotes['"'].triple = true;
        r.quotes['"'].triple_mode = M::StringRaw;
        break;
    case T::Python:
    case T::Dart:
        r.quotes['"'].triple = r.quotes['\''].triple = true;
        break;
    case T::Rust:
        r.quotes['"'] = continuing;
        r.quotes['\''] = QuoteRule{};
        extra = "#";
        break;
    case T::Php:
        r.quotes['"'] = r.quotes['\''] = r.quotes['`'] = continuing;
        extra = "`?<#";
        break;
    case T::Ruby:
        r.quotes['"'] = r.quotes['\''] = r.quotes['`'] = continuing;
        extra = "`<";
        break;
    case T::Shell:
        r.quotes['"'] = continuing;
        r.quotes['\''] = QuoteRule{true, M::StringRaw, true, false, false, M::StringRaw};
        extra = "$<";
        break;
    case T::Lua: extra = "["; break;
    case T::PowerShell:
        r.quotes['"'] = r.quotes['\''] = QuoteRule{true, M::StringRaw, true, true, false, M::StringRaw};
        extra = "@$";
        break;
    default: break;
    }
    r.stops.add("\n\\\"'");
    if (!r.block_open.empty()) {
        r.stops.add(r.block_open[0]);
        r.stops.add(r.block_close[0]);
    }
    for (const std::string_view marker : r.line_comments)
        if (!marker.empty()) r.stops.add(marker[0]);
    r.stops.add(extra);
    for (std::size_t k = 1; k < r.stops.count; ++k) r.action[r.stops.bytes[k]] = kActRule;
    r.action['\\'] = kActNone;
    if (!r.block_open.empty()) {
        r.action[static_cast<unsigned char>(r.block_close[0])] = kActRule;
        r.action[static_cast<unsigned char>(r.block_open[0])] = kActComment;
    }
    for (const std::string_view marker : r.line_comments)
        if (!marker.empty()) r.action[static_cast<unsigned char>(marker[0])] = kActComment;
    for (std::size_t c = 0; c < 256; ++c)
        if (r.quotes[c].opens && r.action[c] != kActComment) r.action[c] = kActQuote;
    return r;
}

const StreamRules& stream_rules(Language language) {
    static const std::array<StreamRules, 16> rules = [] {
        std::array<StreamRules, 16> out;
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = stream_rules_for(Language::of(LanguageTag(std::size_t(T::C) + k)));
        return out;
    }();
    return rules[std::size_t(language.tag) - std::size_t(T::C)];
}
using StopScan = BlockScan<StopSet, 16, true>;

// The fields the pass changes, in one word: mode, quote, quote count, depth, doubled quote.
using Packed = std::uint64_t;
constexpr Packed pack(M mode, std::uint8_t quote, std::uint8_t count, std::uint8_t depth, bool doubled) {
    return Packed(std::uint8_t(mode)) | Packed(quote) << 8 | Packed(count) << 16 | Packed(depth) << 24 |
           Packed(doubled ? 1 : 0) << 32;
}
constexpr M mode_of(Packed p) { return M(p & 0xFF); }
constexpr std::uint8_t quote_of(Packed p) { return std::uint8_t(p >> 8); }
constexpr std::uint8_t count_of(Packed p) { return std::uint8_t(p >> 16); }
constexpr std::uint8_t depth_of(Packed p) { return std::uint8_t(p >> 24); }
constexpr bool doubled_of(Packed p) { return (p >> 32) & 1; }
void unpack_into(HighlightState& s, Packed p) {
    s.mode = mode_of(p);
    s.quote = quote_of(p);
    s.quote_count = count_of(p);
    s.depth = depth_of(p);
    s.doubled_quote = doubled_of(p);
}

const std::array<bool, 256> kWordBytes = [] {
    std::array<bool, 256> out{};
    for (std::size_t c = 0; c < 256; ++c) out[c] = is_word_byte(static_cast<unsigned char>(c));
    return out;
}();

// Whether the pass can start in state `s`: at a line's start, in Normal mode, in a string whose
// quote it stops at, or in a block comment of the language.
bool pass_starts_in(const StreamRules& rules, const HighlightState& s) {
    if (s.line_started || s.heredoc_pending) return false;
    if (s.mode == M::StringEscaped || s.mode == M::StringRaw)
        return rules.stops.has[s.quote] && (s.quote_count == 1 || s.quote_count == 3);
    if (s.mode == M::BlockComment) return !rules.block_open.empty() && s.depth != 0;
    return s.mode == M::Normal;
}

// Whether a stop byte `c` (followed by `n`) of a language's own rules opens what only the
// line-by-line pass reads: directives, heredocs, long brackets, here-strings, PHP tags,
// attributes, Rust characters and lifetimes, variables in braces. `after_word`: a word byte of
// the same line comes just before it.
bool hands_over(T tag, char c, char n, bool after_word) {
    switch (tag) {
    case T::CSharp: return c == '#' || ((c == '$' || c == '@') && (n == '"' || n == '$' || n == '@'));
    case T::Swift: return c == '#';
    case T::Rust: return c == '\'' || (c == '#' && (after_word || n == '[' || n == '!'));
    case T::Php: return (c == '?' && n == '>') || (c == '<' && (n == '?' || n == '<'));
    case T::Shell: return (c == '$' && (n == '{' || n == '\'')) || (c == '<' && n == '<');
    case T::Ruby: return c == '<' && n == '<';
    case T::Lua: return c == '[' && (n == '[' || n == '=');
    case T::PowerShell: return (c == '@' && (n == '"' || n == '\'')) || (c == '$' && n == '{');
    default: return false;
    }
}

// The string a quote `c` at j opens (`n` the byte after it): its fields; answers where the
// scan goes on.
std::size_t open_string(const QuoteRule& q, std::string_view b, std::size_t j, char c, char n, M& mode, std::uint8_t& quote,
                        std::uint8_t& count, std::uint8_t& depth, bool& doubled) {
    quote = std::uint8_t(c);
    if (q.triple && n == c && j + 2 < b.size() && b[j + 2] == c) {
        mode = q.triple_mode;
        count = 3;
        depth = 1;
        doubled = false;
        return j + 3;
    }
    mode = q.mode;
    count = 1;
    depth = q.continues ? 1 : 0;
    doubled = q.doubled;
    return j + 1;
}

// A stop at j inside a block comment: a nested opener goes one deeper, a closer one out; answers
// where the scan goes on, and whether the comment ended.
std::size_t block_stop(const StreamRules& rules, std::string_view b, std::size_t j, std::uint8_t& depth, bool& ended) {
    const auto at = [&](std::string_view what) { return what.size() <= b.size() - j && b.substr(j, what.size()) == what; };
    ended = false;
    if (rules.nested && b[j] == rules.block_open[0] && at(rules.block_open)) {
        if (depth < 255) ++depth;
        return j + rules.block_open.size();
    }
    if (b[j] == rules.block_close[0] && at(rules.block_close)) {
        if (rules.nested && depth > 1) {
            --depth;
        } else {
            depth = 0;
            ended = true;
        }
        return j + rules.block_close.size();
    }
    return j + 1;
}

// The mode a line that ends at j (its text from ls) hands to the next: a line comment ends there,
// and so does a string that neither continues nor ends in a backslash.
M mode_after_line(std::string_view b, std::size_t ls, std::size_t j, M mode, std::uint8_t depth) {
    std::size_t te = j;
    if (te > ls && b[te - 1] == '\r') --te;
    if (mode == M::StringEscaped || mode == M::StringRaw) {
        if (depth == 0 && (te == ls || b[te - 1] != '\\')) return M::Normal;
    } else if (mode == M::LineComment) {
        return M::Normal;
    }
    return mode;
}

}  // namespace

// The whole-line pass of the code languages other than C, Java, JavaScript, TypeScript and Go
// (whose pass below is written for their few rules), driven by the languages' comment markers
// and string tables.
std::size_t other_lines_state(Language language, HighlightState& state, std::string_view b, std::size_t from,
                              std::size_t until, std::size_t max_line) {
    if (!language.is_code() || from >= until || from >= b.size()) return from;
    const StreamRules& rules = stream_rules(language);
    const T tag = language.tag;
    HighlightState s = state;
    if (!pass_starts_in(rules, s)) return from;
    // Ruby's block comment opens only where a line starts; such a line takes the line-by-line pass.
    if (tag == T::Ruby && s.mode == M::Normal && b[from] == '=') return from;
    const auto word = [&](std::size_t k) { return kWordBytes[static_cast<unsigned char>(b[k])]; };
    // Whether `what` (a marker of a few bytes) starts at k.
    const auto at = [&](std::size_t k, std::string_view what) {
        if (what.size() > b.size() - k) return false;
        for (std::size_t m = 0; m < what.size(); ++m)
            if (b[k + m] != what[m]) return false;
        return true;
    };
    StopScan scan(b, rules.stops);
    M mode = s.mode;
    std::uint8_t quote = s.quote, count = s.quote_count, depth = s.depth;
    bool doubled = s.doubled_quote;
    Packed at_start = pack(mode, quote, count, depth, doubled);  // the fields where the current line starts
    std::size_t ls = from;                                       // the current line's start
    std::size_t limit = std::min(b.size(), ls + max_line);       // where the current line must have ended
    std::size_t i = from;
    std::size_t j = 0;
    char c = 0, n = 0;

    // Each mode has its own loop, so that the mode is where the code is rather than a value to
    // test at every stop; every loop stops before a line that does not end within the limits or
    // at a stop whose next byte is out of sight, and hands each LF to `line_end`.
    if (mode == M::Normal) goto normal;
    if (mode == M::BlockComment) goto block;
    goto string;

normal:
    j = scan.next(i);
    if (j >= limit) goto done;
    c = b[j];
    if (c == '\n') goto line_end;
    if (j + 1 >= limit) goto done;
    n = b[j + 1];
    i = j + 1;
    switch (rules.action[static_cast<unsigned char>(c)]) {
    case kActQuote: {
        // A word directly before a quote may be a string prefix.
        if (rules.prefixes && j > ls && word(j - 1)) goto done;
        i = open_string(rules.quotes[static_cast<unsigned char>(c)], b, j, c, n, mode, quote, count, depth, doubled);
        goto string;
    }
    case kActComment:
        if (c == '-' && tag == T::Lua && j > ls && word(j - 1)) goto done;  // "1e--x": the number takes a '-'
        if (!rules.block_open.empty() && c == rules.block_open[0] && at(j, rules.block_open)) {
            mode = M::BlockComment;
            depth = 1;
            i = j + rules.block_open.size();
            goto block;
        }
        for (const std::string_view marker : rules.line_comments) {
            if (marker.empty() || c != marker[0] || (marker.size() > 1 && n != marker[1])) continue;
            if (tag == T::Shell && j > ls && std::string_view("\t &();|").find(b[j - 1]) == std::string_view::npos)
                break;  // a '#' inside a word
            if (tag == T::Php && c == '#' && n == '[') goto done;  // an attribute
            mode = M::LineComment;
            goto line_comment;
        }
        [[fallthrough]];
    case kActRule: {
        // The rules of single languages: the line-by-line pass reads what their bytes open.
        if (hands_over(tag, c, n, j > ls && word(j - 1))) goto done;
        goto normal;
    }
    default:
        goto normal;
    }

string:
    j = scan.next(i);
    if (j >= limit) goto done;
    c = b[j];
    if (c == '\n') goto line_end;
    if (j + 1 >= limit) goto done;
    i = j + 1;
    if (c == char(quote)) {
        n = b[j + 1];
        if (count == 3) {
            if (j + 2 >= limit) goto done;
            if (n != c || b[j + 2] != c) goto string;
            std::size_t e = j + 3;
            while (e < limit && b[e] == c) ++e;
            i = e;
        } else if (doubled && n == c) {
            i = j + 2;
            goto string;
        }
        mode = M::Normal;
        goto normal;
    }
    // An escape takes the next byte, but a backslash at the end of the text (before the line's
    // CR LF or LF) takes nothing more.
    if (c == '\\' && mode == M::StringEscaped && b[j + 1] != '\n') i = j + 2;
    goto string;

block:
    j = scan.next(i);
    if (j >= limit) goto done;
    c = b[j];
    if (c == '\n') goto line_end;
    if (j + 1 >= limit) goto done;
    {
        bool ended = false;
        i = block_stop(rules, b, j, depth, ended);
        if (!ended) goto block;
    }
    mode = M::Normal;
    goto normal;

line_comment:
    if (tag == T::Php) {
        // "?>" ends the comment and the PHP code; the line-by-line pass reads that line.
        j = scan.next(i);
        if (j >= limit) goto done;
        if (b[j] == '\n') goto line_end;
        if (j + 1 >= limit || (b[j] == '?' && b[j + 1] == '>')) goto done;
        i = j + 1;
        goto line_comment;
    }
    j = scan.next_lf(i);
    if (j >= limit) goto done;
    goto line_end;

line_end: {
    mode = mode_after_line(b, ls, j, mode, depth);
    ls = i = j + 1;
    at_start = pack(mode, quote, count, depth, doubled);
    if (ls >= until) goto done;
    limit = std::min(b.size(), ls + max_line);
    if (mode == M::Normal) {
        if (tag == T::Ruby && ls < b.size() && b[ls] == '=') goto done;
        goto normal;
    }
    if (mode == M::BlockComment) goto block;
    goto string;
}

done:
    unpack_into(s, at_start);
    state = s;
    return ls;
}

}  // namespace quorvel::code_highlight
