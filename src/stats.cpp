/*
 * Gathers line, line-break, NUL and invalid UTF-8 figures in one forward pass over a text too
 * large to hold at once. stats_scan copies the text window by window into scan_chunk, which sends
 * breaks to classify_break and UTF-8 bytes to check_utf8_chunk; finish then settles what the end
 * of the text decides. The StatsScanner carries whatever a window edge can cut: a CR whose LF may
 * follow, the first bytes of a UTF-8 sequence, and the start of the current line. Chunks must
 * therefore arrive in order and without gaps, and finish must come last. Offsets and line lengths
 * are in bytes, for UTF-16 too.
 */
#include "stats.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quorvel {
namespace {

// Incomplete means that the bytes so far are good but the input ended; the caller must wait for
// more before judging them.
enum class Utf8Step { Valid, Invalid, Incomplete };
struct Utf8Check {
    Utf8Step step;
    std::size_t length;  // valid: the sequence; invalid: the maximal invalid subpart
};

// The sequence at s[i]: valid with its length, the maximal invalid subpart, or incomplete at
// the end of `s`.
Utf8Check check_utf8_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {Utf8Step::Valid, 1};
    std::size_t need = 0;
    // Bounds for the second byte only, narrowed below to shut out overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4). ED A0 80 fails at its second byte with
    // length 1, and the two left over fail alone, so it counts as three invalid bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {Utf8Step::Invalid, 1};
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) return {Utf8Step::Incomplete, k};
        const auto c = static_cast<unsigned char>(s[i + k]);
        const unsigned char low = k == 1 ? lo : 0x80;
        const unsigned char high = k == 1 ? hi : 0xBF;
        // The offending byte is not part of the length, since it may start a good sequence of its
        // own.
        if (c < low || c > high) return {Utf8Step::Invalid, k};
    }
    return {Utf8Step::Valid, need};
}

void count_invalid(Stats& stats, std::uint64_t at, std::uint64_t n) {
    stats.invalid_utf8 += n;
    if (!stats.first_invalid) stats.first_invalid = at;
}

void record_line(StatsScanner& s, std::uint64_t length) {
    // The strict comparison keeps the first of equally long lines. The line's number is the count
    // before it, so the increment must come after.
    if (length > s.stats.longest.length) s.stats.longest = LongestLine{length, s.stats.lines, s.line_start};
    ++s.stats.lines;
}

void check_utf8_chunk(StatsScanner& s, std::uint64_t start, std::string_view bytes) {
    std::size_t i = 0;
    if (s.carried_len > 0) {
        const std::size_t k = s.carried_len;
        std::string joined(s.carried, k);
        // Three more bytes complete any sequence, because at least one of its at most four is
        // already carried. Incomplete is thus possible only when the chunk has fewer than three
        // bytes.
        joined.append(bytes.substr(0, std::min<std::size_t>(3, bytes.size())));
        const Utf8Check c = check_utf8_at(joined, 0);
        if (c.step == Utf8Step::Incomplete) {
            // Still cut: the whole (short) chunk joins the carried bytes.
            std::memcpy(s.carried + k, bytes.data(), bytes.size());
            s.carried_len += bytes.size();
            return;
        }
        if (c.step == Utf8Step::Invalid) count_invalid(s.stats, s.carried_offset, c.length);
        // Skips only the bytes this chunk gave. With E2 82 carried and AC next, the length is 3
        // and i becomes 1; with "A" next, the invalid part is the two carried bytes and "A" is
        // checked again from i = 0.
        i = c.length > k ? c.length - k : 0;
        s.carried_len = 0;
    }
    while (i < bytes.size()) {
        // Skip ASCII runs quickly.
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
        if (i >= bytes.size()) break;
        const Utf8Check c = check_utf8_at(bytes, i);
        if (c.step == Utf8Step::Valid) {
            i += c.length;
        } else if (c.step == Utf8Step::Invalid) {
            count_invalid(s.stats, start + i, c.length);
            i += c.length;
        } else {
            // At most three bytes remain here, as a full sequence would have been judged. They are
            // not counted as invalid until the next chunk or finish decides.
            s.carried_len = bytes.size() - i;
            std::memcpy(s.carried, bytes.data() + i, s.carried_len);
            s.carried_offset = start + i;
            break;
        }
    }
}

}  // namespace

StatsScanner Stats::new_scanner(const Encoding& encoding, std::uint64_t length) {
    StatsScanner s;
    s.unit = encoding.utf16() ? 2 : 1;
    s.cr_only = encoding.cr_only;
    // Clamped so that a content start beyond the end cannot make the later length subtractions
    // wrap.
    s.line_start = std::min(encoding.content_start, length);
    s.content_start = s.line_start;
    return s;
}

void Stats::classify_break(StatsScanner& s, char character, std::uint64_t p) {
    const std::uint64_t w = s.unit;
    const bool was_pending = s.cr_pending;
    // The old CR's offset is saved first, since a second CR in a row overwrites it further down.
    const std::uint64_t q = s.cr_offset;
    s.cr_pending = false;
    if (was_pending) {
        if (character == '\n' && p == q + w) {
            ++s.stats.crlf;
            // In this mode the CR has already ended the line, so the LF becomes the first unit of
            // the next one.
            if (s.cr_only) return;
            record_line(s, p >= s.line_start + w ? p - s.line_start - w : 0);
            s.line_start = p + w;
            return;
        }
        // Only now is the earlier CR known to stand alone. Unless cr_only is set it ends no line
        // and stays in the line's length: "a\rb\n" is one line of 3 bytes.
        ++s.stats.cr;
    }
    if (character == '\r') {
        s.cr_pending = true;
        s.cr_offset = p;
        if (!s.cr_only) return;
        record_line(s, p - s.line_start);
        s.line_start = p + w;
        return;
    }
    ++s.stats.lf;
    if (s.cr_only) return;
    record_line(s, p - s.line_start);
    s.line_start = p + w;
}

void Stats::scan_chunk(StatsScanner& s, std::uint64_t start, std::string_view bytes, EncodingKind kind) {
    if (is_utf16(kind)) {
        const bool big = kind == EncodingKind::Utf16Be;
        // Units are paired from the start of the chunk, so each UTF-16 chunk must begin on a unit
        // boundary, which calls for an even window.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            const std::uint32_t unit = big ? (a << 8 | b) : (b << 8 | a);
            const std::uint64_t at = start + i;
            if (unit == 0) {
                ++s.stats.nul;
                if (!s.stats.first_nul) s.stats.first_nul = at;
            } else if (unit == 0x0A || unit == 0x0D) {
                classify_break(s, unit == 0x0A ? '\n' : '\r', at);
            }
            s.last_unit = unit;
        }
        s.stats.scanned = start + bytes.size();
        return;
    }
    const char* data = bytes.data();
    const std::size_t n = bytes.size();
    const char* next_lf = static_cast<const char*>(std::memchr(data, '\n', n));
    const char* next_cr = static_cast<const char*>(std::memchr(data, '\r', n));
    while (next_lf || next_cr) {
        // Takes the nearer of the two breaks, because classify_break pairs CR with LF by seeing
        // them in text order. Only the search that was used up is repeated, so a text without any
        // CR is not searched for one again at each LF.
        const char* at = !next_cr || (next_lf && next_lf < next_cr) ? next_lf : next_cr;
        classify_break(s, *at, start + static_cast<std::uint64_t>(at - data));
        const std::size_t from = static_cast<std::size_t>(at - data) + 1;
        if (at == next_lf) {
            next_lf = static_cast<const char*>(std::memchr(data + from, '\n', n - from));
        } else {
            next_cr = static_cast<const char*>(std::memchr(data + from, '\r', n - from));
        }
    }
    const auto zeros = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    if (zeros > 0) {
        s.stats.nul += zeros;
        if (!s.stats.first_nul) {
            const auto* zero = static_cast<const char*>(std::memchr(data, 0, n));
            s.stats.first_nul = start + static_cast<std::uint64_t>(zero - data);
        }
    }
    if (kind == EncodingKind::Utf8) check_utf8_chunk(s, start, bytes);
    // An empty chunk must leave the last unit alone, as finish judges the final break by it.
    if (n > 0) s.last_unit = static_cast<unsigned char>(bytes.back());
    s.stats.scanned = start + n;
}

Stats Stats::finish(StatsScanner& s, std::uint64_t length) {
    const std::uint32_t break_unit = s.cr_only ? 0x0D : 0x0A;
    if (s.content_start >= length) {
        s.stats.final_break = false;
    } else if (s.last_unit == break_unit) {
        s.stats.final_break = true;
    } else {
        // Text after the last break is a line too: "ab\ncd" ends with line_start 3 and length 5,
        // giving 2. Without cr_only, a closing CR also lands here and is part of the length.
        record_line(s, length - s.line_start);
        s.stats.final_break = false;
    }
    // No LF can follow any more, so the waiting CR counts as a lone one.
    if (s.cr_pending) {
        ++s.stats.cr;
        s.cr_pending = false;
    }
    if (s.carried_len > 0) {
        // A sequence cut off by the end of the text is invalid in all its carried bytes.
        count_invalid(s.stats, s.carried_offset, s.carried_len);
        s.carried_len = 0;
    }
    s.stats.scanned = length;
    s.stats.done = true;
    return s.stats;
}

std::optional<Stats> stats_scan(const PieceTree& text, const CancelFlag& cancel, const ProgressPair* progress,
                                std::uint64_t window) {
    const std::uint64_t n = text.len();
    const Encoding& encoding = text.encoding();
    const std::uint64_t s = std::min(encoding.content_start, n);
    StatsScanner scanner = Stats::new_scanner(encoding, n);
    if (progress) progress->total.store(n);
    // No larger than the content needs, and at least one byte. `window` must be above zero, or the
    // loop below would never advance.
    std::string buffer(static_cast<std::size_t>(std::min(window, std::max<std::uint64_t>(n - s, 1))), '\0');
    for (std::uint64_t at = s; at < n;) {
        if (cancel.is_set()) return std::nullopt;
        const std::uint64_t len = std::min(window, n - at);
        if (buffer.size() < len) buffer.resize(static_cast<std::size_t>(len));
        if (!text.copy_range(at, std::span<char>(buffer.data(), static_cast<std::size_t>(len)))) return std::nullopt;
        Stats::scan_chunk(scanner, at, std::string_view(buffer.data(), static_cast<std::size_t>(len)), encoding.kind);
        if (progress) progress->done.store(scanner.stats.scanned);
        at += len;
    }
    // Catches a cancel set during the last chunk, so that no finished result is returned after it.
    if (cancel.is_set()) return std::nullopt;
    return Stats::finish(scanner, n);
}

}  // namespace quorvel
