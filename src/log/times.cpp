/*
 * Reads timestamps from single lines of a piece tree and finds lines by time with a binary search
 * over byte offsets. The lookups by time first find a timed line near the top as a reference,
 * restate the target in its terms, then hand it to `search`, which halves the span with
 * `probe_from` and finishes with a line walk. A byte range is built from two such lookups. The
 * halving relies on times that rise through the log. The searches test for cancellation at each
 * line and report it apart from a log without times.
 */
#include "log/times.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lines.h"

namespace quorvel {
namespace {

// A timestamp that starts beyond these bytes is not seen by `line_timestamp`; in UTF-16 they hold
// 256 code units.
constexpr std::uint64_t kLineReadBytes = 512;
constexpr std::size_t kDecodedLineBytes = 640;
// Counted separately for each edge: up to this many lines from the top and again from the end.
constexpr int kEdgeLineBudget = 1000;
constexpr std::uint64_t kLastBlockBytes = 1'048'576;

// Bytes of `bytes` (starting at absolute offset `abs`) before the first line break.
std::size_t line_length(const Encoding& enc, std::string_view bytes, std::uint64_t abs) {
    const unsigned char brk = enc.break_byte();
    if (bytes.empty()) return 0;
    if (!enc.utf16()) {
        const void* hit = std::memchr(bytes.data(), brk, bytes.size());
        if (hit == nullptr) return bytes.size();
        return static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    }
    const bool le = enc.kind == EncodingKind::Utf16Le;
    // Code units sit on even document offsets, so a slice that starts at an odd one is compared
    // from its second byte. Otherwise the high byte of one unit would be paired with the low byte
    // of the next.
    std::size_t i = (abs % 2 == 0) ? 0 : 1;
    for (; i + 1 < bytes.size(); i += 2) {
        unsigned char lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
        unsigned char hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
        if (lo == brk && hi == 0) return i;
    }
    // With no break found, an odd trailing byte is dropped so the decoder gets only whole units.
    return bytes.size() & ~static_cast<std::size_t>(1);
}

// Whether a line's head (at most the window's bytes) is ASCII: sixteen bytes a step, the
// check every line of a log pays before its time is read.
bool ascii_head(std::string_view bytes) {
#if defined(__SSE2__)
    if (bytes.size() >= 16) {
        const char* data = bytes.data();
        // The last 16 bytes are loaded first and may overlap the loop's blocks, which covers a
        // tail the loop leaves out. For 40 bytes this load takes 24 to 39 and the loop takes 0 to
        // 15 and 16 to 31. The mask then gathers the top bit of each byte, and any set bit means
        // non-ASCII.
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + bytes.size() - 16));
        for (std::size_t i = 0; i + 16 <= bytes.size(); i += 16) {
            high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        }
        return _mm_movemask_epi8(high) == 0;
    }
#endif
    return is_ascii_prefix(bytes);
}

std::optional<Timestamp> scan_decoded(const Encoding& enc, std::string_view bytes) {
    if (enc.kind == EncodingKind::Utf8) return scan_timestamp_in_text(bytes);
    std::string decoded = enc.decode_to_string(bytes);
    return scan_timestamp(AsciiWindow(decoded).view());
}

// The target in the terms of the reference line (see `offset_at_time`).
std::int64_t target_in_reference_terms(const Timestamp& reference, const Timestamp& target) {
    if (reference.has_date && target.has_date) return target.ms;
    if (reference.has_date) {
        std::int64_t t = day_of_ms(reference.ms) * kMsPerDay + target.time_of_day();
        if (t < reference.ms - 60'000) t += kMsPerDay;
        return t;
    }
    if (target.has_date) return target.time_of_day();
    return target.ms;
}

struct ReferenceLine {
    std::uint64_t offset = 0;
    Timestamp time;
};

// The first timed line among the first 2000 lines.
TimeSearchResult<ReferenceLine> find_reference_line(const PieceTree& text, const CancelFlag& cancel) {
    const std::uint64_t len = text.len();
    std::uint64_t pos = std::min(text.encoding().content_start, len);
    for (int i = 0; i < kUntimedLineLimit && pos < len; ++i) {
        if (cancel.is_set()) return std::unexpected(TimeSearchFailure::Cancelled);
        if (auto t = line_timestamp(text, pos)) return ReferenceLine{pos, *t};
        auto next = next_line_start(text, pos);
        // A failed lookup or a next start that does not advance ends the walk, so it cannot loop
        // on one line.
        if (!next || *next <= pos) break;
        pos = *next;
    }
    // Tested again so that a cancel arriving during the last step is reported as such and not as a
    // log without times.
    if (cancel.is_set()) return std::unexpected(TimeSearchFailure::Cancelled);
    return std::unexpected(TimeSearchFailure::NoTime);
}

// `offset` and `ms` are meaningful only for `Timed`. `Nothing` covers a span without a timed line,
// a spent line limit and a failed step to the next line.
struct Probe {
    enum class Kind { Timed, Nothing, Cancelled } kind = Kind::Nothing;
    std::uint64_t offset = 0;
    std::int64_t ms = 0;
};

// The first timed line from `start` below `hi`, within 2000 lines.
Probe probe_from(const PieceTree& text, std::uint64_t start, std::uint64_t hi, const CancelFlag& cancel) {
    std::uint64_t pos = start;
    // Staying strictly below `hi` matters to `search`: it may set `hi` to the offset found here,
    // and that must shrink the span.
    for (int i = 0; i < kUntimedLineLimit && pos < hi; ++i) {
        if (cancel.is_set()) return {Probe::Kind::Cancelled};
        if (auto t = line_timestamp(text, pos)) return {Probe::Kind::Timed, pos, t->ms};
        auto next = next_line_start(text, pos);
        if (!next || *next <= pos) break;
        pos = *next;
    }
    return {};
}

// Given rising times, `lo` is 0 or a line start before which no line reaches the target. Each
// round either lowers `hi` or raises `lo`, so the loop ends; when probes land close to the
// midpoint, 1 GiB comes down to 64 KiB in about 14 rounds.
TimeSearchResult<std::uint64_t> search(const PieceTree& text, std::int64_t target, const CancelFlag& cancel) {
    const std::uint64_t len = text.len();
    const std::uint64_t unit = text.encoding().unit();
    std::uint64_t lo = 0;
    std::uint64_t hi = len;
    if (len > kTimeSearchWalkSpan) {
        while (hi - lo > kTimeSearchWalkSpan) {
            if (cancel.is_set()) return std::unexpected(TimeSearchFailure::Cancelled);
            std::uint64_t mid = lo + (hi - lo) / 2;
            if (unit == 2 && mid % 2 == 1) --mid;
            // The first line start at or after mid: search from the unit before it.
            auto start = next_line_start(text, mid >= unit ? mid - unit : 0);
            Probe p = start ? probe_from(text, *start, hi, cancel) : Probe{};
            if (p.kind == Probe::Kind::Cancelled) return std::unexpected(TimeSearchFailure::Cancelled);
            if (p.kind == Probe::Kind::Nothing) {
                // The probe gave no time to compare, so the search goes on in the lower half.
                hi = mid;
                continue;
            }
            if (p.ms < target) {
                auto after = next_line_start(text, p.offset);
                if (!after) {
                    hi = mid;
                    continue;
                }
                // The probed line is too early, so the answer can start no sooner than the line
                // after it.
                lo = *after;
            } else {
                // The probed line may itself be the answer. The final walk runs on to `len` and
                // not to `hi`, so it can still return this offset.
                hi = p.offset;
            }
        }
    }
    auto walk_start = scan_line_start_of(text, lo);
    std::uint64_t pos = std::max(walk_start.value_or(0), std::min(text.encoding().content_start, len));
    int untimed = 0;
    while (pos < len) {
        if (cancel.is_set()) return std::unexpected(TimeSearchFailure::Cancelled);
        if (auto t = line_timestamp(text, pos)) {
            if (t->ms >= target) return pos;
            // The limit applies to consecutive untimed lines, so a long stack trace counts afresh
            // after each timed line.
            untimed = 0;
        } else if (++untimed >= kUntimedLineLimit) {
            return len;
        }
        auto next = next_line_start(text, pos);
        if (!next || *next <= pos) return len;
        pos = *next;
    }
    if (cancel.is_set()) return std::unexpected(TimeSearchFailure::Cancelled);
    return len;
}

}  // namespace

std::optional<Timestamp> line_timestamp(const PieceTree& text, std::uint64_t offset) {
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    // The lower bound is itself capped at `len`, because `std::clamp` requires bounds in order.
    offset = std::clamp(offset, std::min(enc.content_start, len), len);
    auto view = text.read_range(offset, std::min(offset + kLineReadBytes, len));
    if (!view) return std::nullopt;
    std::string_view bytes = view->as_chars();
    // The read may run into following lines. Without this cut an untimed line would take the
    // timestamp of the line after it.
    bytes = bytes.substr(0, line_length(enc, bytes, offset));
    return scan_decoded(enc, bytes);
}

bool line_has_timestamp(const PieceTree& text, std::uint64_t line_start) {
    return line_timestamp(text, line_start).has_value();
}

std::optional<Timestamp> timestamp_of_line_bytes(const Encoding& enc, std::string_view bytes) {
    if (enc.utf16()) {
        std::size_t n = std::min(bytes.size(), kDecodedLineBytes) & ~static_cast<std::size_t>(1);
        std::string decoded = enc.decode_to_string(bytes.substr(0, n));
        return scan_timestamp(AsciiWindow(decoded).view());
    }
    std::size_t n = std::min(bytes.size(), kAsciiWindowChars);
    // A pure ASCII head is scanned in place; only other lines pay for the copy below.
    if (ascii_head(bytes.substr(0, n))) return scan_timestamp(bytes.substr(0, n));
    char window[kAsciiWindowChars];
    for (std::size_t i = 0; i < n; ++i) {
        char c = bytes[i];
        window[i] = static_cast<unsigned char>(c) >= 0x80 ? '?' : c;
    }
    return scan_timestamp(std::string_view(window, n));
}

LineScanResult scan_lines_for_timestamp(const std::function<std::optional<std::string_view>()>& next_line,
                                        int& budget) {
    for (;;) {
        auto line = next_line();
        if (!line) return {LineScanEnd::NoMoreLines};
        std::string_view l = *line;
        if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // The budget is charged before the scan, so the line that has the time costs one too, and
        // at least one line is scanned even when the budget starts at 0. The caller's variable
        // keeps what is left.
        --budget;
        if (auto t = scan_timestamp(AsciiWindow(l).view())) return {LineScanEnd::Found, *t};
        if (budget <= 0) return {LineScanEnd::BudgetSpent};
    }
}

std::optional<FirstLastTimes> first_last_timestamps(const PieceTree& text) {
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    std::optional<Timestamp> first;
    LineReader reader(text, enc.content_start);
    for (int i = 0; i < kEdgeLineBudget && !first; ++i) {
        auto line = reader.next_line();
        if (!line || !*line) return std::nullopt;
        std::string_view bytes = (*line)->bytes;
        std::size_t n = std::min(bytes.size(), kDecodedLineBytes);
        // The cut is kept even so that it does not split a UTF-16 unit.
        if (enc.utf16()) n &= ~static_cast<std::size_t>(1);
        first = scan_decoded(enc, bytes.substr(0, n));
    }
    if (!first) return std::nullopt;

    std::uint64_t start = len > kLastBlockBytes ? len - kLastBlockBytes : 0;
    start = std::max(start, std::min(enc.content_start, len));
    // An odd start would pair the bytes of neighbouring units and garble the whole block.
    if (enc.utf16() && start % 2 == 1) ++start;
    auto view = text.read_range(start, len);
    if (!view) return std::nullopt;
    std::string decoded = enc.kind == EncodingKind::Utf8 ? std::string(view->as_chars())
                                                         : enc.decode_to_string(view->as_chars());
    // Lines are split at the document's own break (CR in a CR-only log), from the end; a final
    // break does not make an empty last line.
    const char brk = static_cast<char>(enc.break_byte());
    std::size_t end = decoded.size();
    if (end > 0 && decoded[end - 1] == brk) --end;
    bool done = decoded.empty();
    // Yields lines from the last to the first as views into `decoded`, which must outlive them.
    // For "a\nb\n", `end` drops from 4 to 3, the first call returns "b" and sets `end` to 1, and
    // the second returns "a" and sets `done`.
    auto next_line = [&]() -> std::optional<std::string_view> {
        if (done) return std::nullopt;
        // At `end` 0, `end - 1` would wrap round and make `rfind` search the whole string again.
        std::size_t cut = end == 0 ? std::string::npos : decoded.rfind(brk, end - 1);
        std::size_t from = cut == std::string::npos ? 0 : cut + 1;
        std::string_view line(decoded.data() + from, end - from);
        if (cut == std::string::npos) {
            done = true;
        } else {
            end = cut;
        }
        return line;
    };
    int budget = kEdgeLineBudget;
    LineScanResult last = scan_lines_for_timestamp(next_line, budget);
    if (last.end != LineScanEnd::Found) return std::nullopt;
    return FirstLastTimes{*first, last.time};
}

TimeSearchResult<std::uint64_t> offset_at_time(const PieceTree& text, const Timestamp& target,
                                               const CancelFlag& cancel) {
    auto reference = find_reference_line(text, cancel);
    if (!reference) return std::unexpected(reference.error());
    return search(text, target_in_reference_terms(reference->time, target), cancel);
}

TimeSearchResult<std::uint64_t> offset_at_time_in_zone(const PieceTree& text, const Timestamp& target,
                                                       const CancelFlag& cancel) {
    auto reference = find_reference_line(text, cancel);
    if (!reference) return std::unexpected(reference.error());
    const Timestamp& ref = reference->time;
    Timestamp moved = target;
    if (ref.zone == ZoneKind::Known && target.zone == ZoneKind::Known) {
        // Subtracting the target's offset gives UTC, and adding the log's offset gives the log's
        // local time: 12:00 at +120 minutes is 10:00 UTC, or 05:00 in a log at -300. Unless both
        // zones are known, the target is used as written.
        moved.ms = target.ms - static_cast<std::int64_t>(target.offset_minutes) * 60'000 +
                   static_cast<std::int64_t>(ref.offset_minutes) * 60'000;
        moved.zone = ref.zone;
        moved.offset_minutes = ref.offset_minutes;
    }
    return search(text, target_in_reference_terms(ref, moved), cancel);
}

TimeSearchResult<ByteRange> time_range_to_byte_range(const PieceTree& text, const std::optional<Timestamp>& from,
                                                     const std::optional<Timestamp>& to, const CancelFlag& cancel) {
    std::uint64_t start = 0;
    if (from) {
        auto s = offset_at_time(text, *from, cancel);
        if (!s) return std::unexpected(s.error());
        start = *s;
    }
    std::uint64_t end = text.len();
    if (to) {
        Timestamp through = *to;
        // The end is exclusive, so the search looks for the first line one second later: for
        // 10:00:05 it stops at 10:00:06.000 and a line at 10:00:05.999 stays in.
        through.ms += 1000;
        auto e = offset_at_time(text, through, cancel);
        if (!e) return std::unexpected(e.error());
        end = *e;
    }
    // If `from` lies after `to`, this gives an empty range at `start`.
    return ByteRange{start, std::max(start, end)};
}

}  // namespace quorvel
