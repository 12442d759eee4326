#include "compare/line_diff.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

enum class Skip { Advanced, Difference, Finished, Failed };

// Pairs of equal keys skipped in one pass at most, so that a long stretch of lines that only
// normalising makes equal still sees the cancel flag and moves the progress counters.
constexpr std::size_t kKeySkipPerPass = 65'536;

// Length of the common prefix of a and b within n bytes: 64-byte blocks first, then bytes.
std::size_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t m = 0;
    constexpr std::size_t kBig = 4'096;
    while (m + kBig <= n && std::memcmp(a + m, b + m, kBig) == 0) m += kBig;
    while (m + 64 <= n && std::memcmp(a + m, b + m, 64) == 0) m += 64;
    while (m < n && a[m] == b[m]) ++m;
    return m;
}

// 1 + the index of the last LF among the first n bytes; 0 when there is none.
std::size_t after_last_lf(const std::uint8_t* bytes, std::size_t n) {
    const void* lf = n == 0 ? nullptr : ::memrchr(bytes, '\n', n);
    return lf == nullptr ? 0 : static_cast<const std::uint8_t*>(lf) - bytes + 1;
}

void advance_both(KeyReader& ra, KeyReader& rb, std::uint64_t n, std::uint64_t lines) {
    ra.position += n;
    rb.position += n;
    ra.line_count += lines;
    rb.line_count += lines;
}

std::uint64_t remaining(const KeyReader& r) {
    const std::uint64_t n = r.input().len();
    return n - std::min(r.position, n);
}

// Both readers stand at the start of a line whose first `checked` bytes are equal on both sides
// and hold no LF, and both inputs go on beyond them. Scans on with separate reads (the readers
// stay where they are) until the line's LF, a differing byte or the end of one input. Equal
// through the LF, or equal to the end of both inputs: both readers move past the line. Otherwise
// they stay at the line start, where the difference will be resolved.
Skip scan_long_line(KeyReader& ra, KeyReader& rb, std::uint64_t checked, std::size_t chunk) {
    std::vector<std::uint8_t> buf_a(chunk), buf_b(chunk);
    std::uint64_t k = checked;
    for (;;) {
        const std::uint64_t left_a = remaining(ra) - std::min(remaining(ra), k);
        const std::uint64_t left_b = remaining(rb) - std::min(remaining(rb), k);
        if (left_a == 0 && left_b == 0) {
            advance_both(ra, rb, k, 0);
            return Skip::Advanced;
        }
        if (left_a == 0 || left_b == 0) return Skip::Difference;
        const std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>({chunk, left_a, left_b}));
        if (!ra.input().read_exact_at(ra.position + k, std::span<std::uint8_t>(buf_a.data(), c))) return Skip::Failed;
        if (!rb.input().read_exact_at(rb.position + k, std::span<std::uint8_t>(buf_b.data(), c))) return Skip::Failed;
        const std::size_t m = common_prefix(buf_a.data(), buf_b.data(), c);
        const void* lf = std::memchr(buf_a.data(), '\n', m);
        if (lf != nullptr) {
            advance_both(ra, rb, k + (static_cast<const std::uint8_t*>(lf) - buf_a.data()) + 1, 1);
            return Skip::Advanced;
        }
        if (m < c) return Skip::Difference;
        k += c;
    }
}

Skip skip_equal_bytes(KeyReader& ra, KeyReader& rb, std::size_t chunk) {
    FillResult fa = ra.fill();
    FillResult fb = rb.fill();
    for (bool refilled = false;; refilled = true) {
        if (fa.state == FillResult::State::Failed || fb.state == FillResult::State::Failed) return Skip::Failed;
        if (fa.bytes.empty() && fb.bytes.empty()) return Skip::Finished;
        const std::size_t s = std::min(fa.bytes.size(), fb.bytes.size());
        const std::uint64_t remaining_a = remaining(ra);
        const std::uint64_t remaining_b = remaining(rb);
        const std::size_t m = common_prefix(fa.bytes.data(), fb.bytes.data(), s);
        const std::size_t e = after_last_lf(fa.bytes.data(), s);
        bool difference = false;
        if (s < remaining_a) {
            if (s == 0 || m < s || (s >= remaining_b && e == 0)) {
                difference = true;
            } else if (e == 0) {
                // All equal, no LF, both go on: first look past the end of the current windows,
                // then, for a line longer than a window, scan it with separate reads.
                if (!refilled) {
                    fa = ra.refill();
                    fb = rb.refill();
                    continue;
                }
                return scan_long_line(ra, rb, s, chunk);
            }
        } else {
            difference = !(s > 0 && m == s && e != 0);
        }
        if (!difference) {
            advance_both(ra, rb, e, count_lf(fa.bytes.data(), e));
            return Skip::Advanced;
        }
        const std::size_t d = after_last_lf(fa.bytes.data(), m);
        advance_both(ra, rb, d, count_lf(fa.bytes.data(), d));
        return Skip::Difference;
    }
}

// Skips pairs of lines whose keys are equal; the readers end before the first pair that differs
// (or that could not be read, which the key windows then report). Returns the pairs skipped.
std::size_t skip_equal_keys(KeyReader& ra, KeyReader& rb) {
    std::size_t skipped = 0;
    while (skipped < kKeySkipPerPass) {
        const std::uint64_t pa = ra.position, na = ra.line_count, pb = rb.position, nb = rb.line_count;
        const auto ka = next_line_key(ra);
        const auto kb = next_line_key(rb);
        if (!ka || !kb || !ka->same_as(*kb)) {
            ra.position = pa;
            ra.line_count = na;
            rb.position = pb;
            rb.line_count = nb;
            break;
        }
        ++skipped;
    }
    return skipped;
}

// Where a reader goes for anchor position i of its window.
std::uint64_t anchor_offset(const std::vector<LineKey>& keys, std::size_t i, std::uint64_t start) {
    if (keys.empty()) return start;
    if (i < keys.size()) return keys[i].offset;
    return keys.back().end();
}

std::uint64_t change_end(const std::vector<LineKey>& keys, std::size_t i, std::uint64_t start) {
    return i == 0 ? start : keys[i - 1].end();
}

bool read_failed(const std::optional<LineKey>& key, const KeyReader& r) {
    return !key && r.position < r.input().len();
}

// Lists, per distinct key of a window, its positions in ascending order: open addressing over
// the key's first position, the rest chained through `next`.
class KeyPositions {
public:
    explicit KeyPositions(const std::vector<LineKey>& keys) : keys_(keys), next_(keys.size(), -1) {
        std::size_t cap = 16;
        while (cap < keys.size() * 2) cap <<= 1;
        table_.assign(cap, -1);
        mask_ = cap - 1;
        for (std::size_t j = keys.size(); j-- > 0;) {
            std::size_t slot = find_slot(keys[j]);
            next_[j] = table_[slot];
            table_[slot] = static_cast<std::int32_t>(j);
        }
    }
    // First position of `key`, or -1.
    std::int32_t first(const LineKey& key) const { return table_[find_slot(key)]; }
    std::int32_t next(std::int32_t j) const { return next_[static_cast<std::size_t>(j)]; }

private:
    std::size_t find_slot(const LineKey& key) const {
        std::size_t slot = static_cast<std::size_t>((key.hash ^ (key.normalised_length * 0x9E3779B97F4A7C15ULL)) & mask_);
        while (table_[slot] >= 0 && !keys_[static_cast<std::size_t>(table_[slot])].same_as(key)) slot = (slot + 1) & mask_;
        return slot;
    }
    const std::vector<LineKey>& keys_;
    std::vector<std::int32_t> next_;
    std::vector<std::int32_t> table_;
    std::size_t mask_ = 0;
};

// A key window read in steps: the first keys first, more only while the anchor search needs
// them. Once complete it holds exactly what read_key_window gives.

struct KeyWindow {
    std::vector<LineKey> keys;
    std::uint64_t bytes = 0;
    bool complete = false;  // the key or byte limit, or the end of the input, was reached

    // Reads on until `target` keys (or the window's limits); false on a failed read.
    bool extend(KeyReader& reader, std::size_t target, const DiffSizes& sizes) {
        while (!complete && keys.size() < target) {
            if (keys.size() >= sizes.key_window_keys || bytes >= sizes.key_window_bytes) {
                complete = true;
                break;
            }
            const auto key = next_line_key(reader);
            if (!key) {
                if (reader.position < reader.input().len()) return false;
                complete = true;
                break;
            }
            bytes += key->length;
            keys.push_back(*key);
        }
        if (keys.size() >= sizes.key_window_keys || bytes >= sizes.key_window_bytes) complete = true;
        return true;
    }
    // Whether every anchor with an index sum up to `sum` is visible in what was read.
    bool settles(std::size_t sum) const { return complete || sum + 3 <= keys.size(); }
};

}  // namespace

std::uint64_t count_lf(const std::uint8_t* bytes, std::size_t size) {
    // 255 steps of 16 bytes per block, so the 8-bit lane counters cannot overflow.
    constexpr std::size_t kBlock = 255 * 16;
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (i + 16 <= size) {
        const std::size_t block_end = std::min(size - (size - i) % 16, i + kBlock);
        __m128i counts = _mm_setzero_si128();
        for (; i < block_end; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    for (; i < size; ++i) total += bytes[i] == '\n';
    return total;
}

std::optional<std::vector<LineKey>> read_key_window(KeyReader& reader, const DiffSizes& sizes) {
    std::vector<LineKey> keys;
    std::uint64_t bytes = 0;
    while (keys.size() < sizes.key_window_keys && bytes < sizes.key_window_bytes) {
        const auto key = next_line_key(reader);
        if (!key) {
            if (reader.position < reader.input().len()) return std::nullopt;
            break;
        }
        bytes += key->length;
        keys.push_back(*key);
    }
    return keys;
}

std::optional<std::pair<std::size_t, std::size_t>> find_anchor(const std::vector<LineKey>& ka,
                                                               const std::vector<LineKey>& kb, bool a_at_end,
                                                               bool b_at_end) {
    const KeyPositions index(kb);
    std::optional<std::pair<std::size_t, std::size_t>> best;
    for (std::size_t i = 0; i < ka.size() && (!best || i <= best->first + best->second); ++i) {
        for (std::int32_t jj = index.first(ka[i]); jj >= 0; jj = index.next(jj)) {
            const auto j = static_cast<std::size_t>(jj);
            if (best && i + j >= best->first + best->second) break;
            const std::size_t h = ka.size() - i;
            const std::size_t l = kb.size() - j;
            bool qualifies = false;
            if (h >= 3) {
                qualifies = l >= 3 && ka[i + 1].same_as(kb[j + 1]) && ka[i + 2].same_as(kb[j + 2]);
            } else if (l >= h && a_at_end && b_at_end && j + h >= kb.size()) {
                qualifies = true;
                for (std::size_t k = 1; k < h; ++k) qualifies = qualifies && ka[i + k].same_as(kb[j + k]);
            }
            if (qualifies) {
                best = std::pair{i, j};
                break;
            }
        }
    }
    if (best) return best;
    if (a_at_end && b_at_end) return std::pair{ka.size(), kb.size()};
    return std::nullopt;
}

DiffOutcome compare_streams(const DiffInput& a, const DiffInput& b, const CompareOptions& options,
                            const CancelFlag& cancel, const ProgressPair* progress, const ChangeAction& action,
                            const DiffSizes& sizes) {
    KeyReader ra(a, options, sizes);
    KeyReader rb(b, options, sizes);
    if (progress) progress->total.store(a.len() + b.len());
    const bool normalising = options.normalising();

    for (;;) {
        if (cancel.is_set()) return DiffOutcome::Cancelled;
        if (progress) progress->done.store(ra.position + rb.position);

        switch (skip_equal_bytes(ra, rb, sizes.window)) {
            case Skip::Failed: return DiffOutcome::ReadFailed;
            case Skip::Finished: return DiffOutcome::Finished;
            case Skip::Advanced: continue;
            case Skip::Difference: break;
        }
        if (normalising && skip_equal_keys(ra, rb) > 0) continue;

        const std::uint64_t p_a = ra.position, n_a = ra.line_count, p_b = rb.position, n_b = rb.line_count;
        KeyWindow wa, wb;
        std::optional<std::pair<std::size_t, std::size_t>> anchor;
        for (std::size_t target = std::max<std::size_t>(sizes.first_window_keys, 1);; target *= 4) {
            if (!wa.extend(ra, target, sizes) || !wb.extend(rb, target, sizes)) return DiffOutcome::ReadFailed;
            if (wa.complete && wb.complete) {
                anchor = find_anchor(wa.keys, wb.keys, ra.position >= a.len(), rb.position >= b.len());
                break;
            }
            // An anchor found in the first keys is the one the whole windows give when no
            // other could have a smaller i + j: every such pair, and the two keys after it,
            // then lie inside what was read.
            const auto early = find_anchor(wa.keys, wb.keys, false, false);
            if (early && wa.settles(early->first + early->second) && wb.settles(early->first + early->second)) {
                anchor = early;
                break;
            }
        }
        const std::size_t i = anchor ? anchor->first : wa.keys.size();
        const std::size_t j = anchor ? anchor->second : wb.keys.size();

        if (i > 0 || j > 0) {
            const Change change{n_a, i, p_a, change_end(wa.keys, i, p_a), n_b, j, p_b, change_end(wb.keys, j, p_b)};
            if (!action(change)) return DiffOutcome::Stopped;
        }
        ra.position = anchor_offset(wa.keys, i, p_a);
        ra.line_count = n_a + i;
        rb.position = anchor_offset(wb.keys, j, p_b);
        rb.line_count = n_b + j;

        if (i == 0 && j == 0) {
            const auto ka = next_line_key(ra);
            const auto kb = next_line_key(rb);
            if (read_failed(ka, ra) || read_failed(kb, rb)) return DiffOutcome::ReadFailed;
            if (!ka && !kb) return DiffOutcome::Finished;
        }
        if (ra.position >= a.len() && rb.position >= b.len()) return DiffOutcome::Finished;
    }
}

}  // namespace quorvel
