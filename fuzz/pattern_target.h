// The body of the search-pattern fuzz target, shared with the regression test that replays the
// kept inputs. An input is one query and one small document buffer:
//
//   byte 0   query switches: bit 0 regex, bit 1 case-sensitive, bit 2 whole word, bit 3 dot
//            matches line breaks; bits 4-6 the document encoding (see kEncodings)
//   byte 1   where the scan starts, stops reporting and ends inside the buffer, and after how
//            many matches the sink stops
//   bytes 2.. the pattern (UTF-8, up to the first zero byte), then the document bytes
//
// Any outcome is fine except a crash, a hang, an exception, or a broken promise of the matcher,
// which `check_pattern_input` returns as a text (empty when every promise held).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "encoding.h"
#include "search/query.h"
#include "search/regex.h"

namespace quorvel::fuzz {

inline constexpr Encoding kEncodings[8] = {
    {0, EncodingKind::Utf8, false},    {0, EncodingKind::Utf8, true},     {0, EncodingKind::Utf16Le, false},
    {0, EncodingKind::Utf16Be, false}, {0, EncodingKind::Windows1252, false}, {0, EncodingKind::Utf16Le, true},
    {0, EncodingKind::Windows1251, true}, {0, EncodingKind::Iso8859_1, false},
};

// Haystacks beyond this tell nothing more and slow every run down.
inline constexpr std::size_t kMaxHaystack = 4096;

struct PatternInput {
    SearchQuery query;
    Encoding encoding;
    std::string haystack;
    std::size_t from = 0;
    std::size_t start_limit = 0;
    std::size_t to = 0;
    std::size_t stop_after = 0;  // 0: the sink never stops the scan
    std::uint64_t base = 0;
};

inline std::optional<PatternInput> parse_pattern_input(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return std::nullopt;
    PatternInput in;
    in.query.regex = (data[0] & 1) != 0;
    in.query.case_sensitive = (data[0] & 2) != 0;
    in.query.whole_word = (data[0] & 4) != 0;
    in.query.multiline = (data[0] & 8) != 0;
    in.encoding = kEncodings[(data[0] >> 4) & 7];
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t zero = rest.find('\0');
    in.query.pattern = std::string(rest.substr(0, zero));
    if (zero != std::string_view::npos) in.haystack = std::string(rest.substr(zero + 1, kMaxHaystack));
    const std::size_t n = in.haystack.size();
    const unsigned sel = data[1];
    // Mostly the whole buffer; otherwise bounds cut from it in a few ways, context on both sides.
    in.from = (sel & 3) == 1 ? n / 3 : (sel & 3) == 2 ? 1 : 0;
    in.to = (sel & 12) == 4 ? n - n / 4 : (sel & 12) == 8 ? n + 5 : n;
    in.start_limit = (sel & 48) == 16 ? n / 2 : (sel & 48) == 32 ? n : n + 1;
    in.stop_after = (sel >> 6) == 3 ? 1 : (sel >> 6) == 2 ? 3 : 0;
    // Buffers of UTF-16 documents start at even offsets.
    in.base = (sel & 64) != 0 ? 1000 : 0;
    return in;
}

namespace detail {

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Whether `bytes` is exactly what decoding and re-encoding them gives: no invalid sequence, so
// a decoded copy and the document bytes agree on every character.
inline bool round_trips(const Encoding& e, std::string_view bytes) {
    return e.encode(e.decode_to_string(bytes)) == bytes;
}

struct Scan {
    std::vector<MatchSpan> spans;
    bool completed = false;
    LastMatch last;
};

inline Scan scan(const Matcher& m, const PatternInput& in) {
    Scan s;
    s.completed = m.for_each_match(in.haystack, in.base, in.from, in.start_limit, in.to, s.last,
                                   [&](std::uint64_t a, std::uint64_t b) {
                                       s.spans.push_back({a, b});
                                       return in.stop_after == 0 || s.spans.size() < in.stop_after;
                                   });
    return s;
}

// Whether an anchored run at a match's start gives that same match back (what replace and
// extraction rely on). \G, \K and backtracking verbs make the anchored run a different search.
inline bool captures_are_comparable(const SearchQuery& q) {
    const std::string_view p = q.pattern;
    return p.find("\\G") == std::string_view::npos && p.find("\\K") == std::string_view::npos &&
           p.find("(*") == std::string_view::npos && p.find("\\Q") == std::string_view::npos;
}

inline std::string check_compile_error(const PatternInput& in, const std::string& error) {
    if (in.query.pattern.empty()) {
        return error == "Empty pattern" ? "" : fmt::format("empty pattern gave \"{}\"", error);
    }
    if (error == kRegexTooLargeMessage) return "";
    if (!starts_with(error, "regex parse error:\n    ")) return fmt::format("unexpected compile error \"{}\"", error);
    if (!in.query.regex && !in.query.pattern.empty() && is_valid_utf8(in.query.pattern)) {
        return fmt::format("plain text \"{}\" did not compile: {}", in.query.pattern, error);
    }
    return "";
}

inline std::string check_spans(const Matcher& m, const PatternInput& in, const Scan& s) {
    const std::size_t n = in.haystack.size();
    const std::size_t to = std::min(in.to, n);
    const bool utf16 = in.encoding.utf16();
    const std::uint64_t lo = in.base + (utf16 && m.transcode() ? (in.from & ~std::size_t{1}) : in.from);
    const std::uint64_t hi = in.base + to;
    std::optional<MatchSpan> prev;
    for (const MatchSpan& sp : s.spans) {
        if (sp.start > sp.end) return fmt::format("match ({}, {}) ends before it starts", sp.start, sp.end);
        if (sp.start < lo || sp.end > hi) {
            return fmt::format("match ({}, {}) outside [{}, {}]", sp.start, sp.end, lo, hi);
        }
        if (sp.start >= in.base + in.start_limit) {
            return fmt::format("match ({}, {}) starts at or past the start limit {}", sp.start, sp.end,
                               in.base + in.start_limit);
        }
        if (prev) {
            if (sp.start < prev->end) {
                return fmt::format("match ({}, {}) overlaps or precedes ({}, {})", sp.start, sp.end, prev->start,
                                   prev->end);
            }
            if (sp.start == sp.end && sp.start == prev->end) {
                return fmt::format("empty match at {} right after the previous match", sp.start);
            }
        }
        // The end of a buffer cut at an odd length is the only odd offset a match may touch.
        if (utf16 && ((sp.start % 2 != 0 && sp.start != hi) || (sp.end % 2 != 0 && sp.end != hi))) {
            return fmt::format("UTF-16 match ({}, {}) not on code units", sp.start, sp.end);
        }
        if (m.is_literal() && sp.end - sp.start != m.needle_len()) {
            return fmt::format("literal match ({}, {}) is not the needle's length", sp.start, sp.end);
        }
        prev = sp;
    }
    if (in.stop_after != 0 && s.spans.size() > in.stop_after) return "the scan went on after the sink said stop";
    const bool stopped = in.stop_after != 0 && s.spans.size() == in.stop_after;
    if (s.last.error) {
        if (s.completed) return "an error was set but the scan reports it ran to its end";
        if (*s.last.error != kRegexLimitMessage && s.last.error->empty()) return "empty match error";
    } else if (!s.completed && !stopped) {
        return "the scan stopped with neither an error nor a stop from the sink";
    } else if (s.completed && stopped) {
        return "the sink said stop but the scan reports it ran to its end";
    }
    if (!s.spans.empty() && (!s.last.has_previous || s.last.end != s.spans.back().end)) {
        return "the carried state does not hold the last match's end";
    }
    return "";
}

// Line anchors: an expression that starts with "^" (or ends with "$") and has no alternation,
// inline settings, verbs, quoting or \K starts (or ends) each match at a line start (end). CR,
// LF and CR LF end lines, or CR alone in CR-only documents; no anchor holds between the CR and
// the LF of a pair. Checked for the one-byte-a-character encodings, where buffer bytes and
// characters agree on every CR and LF.
inline std::string check_anchors(const PatternInput& in, const Scan& s) {
    const std::string_view p = in.query.pattern;
    if (!in.query.regex || in.query.whole_word || in.encoding.utf16() || p.size() < 2) return "";
    if (p.find_first_of("|#") != std::string_view::npos || p.find("(?") != std::string_view::npos ||
        p.find("(*") != std::string_view::npos || p.find("\\Q") != std::string_view::npos ||
        p.find("\\K") != std::string_view::npos) {
        return "";
    }
    const bool leading = p[0] == '^' && std::string_view("*?+{").find(p[1]) == std::string_view::npos;
    std::size_t slashes = 0;
    while (slashes + 2 <= p.size() && p[p.size() - 2 - slashes] == '\\') ++slashes;
    const bool trailing = p.back() == '$' && slashes % 2 == 0;
    if (!leading && !trailing) return "";
    const std::string_view h = in.haystack;
    const std::size_t to = std::min(in.to, h.size());
    const bool cr_only = in.encoding.cr_only;
    const auto pair_at = [&](std::size_t q) { return q > 0 && q < h.size() && h[q - 1] == '\r' && h[q] == '\n'; };
    const auto line_start = [&](std::size_t q) {
        if (q == 0) return true;
        if (cr_only) return h[q - 1] == '\r';
        return (h[q - 1] == '\n' || h[q - 1] == '\r') && !pair_at(q);
    };
    const auto line_end = [&](std::size_t q) {
        if (q >= h.size()) return true;
        if (cr_only) return h[q] == '\r';
        return (h[q] == '\n' || h[q] == '\r') && !pair_at(q);
    };
    for (const MatchSpan& sp : s.spans) {
        const std::size_t a = static_cast<std::size_t>(sp.start - in.base);
        const std::size_t b = static_cast<std::size_t>(sp.end - in.base);
        // At the scan's end the text is cut there, and the cut is an end for the expression.
        if (leading && a != to && !line_start(a)) return fmt::format("^ held at {}, not a line start", a);
        if (trailing && b != to && !line_end(b)) return fmt::format("$ held at {}, not a line end", b);
    }
    return "";
}

}  // namespace detail

inline std::string check_pattern_input(const PatternInput& in) {
    try {
        auto compiled = Matcher::compile(in.query, in.encoding);
        if (!compiled) return detail::check_compile_error(in, compiled.error());
        const Matcher& m = *compiled;
        const bool literal_expected = !in.query.regex && in.query.case_sensitive && !in.query.whole_word &&
                                      in.encoding.can_encode(in.query.pattern);
        if (m.is_literal() != literal_expected) return "wrong matcher kind";
        if (m.transcode() != (!m.is_literal() && in.encoding.kind != EncodingKind::Utf8)) return "wrong transcode flag";

        const detail::Scan s = detail::scan(m, in);
        if (std::string e = detail::check_spans(m, in, s); !e.empty()) return e;
        if (std::string e = detail::check_anchors(in, s); !e.empty()) return e;

        // A plain text is the same search as its escaped expression: the byte finders (exact and
        // ASCII-folding) must find what the expression finds, wherever the bytes are valid text.
        // UTF-16 bounds are taken to code units by the expression scan only, so they must be
        // units already for the two to be compared.
        const bool unit_bounds = !in.encoding.utf16() || (in.from % 2 == 0 && in.start_limit % 2 == 0 &&
                                                          std::min(in.to, in.haystack.size()) % 2 == 0);
        const bool valid_text = unit_bounds && is_valid_utf8(in.query.pattern) &&
                                detail::round_trips(in.encoding, in.haystack);
        if (!in.query.regex && !in.query.whole_word && valid_text && !s.last.error) {
            SearchQuery q = in.query;
            q.regex = true;
            q.pattern = escape_regex(in.query.pattern);
            auto as_regex = Matcher::compile(q, in.encoding);
            if (!as_regex) return fmt::format("escaped plain text did not compile: {}", as_regex.error());
            const detail::Scan r = detail::scan(*as_regex, in);
            if (!r.last.error && r.spans != s.spans) {
                return fmt::format("plain text found {} matches, its expression {}", s.spans.size(), r.spans.size());
            }
        }

        // Split into two scans at a point k, as windows are: the first stops reporting at k, the
        // second starts at k or at the end of the first one's last match, carrying its state.
        // Together they find what the one scan found. Not with \G or \K (a match then depends
        // on where the search began), nor over invalid UTF-8, where the engine finds an empty
        // match at an invalid byte only when a search starts right there.
        const std::size_t end = std::min({in.to, in.haystack.size(), in.start_limit});
        if (!in.encoding.utf16() && in.stop_after == 0 && !s.last.error && end > in.from + 1 &&
            in.query.pattern.find("\\G") == std::string::npos && in.query.pattern.find("\\K") == std::string::npos &&
            detail::round_trips(in.encoding, in.haystack)) {
            const std::size_t k = in.from + (end - in.from) / 2;
            PatternInput first = in;
            first.start_limit = k;
            detail::Scan a = detail::scan(m, first);
            PatternInput second = in;
            second.from = a.last.has_previous ? std::max<std::size_t>(k, a.last.end - in.base) : k;
            std::vector<MatchSpan> both = a.spans;
            bool completed = a.completed;
            if (!a.last.error) {
                LastMatch carried = a.last;
                completed = m.for_each_match(in.haystack, in.base, second.from, second.start_limit, second.to, carried,
                                             [&](std::uint64_t x, std::uint64_t y) {
                                                 both.push_back({x, y});
                                                 return true;
                                             });
                if (carried.error) completed = s.completed;
            }
            if (!a.last.error && completed && both != s.spans) {
                return fmt::format("split at {}: {} matches, one scan {}", k, both.size(), s.spans.size());
            }
        }

        // Every match of an expression can be re-run for its groups, and the groups lie in it.
        if (!m.is_literal() && !s.last.error && detail::captures_are_comparable(in.query) &&
            (!m.transcode() || detail::round_trips(in.encoding, in.haystack))) {
            // Scans of bytes and of decoded text alike see the bytes after their end as context.
            const std::string_view cut(in.haystack);
            for (const MatchSpan& sp : s.spans) {
                Captures caps;
                std::string scratch;
                const auto taken = m.captures_in(cut, in.base, sp.start, sp.end, caps, scratch);
                if (!taken) continue;  // the limits of both engines: the pattern's error, no answer
                if (!*taken) return fmt::format("no captures for the match ({}, {})", sp.start, sp.end);
                if (caps.groups.empty() || !caps.groups[0]) return "captures without group 0";
                if (caps.groups.size() != m.regex()->group_count() + 1) return "wrong number of groups";
                for (const auto& g : caps.groups) {
                    if (g && (g->start > g->end || g->end > scratch.size())) return "group outside the scratch text";
                }
                if (!capture_group_text(m, caps, scratch, 0)) return "no text for group 0";
            }
        }
        return "";
    } catch (const std::exception& e) {
        return fmt::format("exception: {}", e.what());
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace quorvel::fuzz
