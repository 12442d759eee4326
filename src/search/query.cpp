#include "search/query.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>


namespace quorvel {

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Length of the UTF-8 character at s[i] when those bytes form one, else 1.
std::size_t char_step(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 1;
    static constexpr Encoding kUtf8{};
    return kUtf8.decode_char(s.substr(i)).len;
}

// `pos`, or the end of the character it lies inside. A scan steps over whole characters and
// never stops inside one; one that starts inside a character (a window seam may cut one) starts
// after it, so that no empty match is reported between the bytes of a character.
std::size_t past_partial_char(std::string_view s, std::size_t pos) {
    for (std::size_t j = 1; j <= 3 && j <= pos && pos < s.size(); ++j) {
        const unsigned char b = static_cast<unsigned char>(s[pos - j]);
        if ((b & 0xC0) == 0x80) continue;
        if (b < 0xC0) return pos;
        const std::size_t len = char_step(s, pos - j);
        return len > j ? pos - j + len : pos;
    }
    return pos;
}

// Whether a case-insensitive plain text matches exactly what ASCII case folding of its bytes
// matches. Its characters must all be ASCII, and in UTF-8 text k and s also match the Kelvin sign
// and the long s, which the byte finder would miss; 8-bit code pages have neither. UTF-16 text
// is left to the expression.
bool ascii_fold_is_exact(const SearchQuery& q, const Encoding& e) {
    if (q.regex || q.case_sensitive || q.whole_word || !is_ascii(q.pattern)) return false;
    if (is_code_page(e.kind)) return true;
    if (e.kind != EncodingKind::Utf8) return false;
    return q.pattern.find_first_of("kKsS") == std::string::npos;
}

// The leftmost match from `pos` in a subject that the text goes on past (`open`): a match that
// may run past the subject end is not given; `partial` is set and the span starts where it
// begins. Hard partial matching costs the engine its fastest scans, so for an expression whose
// attempts never look past a line break a plain run is trusted for every start up to the last
// line break of the subject (`last_break`), and only the last line is run the partial way.
std::expected<std::optional<RegexSpan>, std::string> find_in(const Regex& re, std::string_view subject,
                                                             std::size_t pos, bool open, std::size_t last_break,
                                                             bool& partial) {
    partial = false;
    if (!open) return re.find(subject, pos);
    if (re.line_bound() && last_break != std::string_view::npos && last_break + 1 < subject.size()) {
        if (pos <= last_break) {
            auto plain = re.find(subject, pos);
            if (!plain || (*plain && (*plain)->start <= last_break)) return plain;
        }
        return re.find_open(subject, std::max(pos, last_break + 1), partial);
    }
    return re.find_open(subject, pos, partial);
}

// Where the last line break of `s` lies, looked for in its last 64 KiB only (npos when there is
// none there); a CR-only document breaks lines at CR alone.
std::size_t last_line_break(std::string_view s, bool cr_only) {
    constexpr std::size_t kReach = 64 * 1024;
    const std::size_t from = s.size() > kReach ? s.size() - kReach : 0;
    const auto find = [&](char c) -> std::size_t {
        const void* hit = ::memrchr(s.data() + from, c, s.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
    };
    const std::size_t cr = find('\r');
    if (cr_only) return cr;
    const std::size_t lf = find('\n');
    if (cr == std::string_view::npos) return lf;
    if (lf == std::string_view::npos) return cr;
    return std::max(cr, lf);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string search_pattern_source(const SearchQuery& q) {
    std::string p = q.regex ? q.pattern : escape_regex(q.pattern);
    if (!q.whole_word) return p;
    if (is_ascii(q.pattern)) return fmt::format("(?-u:\\b)(?:{})(?-u:\\b)", p);
    return fmt::format("\\b(?:{})\\b", p);
}

std::expected<Regex, std::string> build_search_regex(const SearchQuery& q, const Encoding& e) {
    RegexOptions o;
    o.case_insensitive = !q.case_sensitive;
    o.dot_all = q.multiline;
    o.multi_line = true;
    o.newline = e.cr_only ? RegexNewline::Cr : RegexNewline::AnyCrlf;
    return Regex::compile(search_pattern_source(q), o);
}

bool splits_surrogate_pair(EncodingKind kind, std::string_view b, std::size_t pos) {
    if (!is_utf16(kind) || pos < 2 || pos + 2 > b.size()) return false;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (kind == EncodingKind::Utf16Le) return (at(pos - 1) & 0xFC) == 0xD8 && (at(pos + 1) & 0xFC) == 0xDC;
    return (at(pos - 2) & 0xFC) == 0xD8 && (at(pos) & 0xFC) == 0xDC;
}

std::size_t DecodedOffsetMap::map(std::size_t pos) {
    if (pos < decoded_pos_) {
        decoded_pos_ = 0;
        byte_pos_ = 0;
    }
    pos = std::min(pos, decoded_.size());
    const bool utf16 = is_utf16(kind_);
    while (decoded_pos_ < pos) {
        const unsigned char lead = static_cast<unsigned char>(decoded_[decoded_pos_]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        decoded_pos_ += len;
        byte_pos_ += utf16 ? (len == 4 ? 4 : 2) : 1;
    }
    return std::min(byte_pos_, limit_);
}

// ---------------------------------------------------------------------------------------------

std::expected<Matcher, std::string> Matcher::compile(const SearchQuery& query, const Encoding& encoding) {
    if (query.pattern.empty()) return std::unexpected(std::string("Empty pattern"));
    Matcher m;
    m.query_ = query;
    m.encoding_ = encoding;
    if (!query.regex && query.case_sensitive && !query.whole_word && encoding.can_encode(query.pattern)) {
        m.kind_ = MatcherKind::Literal;
        m.needle_ = encoding.encode(query.pattern);
        m.query_.regex = false;
        m.query_.case_sensitive = true;
        m.query_.whole_word = false;
        m.finder_ = std::make_shared<const LiteralFinder>(m.needle_, false);
        return m;
    }
    auto re = build_search_regex(query, encoding);
    if (!re) return std::unexpected(std::move(re.error()));
    m.kind_ = MatcherKind::Regex;
    m.regex_ = std::move(*re);
    m.transcode_ = encoding.kind != EncodingKind::Utf8;
    if (ascii_fold_is_exact(query, encoding)) {
        m.finder_ = std::make_shared<const LiteralFinder>(query.pattern, true);
    }
    return m;
}

bool Matcher::for_each_match(std::string_view buffer, std::uint64_t base, std::size_t from, std::size_t start_limit,
                             std::size_t to, LastMatch& last, const MatchSink& sink, bool open_end) const {
    to = std::min(to, buffer.size());
    last.open_start.reset();
    // Nothing can start at or after `from` and end by `to`; the decoded scan would otherwise
    // clamp `from` down and report a match before it.
    if (from > to) return true;
    if (finder_) return scan_literal(*finder_, buffer, base, from, start_limit, to, last, sink);
    if (!transcode_) return scan_bytes(buffer, base, from, start_limit, to, last, sink, open_end);
    return scan_decoded(buffer, base, from, start_limit, to, last, sink, open_end);
}

bool Matcher::scan_literal(const LiteralFinder& finder, std::string_view buffer, std::uint64_t base, std::size_t from,
                           std::size_t start_limit, std::size_t to, LastMatch& last, const MatchSink& sink) const {
    const std::size_t n = finder.needle().size();
    const bool utf16 = encoding_.utf16();
    const std::string_view hay = buffer.substr(0, to);
    std::size_t pos = from;
    while (pos < start_limit && pos < to && to - pos >= n) {
        const std::size_t s = finder.find(hay, pos);
        if (s == LiteralFinder::npos || s >= start_limit) return true;
        if (utf16 && ((base + s) & 1) != 0) {
            pos = s + 1;
            continue;
        }
        last.has_previous = true;
        last.end = base + s + n;
        if (!sink(base + s, base + s + n)) return false;
        pos = s + n;
    }
    return true;
}

bool Matcher::scan_bytes(std::string_view buffer, std::uint64_t base, std::size_t from, std::size_t start_limit,
                         std::size_t to, LastMatch& last, const MatchSink& sink, bool open_end) const {
    std::size_t pos = past_partial_char(buffer, from);
    const std::size_t last_break =
        open_end && regex_->line_bound() ? last_line_break(buffer, encoding_.cr_only) : std::string_view::npos;
    while (pos <= to && pos < start_limit) {
        bool partial = false;
        auto found = find_in(*regex_, buffer, pos, open_end, last_break, partial);
        if (!found) {
            last.error = std::move(found.error());
            return false;
        }
        if (!*found) return true;
        const RegexSpan m = **found;
        if (m.start >= start_limit) return true;
        if (partial) {
            last.open_start = base + m.start;
            return false;
        }
        // A match that runs past `to` is not in the span, and the next one starts after it.
        if (m.end > to) return true;
        if (m.start == m.end && last.has_previous && last.end == base + m.start) {
            pos = m.start + char_step(buffer, m.start);
            continue;
        }
        last.has_previous = true;
        last.end = base + m.end;
        if (!sink(base + m.start, base + m.end)) return false;
        pos = m.end;
    }
    return true;
}

bool Matcher::scan_decoded(std::string_view buffer, std::uint64_t base, std::size_t from, std::size_t start_limit,
                           std::size_t to, LastMatch& last, const MatchSink& sink, bool open_end) const {
    const EncodingKind kind = encoding_.kind;
    const bool utf16 = encoding_.utf16();
    const auto align = [&](std::size_t p) {
        if (!utf16) return p;
        p &= ~static_cast<std::size_t>(1);
        if (splits_surrogate_pair(kind, buffer, p)) p += 2;
        return p;
    };
    from = std::min(align(from), to);
    const bool limited = start_limit <= to;
    std::size_t limit = limited ? std::clamp(align(std::min(start_limit, to + 1)), from, to) : to;

    std::string decoded;
    decoded.reserve(to * (utf16 ? 2 : 3) / 2 + 16);
    encoding_.decode_into(buffer.substr(0, from), decoded);
    const std::size_t dec_from = decoded.size();
    encoding_.decode_into(buffer.substr(from, limit - from), decoded);
    const std::size_t dec_limit = limited ? decoded.size() : static_cast<std::size_t>(-1);
    encoding_.decode_into(buffer.substr(limit, to - limit), decoded);
    const std::size_t dec_end = decoded.size();
    // The bytes after `to` are context too, up to the buffer end, but never half a character:
    // a code unit or pair cut off at the end would decode as a replacement character.
    std::size_t context_end = buffer.size();
    if (utf16) {
        context_end = std::max(to, context_end & ~static_cast<std::size_t>(1));
        if (open_end && context_end >= to + 2) {
            const unsigned char hi = static_cast<unsigned char>(
                buffer[kind == EncodingKind::Utf16Le ? context_end - 1 : context_end - 2]);
            if ((hi & 0xFC) == 0xD8) context_end -= 2;
        }
    }
    encoding_.decode_into(buffer.substr(to, context_end - to), decoded);

    DecodedOffsetMap map(decoded, kind, buffer.size());
    std::size_t pos = dec_from;
    const std::size_t last_break =
        open_end && regex_->line_bound() ? last_line_break(decoded, encoding_.cr_only) : std::string_view::npos;
    while (pos <= dec_end && pos < dec_limit) {
        bool partial = false;
        auto found = find_in(*regex_, decoded, pos, open_end, last_break, partial);
        if (!found) {
            last.error = std::move(found.error());
            return false;
        }
        if (!*found) return true;
        const RegexSpan m = **found;
        if (m.start >= dec_limit) return true;
        if (partial) {
            last.open_start = base + map.map(m.start);
            return false;
        }
        if (m.end > dec_end) return true;
        const std::uint64_t abs_start = base + map.map(m.start);
        const std::uint64_t abs_end = base + map.map(m.end);
        if (m.start == m.end && last.has_previous && last.end == abs_start) {
            pos = m.start + char_step(decoded, m.start);
            continue;
        }
        last.has_previous = true;
        last.end = abs_end;
        if (!sink(abs_start, abs_end)) return false;
        pos = m.end;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

std::expected<bool, std::string> Matcher::captures_in(std::string_view bytes, std::uint64_t bytes_base,
                                                      std::uint64_t start, std::uint64_t end, Captures& captures,
                                                      std::string& scratch) const {
    if (!regex_ || start < bytes_base || end < start || end - bytes_base > bytes.size()) return false;
    const std::size_t s = static_cast<std::size_t>(start - bytes_base);
    const std::size_t e = static_cast<std::size_t>(end - bytes_base);
    std::size_t ms = s, me = e;
    scratch.clear();
    if (transcode_) {
        encoding_.decode_into(bytes.substr(0, s), scratch);
        ms = scratch.size();
        encoding_.decode_into(bytes.substr(s, e - s), scratch);
        me = scratch.size();
        encoding_.decode_into(bytes.substr(e), scratch);
    } else {
        scratch.assign(bytes);
    }
    captures.transcoded = transcode_;
    const std::string_view all(scratch);
    // With the context after the match in view first (look-ahead may need it); then with the
    // text cut at the match end, as a search sees it when a match reaches its longest read.
    for (const std::string_view subject : {all, all.substr(0, me)}) {
        auto run = regex_->find(subject, ms, true, &captures.groups);
        if (!run) return std::unexpected(std::move(run.error()));
        if (*run && (*run)->end == me) return true;
    }
    if (!regex_->resets_start()) return false;
    // \K: the match began before its reported start. The leftmost match that the context holds
    // with exactly these bounds is the one.
    for (std::size_t pos = 0; pos <= ms;) {
        auto run = regex_->find(all, pos, false, &captures.groups);
        if (!run) return std::unexpected(std::move(run.error()));
        if (!*run || (*run)->start > ms) return false;
        if ((*run)->start == ms && (*run)->end == me) return true;
        pos = std::max((*run)->end, pos + 1);
    }
    return false;
}

std::optional<std::string> capture_group_text(const Matcher& matcher, const Captures& captures,
                                              std::string_view scratch, std::size_t group) {
    if (group >= captures.groups.size() || !captures.groups[group]) return std::nullopt;
    const RegexSpan g = *captures.groups[group];
    const std::string_view bytes = scratch.substr(g.start, g.end - g.start);
    if (captures.transcoded) return std::string(bytes);
    return matcher.encoding().decode_to_string(bytes);
}

}  // namespace quorvel
