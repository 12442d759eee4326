/*
 * Runs a quote state machine over a table's bytes and notes, per 64 KiB block, the state at its
 * start and whether records start there; lookups then rescan from a block start instead of the
 * top. The build carries one BuildState from window to window and publishes finished copies
 * through a slot, so readers hold an index that does not change. A lookup goes from
 * record_start_before through state_at to resume_quote_state, and read_record_at then reads the
 * row. One-byte encodings take a faster path that works on 64 bytes at once with bit masks.
 */
#include "table/row_index.h"

#include <algorithm>

#include "bitmask.h"
#include "platform/cpu_features.h"
#include "text/tree.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVEL_ROW_INDEX_AVX2 1
#endif

namespace quorvel {
namespace {

const unsigned char* ubytes(const ByteView& v) { return v.as_slice().data(); }

// Offset 70,000 lies in block 1, which starts at 65,536.
std::uint64_t block_of(std::uint64_t offset) { return offset >> kRowIndexBlockShift; }
std::uint64_t block_start(std::uint64_t block) { return block << kRowIndexBlockShift; }

// Marks block record starts while the machine runs over one segment that ends at or before the
// next block boundary.
struct IndexSink {
    static constexpr bool wants_quoted_terminators = true;
    std::vector<std::uint8_t>* states;
    bool* multiline;
    bool* pending;
    std::uint64_t base = 0;
    std::uint64_t segment_end = 0;
    std::size_t width = 1;
    void delimiter(std::size_t) {}
    // A record starts right after its predecessor's terminator. If that is still inside the
    // segment, the current block gets its flag now; if it falls on the segment end, the next unit
    // may belong to another block or not exist, so the decision is left to `pending`. With a
    // segment end of 3, a terminator at 1 marks the block and one at 2 sets `pending`.
    bool terminator(std::size_t at) {
        if (base + at + width < segment_end) {
            states->back() |= kBlockRecordInside;
        } else {
            *pending = true;
        }
        return true;
    }
    void quoted_terminator(std::size_t) { *multiline = true; }
};

// Records the last record start over a range.
struct ResumeSink {
    // `last` is an offset in the document, one past the terminator, so it may equal the end of the
    // scanned range.
    static constexpr bool wants_quoted_terminators = false;
    std::uint64_t base = 0;
    std::size_t width = 1;
    bool seen = false;
    std::uint64_t last = 0;
    void delimiter(std::size_t) {}
    bool terminator(std::size_t at) {
        seen = true;
        last = base + at + width;
        return true;
    }
    void quoted_terminator(std::size_t) {}
};

struct FirstTerminatorSink {
    static constexpr bool wants_quoted_terminators = false;
    bool hit = false;
    std::size_t at = 0;
    void delimiter(std::size_t) {}
    // Returning false stops the machine, which leaves `at` on the first terminator outside quotes.
    bool terminator(std::size_t t) {
        hit = true;
        at = t;
        return false;
    }
    void quoted_terminator(std::size_t) {}
};

// What must survive from one window to the next. `pending` means a record start was found at the
// point reached but has no block flag yet; `next_boundary` is the offset at which the next state
// byte is due.
struct BuildState {
    RowIndex index;
    QuoteState state = QuoteState::FieldStart;
    bool pending = false;
    std::uint64_t next_boundary = 0;
};

// The store comes first, so that a repaint set off here finds the new index in the slot.
void publish(RowIndexSlot& slot, const RepaintNotifier& repaint, std::shared_ptr<const RowIndex> index) {
    slot.store(std::move(index));
    if (repaint) repaint();
}

// The bytes of one 64-byte chunk that the quote machine looks at, a bit per byte, and the
// running parity of its quotes (bit i: an odd number of quotes in bytes 0..i).
struct ChunkMasks {
    std::uint64_t quotes = 0;
    std::uint64_t delims = 0;
    std::uint64_t terminators = 0;
    std::uint64_t parity = 0;
};

// The masks of `count` chunks from `p`. Made for a run of chunks ahead of the chunk loop, in
// a function of their own so that a build for AVX2 and the carry-less multiply can take their
// place: made one chunk at a time, with a loop and a shift per 16 bytes and three passes over
// each chunk, they took half the index build's time.
void chunk_masks(const unsigned char* p, std::size_t count, const MachineUnits& units, ChunkMasks* out) {
    // The caller must have 64 * count readable bytes at `p`; the loads are unaligned, so `p`
    // itself may lie anywhere.
    const __m128i vq = _mm_set1_epi8(static_cast<char>(units.quote));
    const __m128i vd = _mm_set1_epi8(static_cast<char>(units.delim));
    const __m128i vt = _mm_set1_epi8(static_cast<char>(units.terminator));
    const auto bits = [](__m128i x, __m128i v) {
        return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))};
    };
    for (std::size_t i = 0; i < count; ++i, p += 64) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        ChunkMasks& m = out[i];
        m.quotes = bits(x0, vq) | bits(x1, vq) << 16 | bits(x2, vq) << 32 | bits(x3, vq) << 48;
        m.delims = bits(x0, vd) | bits(x1, vd) << 16 | bits(x2, vd) << 32 | bits(x3, vd) << 48;
        m.terminators = bits(x0, vt) | bits(x1, vt) << 16 | bits(x2, vt) << 32 | bits(x3, vt) << 48;
        // Quotes at bits 1 and 4 (0b10010) give parity 0b01110: the opening quote counts as
        // inside, the closing one does not.
        m.parity = prefix_xor(m.quotes);
    }
}

#if defined(QUORVEL_ROW_INDEX_AVX2)
// Bit i set where byte i of the 64 in `lo` and `hi` equals the byte of `v`.
__attribute__((target("avx2"))) inline std::uint64_t byte_bits64(__m256i lo, __m256i hi, __m256i v) {
    // The cast to 32 bits unsigned comes before the widening: a match in byte 31 makes the
    // movemask result negative, and sign extension would then set the whole upper half.
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, v)))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, v)))} << 32;
}

__attribute__((target("avx2,pclmul"))) void chunk_masks_avx2(const unsigned char* p, std::size_t count,
                                                             const MachineUnits& units, ChunkMasks* out) {
    const __m256i vq = _mm256_set1_epi8(static_cast<char>(units.quote));
    const __m256i vd = _mm256_set1_epi8(static_cast<char>(units.delim));
    const __m256i vt = _mm256_set1_epi8(static_cast<char>(units.terminator));
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    for (std::size_t i = 0; i < count; ++i, p += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        ChunkMasks& m = out[i];
        m.quotes = byte_bits64(lo, hi, vq);
        m.delims = byte_bits64(lo, hi, vd);
        m.terminators = byte_bits64(lo, hi, vt);
        // The running parity is the carry-less product with all ones.
        m.parity = static_cast<std::uint64_t>(_mm_cvtsi128_si64(
            _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(m.quotes)), ones, 0)));
    }
}
#endif

void fill_chunk_masks(const unsigned char* p, std::size_t count, const MachineUnits& units, ChunkMasks* out) {
#if defined(QUORVEL_ROW_INDEX_AVX2)
    // Both features are needed, since chunk_masks_avx2 is compiled for the two together and would
    // fault on a processor without either. The static keeps the test to one run per process.
    static const bool wide = platform::cpu_has_avx2() && platform::cpu_has_pclmul();
    if (wide) return chunk_masks_avx2(p, count, units, out);
#endif
    chunk_masks(p, count, units, out);
}

// Runs 64 one-byte units at once when every quote in them behaves as in a well-formed table (a
// quote met outside quotes opens a field right after a delimiter, a terminator or a closing
// quote): the quoted stretches are then the runs of odd quote parity. False, with nothing
// changed, when some quote is text (inside an unquoted field) and the chunk needs the unit loop.
bool index_chunk(BuildState& b, const ChunkMasks& m, std::uint64_t abs, std::uint64_t segment_end) {
    const std::uint64_t q = m.quotes;
    const std::uint64_t d = m.delims;
    const std::uint64_t t = m.terminators;
    const bool inside = b.state == QuoteState::Quoted;
    // The masks know nothing of the state before the chunk. Starting inside quotes flips the whole
    // parity, which is why masks made ahead for a run of chunks stay valid whatever state the
    // earlier chunks end in.
    const std::uint64_t parity = m.parity ^ (inside ? ~std::uint64_t{0} : 0);
    const std::uint64_t before = (parity << 1) | (inside ? 1 : 0);  // inside quotes before unit i
    const bool field_open = b.state == QuoteState::FieldStart || b.state == QuoteState::QuoteInQuoted;
    // A quote counts as an opener when the unit before it is a delimiter, a terminator or a quote.
    // The last case covers doubled quotes: in `"a""b"` the quote at 2 closes and the one at 3
    // reopens, so the parity is right again from there. In `a"b` the quote follows plain text, and
    // the chunk is refused.
    const std::uint64_t may_open = ((d | t | q) << 1) | (field_open ? 1 : 0);
    if ((q & ~before & ~may_open) != 0) return false;
    if ((t & before) != 0) b.index.multiline = true;
    const std::uint64_t ends = t & ~before;
    if (ends != 0) {
        // A terminator in the chunk's last byte starts a record at abs + 64, which may be the
        // segment end. For the chunk at 65,472 that is 65,536, the next block's first byte, so the
        // start is left pending and not booked to this block.
        const bool last_ends = (ends >> 63) != 0;
        if ((ends & ~(std::uint64_t{1} << 63)) != 0 || (last_ends && abs + 64 < segment_end)) {
            b.index.states.back() |= kBlockRecordInside;
        }
        if (last_ends && abs + 64 >= segment_end) b.pending = true;
    }
    // The order of these tests matters. An opening quote, or a delimiter inside quotes, in the
    // last byte also sets its own mask, so odd parity has to win; a last-byte quote with even
    // parity is then a closing one.
    if ((parity >> 63) != 0) {
        b.state = QuoteState::Quoted;
    } else if ((q >> 63) != 0) {
        b.state = QuoteState::QuoteInQuoted;
    } else if (((d | t) >> 63) != 0) {
        b.state = QuoteState::FieldStart;
    } else {
        b.state = QuoteState::Unquoted;
    }
    return true;
}

template <class Units>
void scan_row_index_blocks(BuildState& b, const unsigned char* bytes, std::uint64_t base, std::size_t n,
                 const MachineUnits& units) {
    constexpr std::size_t w = Units::width;
    IndexSink sink{&b.index.states, &b.index.multiline, &b.pending, base, 0, w};
    constexpr std::size_t kRun = 64;  // chunks whose masks are made at once
    ChunkMasks masks[kRun];
    std::size_t pos = 0;
    while (pos + w <= n) {
        const std::uint64_t abs = base + pos;
        // The new state byte is pushed before `pending` is settled, because the flag goes into the
        // last byte of `states` and has to land in the block that holds `abs`.
        if (abs == b.next_boundary) {
            b.index.states.push_back(static_cast<std::uint8_t>(b.state));
            b.next_boundary += kRowIndexBlock;
        }
        if (b.pending) {
            b.index.states.back() |= abs % kRowIndexBlock == 0 ? kBlockRecordAtStart : kBlockRecordInside;
            b.pending = false;
        }
        // A segment stops at the window end or the next block boundary, whichever is nearer, so
        // the machine's state is at hand when a new state byte is due.
        const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(base + n, b.next_boundary) - base);
        sink.segment_end = base + end;
        if constexpr (w == 1) {
            // If two of the units were the same byte, it would set bits in two masks and
            // index_chunk would misread it; such dialects go through the unit loop below.
            if (units.quote != units.delim && units.quote != units.terminator && units.delim != units.terminator) {
                // Units up to a 64-byte aligned offset one at a time, then whole chunks; block
                // boundaries are multiples of 64, so no chunk crosses one.
                const std::size_t aligned = std::min(end, static_cast<std::size_t>(((abs + 63) & ~std::uint64_t{63}) - base));
                pos = run_quote_machine<Units>(bytes, pos, aligned, b.state, units, sink);
                while (pos + 64 <= end && !b.pending) {
                    const std::size_t count = std::min<std::size_t>((end - pos) / 64, kRun);
                    fill_chunk_masks(bytes + pos, count, units, masks);
                    for (std::size_t i = 0; i < count && !b.pending; ++i, pos += 64) {
                        // A refused chunk leaves `b` untouched, so the machine can redo the same
                        // 64 bytes from the same state.
                        if (!index_chunk(b, masks[i], base + pos, base + end))
                            run_quote_machine<Units>(bytes, pos, pos + 64, b.state, units, sink);
                    }
                }
                // The pending start lies at the segment end; going round again settles it, or
                // leaves it to the next window when the bytes are used up.
                if (b.pending) continue;
            }
        }
        pos = run_quote_machine<Units>(bytes, pos, end, b.state, units, sink);
    }
}

}  // namespace

std::optional<ResumedState> resume_quote_state(const PieceTree& tree, std::uint8_t delim, std::uint8_t quote,
                                               std::uint64_t from, std::uint64_t to, QuoteState state,
                                               bool at_record_start) {
    // An empty range gives the state back unchanged, with `from` as the last start if the caller
    // knows one is there.
    if (to <= from) return ResumedState{state, at_record_start, from};
    const MaybeView view = tree.read_range(from, to);
    if (!view) return std::nullopt;
    const Encoding& enc = tree.encoding();
    ResumeSink sink{from, unit_width(enc)};
    const MachineUnits units = machine_units(enc, delim, quote, true);
    with_units(enc.kind, [&]<class U>() { run_quote_machine<U>(ubytes(*view), 0, view->size(), state, units, sink); });
    // When no terminator was met, `last_start` is just `from`, and is a record start only if
    // `seen_start` is set. Scanning `ab\n` from 100 to 103 gives 103, so a start exactly at `to`
    // is reported.
    return ResumedState{state, sink.seen || at_record_start, sink.seen ? sink.last : from};
}

std::pair<std::uint64_t, bool> advance_in_record(const PieceTree& tree, std::uint64_t offset) {
    const std::uint64_t len = tree.len();
    const Encoding& enc = tree.encoding();
    const std::size_t w = unit_width(enc);
    const MaybeView view = tree.read_range(offset, std::min(len, offset + 4 * w));
    // After a failed read it still moves on by one unit, clamped to the text end.
    if (!view) return {std::min(offset + w, len), offset + w < len};
    const std::string_view b = view->as_chars();
    std::size_t p = 0;
    if (w == 1) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. From the second byte of a
        // two-byte character followed by CR LF, the result is offset + 3.
        if (enc.kind == EncodingKind::Utf8)
            while (p < b.size() && (static_cast<unsigned char>(b[p]) & 0xC0) == 0x80) ++p;
    } else if (p + 2 <= b.size()) {
        const std::uint32_t u = read_unit(enc.kind, ubytes(*view));
        // A low surrogate here is the second half of a pair, so the pair is not split.
        if (u >= 0xDC00 && u <= 0xDFFF) p += 2;
    }
    for (int i = 0; i < 2 && p + w <= b.size(); ++i) {
        const std::uint32_t u = read_unit(enc.kind, ubytes(*view) + p);
        if (u != 0x0A && u != 0x0D) break;
        p += w;
    }
    const std::uint64_t at = offset + p;
    return {at, at < len};
}

TableRow read_record_at(const PieceTree& tree, std::uint8_t delim, std::uint8_t quote, std::uint64_t start,
                        QuoteState state, bool known_record_start) {
    const std::uint64_t len = tree.len();
    if (start >= len) return {len, len, len, known_record_start, RowStatus::Cut};
    const Encoding& enc = tree.encoding();
    const std::size_t w = unit_width(enc);
    // A known record start may read through the whole following block, any other start only to the
    // end of its own. From 70,000 the limit is 196,608 or 131,072. Moving the limit on with
    // advance_in_record keeps the cut from splitting a character or a CR LF pair.
    std::uint64_t limit = block_start(block_of(start) + (known_record_start ? 2 : 1));
    limit = limit < len ? advance_in_record(tree, limit).first : len;
    const MaybeView view = tree.read_range(start, limit);
    if (!view) return {start, start, start, known_record_start, RowStatus::NoRow};
    if (view->size() < w) return {start, limit, limit, known_record_start, RowStatus::Cut};
    FirstTerminatorSink sink;
    const MachineUnits units = machine_units(enc, delim, quote, true);
    with_units(enc.kind, [&]<class U>() { run_quote_machine<U>(ubytes(*view), 0, view->size(), state, units, sink); });
    if (!sink.hit) return {start, limit, limit, known_record_start, RowStatus::Cut};
    std::uint64_t text_end = start + sink.at;
    // For `ab\r\n` read from 10, the terminator is at 3, so the text ends at 12 and the next row
    // starts at 14. In a CR-only document the CR is the terminator itself and there is nothing
    // more to strip.
    if (!enc.cr_only && sink.at >= w && read_unit(enc.kind, ubytes(*view) + sink.at - w) == 0x0D) text_end -= w;
    return {start, std::max(text_end, start), start + sink.at + w, known_record_start, RowStatus::Ended};
}

std::uint64_t RowIndex::scan_block_start(std::uint64_t offset) const {
    // A block without a state byte yet (beyond `covered`) is scanned from the last one known.
    std::uint64_t k = block_of(offset);
    if (!states.empty() && k >= states.size()) k = states.size() - 1;
    return block_start(k);
}

std::optional<ResumedState> RowIndex::state_at(const PieceTree& tree, std::uint64_t offset) const {
    const std::uint64_t b = scan_block_start(offset);
    // The data start is a record start by definition, so the scan can begin there in a fresh
    // field. This also serves an index with no state bytes yet, at the price of a scan from the
    // data start.
    if (data_start >= b || states.empty())
        return resume_quote_state(tree, dialect.delim, dialect.quote, data_start, offset, QuoteState::FieldStart, true);
    const std::uint8_t s = states[block_of(b)];
    return resume_quote_state(tree, dialect.delim, dialect.quote, b, offset, static_cast<QuoteState>(s & 3),
                              (s & kBlockRecordAtStart) != 0);
}

std::optional<std::uint64_t> RowIndex::record_start_before(const PieceTree& tree, std::uint64_t offset) const {
    const std::uint64_t len = tree.len();
    const std::size_t w = unit_width(tree.encoding());
    offset = std::min(offset, len);
    // Two-byte units start at even offsets; an odd offset is moved back to the unit that holds it.
    if (w == 2) offset &= ~std::uint64_t{1};
    while (true) {
        if (data_start >= offset) return std::min(data_start, len);
        const std::uint64_t b = scan_block_start(offset);
        const auto here = state_at(tree, offset);
        if (!here) return std::nullopt;
        if (here->seen_start) return here->last_start;
        const std::uint64_t k = block_of(b);
        // No record starts between the block start and `offset`, so the record began earlier. The
        // flag promises a start in the previous block, and scanning that block whole finds its
        // last one.
        if (k > 0 && k - 1 < states.size() && (states[k - 1] & kBlockRecordInside) != 0) {
            const std::uint64_t prev = block_start(k - 1);
            const bool from_data = data_start >= prev;
            const std::uint64_t from = from_data ? data_start : prev;
            const std::uint8_t s = states[k - 1];
            const auto whole = resume_quote_state(tree, dialect.delim, dialect.quote, from, b,
                                                  from_data ? QuoteState::FieldStart : static_cast<QuoteState>(s & 3),
                                                  from_data || (s & kBlockRecordAtStart) != 0);
            if (!whole) return std::nullopt;
            return whole->seen_start ? whole->last_start : from;
        }
        // The record is too long to trace back, so a piece of it starting at the block boundary
        // serves as the row. For a record starting at 100 without a break, offset 70,000 still
        // gives 100, while 140,000 gives 131,072 or just after, where read_record_at cut the first
        // row.
        const auto [advanced, inside] = advance_in_record(tree, b);
        if (inside && advanced <= offset) return advanced;
        if (b < w) return std::min(data_start, len);
        // `offset` lies among the units skipped at the boundary, which belong to the piece before.
        // Stepping to the unit before `b` lowers `offset` on each round, so the loop ends.
        offset = b - w;
    }
}

TableRow RowIndex::record_at(const PieceTree& tree, std::uint64_t offset) const {
    const auto found = record_start_before(tree, offset);
    if (!found) return {offset, offset, offset, false, RowStatus::NoRow};
    const std::uint64_t start = std::max(*found, std::min(data_start, tree.len()));
    const auto state = state_at(tree, start);
    if (!state) return {start, start, start, false, RowStatus::NoRow};
    // Tells a real record start from a piece cut at a block boundary, which decides how far
    // read_record_at may read.
    const bool known = state->seen_start && state->last_start == start;
    return read_record_at(tree, dialect.delim, dialect.quote, start, state->state, known);
}

TableRow RowIndex::next_record(const PieceTree& tree, const TableRow& row) const {
    TableRow next;
    if (row.status != RowStatus::Cut) {
        // A row that ended at a terminator is followed by a fresh record. After a final line break
        // this gives one empty row at the text end, marked Cut, and the call after that gives
        // NoRow.
        next = read_record_at(tree, dialect.delim, dialect.quote, row.next, QuoteState::FieldStart, true);
    } else if (row.next < tree.len()) {
        // A cut row stops in mid-record, perhaps inside quotes, so the state has to be worked out
        // again at that offset.
        const auto state = state_at(tree, row.next);
        if (!state) return {row.next, row.next, row.next, false, RowStatus::ReadFailed};
        const bool known = state->seen_start && state->last_start == row.next;
        next = read_record_at(tree, dialect.delim, dialect.quote, row.next, state->state, known);
    } else {
        return {row.next, row.next, row.next, false, RowStatus::NoRow};
    }
    // read_record_at reports a failed read as NoRow; before the text end that cannot mean the end
    // of the table, so it is renamed.
    if (next.status == RowStatus::NoRow && next.start < tree.len()) next.status = RowStatus::ReadFailed;
    return next;
}

WalkOutcome build_row_index(const PieceTree& tree, const Dialect& dialect, const CancelFlag& cancel,
                            const ProgressPair* progress, RowIndexSlot& slot, const RepaintNotifier& repaint,
                            const RowIndexTuning& tuning) {
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::size_t w = unit_width(enc);
    BuildState b;
    b.index.dialect = dialect;
    b.index.data_start = std::min(std::max(dialect.start, enc.content_start), len);
    const std::uint64_t ds = b.index.data_start;
    // Blocks before the data start get zero bytes to keep the vector indexed by block number.
    // state_at does not use them: it scans from the data start there.
    b.index.states.assign(block_of(ds) + 1, 0);
    b.next_boundary = block_start(block_of(ds) + 1);
    b.pending = ds < len;
    const MachineUnits units = machine_units(enc, dialect.delim, dialect.quote, true);
    // A whole number of units, and at least one: a window of 5 with two-byte units becomes 4, a
    // window of 1 becomes 2.
    const std::uint64_t window = std::max<std::uint64_t>(w, tuning.window - tuning.window % w);
    if (progress) progress->total.store(len);
    std::uint64_t published = ds;
    for (std::uint64_t pos = ds; pos < len;) {
        const std::uint64_t stop = std::min(len, pos + window);
        const MaybeView view = tree.read_range(pos, stop);
        if (!view || view->size() != stop - pos) return WalkOutcome::ReadFailed;
        if (cancel.is_set()) return WalkOutcome::Cancelled;
        with_units(enc.kind, [&]<class U>() { scan_row_index_blocks<U>(b, ubytes(*view), pos, view->size(), units); });
        pos = stop;
        b.index.covered = stop;
        if (progress) progress->done.store(stop);
        if (stop < len && stop - published >= tuning.publish_every) {
            published = stop;
            // Publishes a copy, since the build goes on changing its own index; `covered` is
            // already up to date in it.
            publish(slot, repaint, std::make_shared<const RowIndex>(b.index));
        }
    }
    // The scan adds a state byte when it meets a unit at a boundary, and at the text end there is
    // none. A text of exactly 65,536 bytes ending in a line break gets its second byte here, with
    // the start flag set.
    if (len == b.next_boundary)
        b.index.states.push_back(static_cast<std::uint8_t>((b.pending ? kBlockRecordAtStart : 0) |
                                                           static_cast<std::uint8_t>(b.state)));
    b.index.covered = len;
    b.index.complete = true;
    publish(slot, repaint, std::make_shared<const RowIndex>(std::move(b.index)));
    return WalkOutcome::Done;
}

CancelFlag start_row_index_job(const PieceTree& snapshot, const Dialect& dialect, std::shared_ptr<RowIndexSlot> slot,
                               RepaintNotifier repaint) {
    CancelFlag cancel;
    // The worker owns its copies of the tree and the flag and a share of the slot, so the caller
    // may drop its own while the scan runs. The outcome is discarded: after a failure or a cancel,
    // the slot's index simply stays incomplete.
    spawn_worker("csv-records", [tree = snapshot, dialect, cancel, slot = std::move(slot),
                                 repaint = std::move(repaint)]() {
        build_row_index(tree, dialect, cancel, nullptr, *slot, repaint);
    });
    return cancel;
}

}  // namespace quorvel
