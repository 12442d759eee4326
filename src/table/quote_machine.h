// The quote machine that every table reader shares: four states, stepped one code unit at a
// time, that tell delimiters and record terminators inside quoted fields from real ones. A quote
// opens a quoted field only at a field's start; inside it a quote either closes the field or,
// doubled, stands for itself; text after a closing quote continues the field unquoted.
//
// `run_quote_machine` is the one loop every scanner runs (the in-memory record and field
// splitters, the record walk, the row index): it reads units of one width and byte order and
// reports delimiters and terminators met outside quotes to an event sink. One-byte documents take
// a vector path that skips runs of ordinary bytes sixteen at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "encoding.h"

namespace quorvel {

enum class QuoteState : std::uint8_t { FieldStart = 0, Unquoted = 1, Quoted = 2, QuoteInQuoted = 3 };

// The units the machine compares, as whole code units.
struct MachineUnits {
    std::uint32_t delim = ',';
    std::uint32_t quote = '"';
    std::uint32_t terminator = '\n';
    bool has_terminator = true;  // false inside a record: only delimiters and quotes count
};

struct ByteUnits {
    static constexpr std::size_t width = 1;
    static std::uint32_t read(const unsigned char* p) { return *p; }
};
struct Utf16LeUnits {
    static constexpr std::size_t width = 2;
    static std::uint32_t read(const unsigned char* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
};
struct Utf16BeUnits {
    static constexpr std::size_t width = 2;
    static std::uint32_t read(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
};

// The unit width of a document: 2 bytes in UTF-16, else 1.
inline std::size_t unit_width(const Encoding& encoding) { return encoding.utf16() ? 2 : 1; }

// Reads the unit at `p` in the byte order of `kind`.
inline std::uint32_t read_unit(EncodingKind kind, const unsigned char* p) {
    if (kind == EncodingKind::Utf16Le) return Utf16LeUnits::read(p);
    if (kind == EncodingKind::Utf16Be) return Utf16BeUnits::read(p);
    return *p;
}

inline MachineUnits machine_units(const Encoding& encoding, std::uint8_t delim, std::uint8_t quote, bool records) {
    return {delim, quote, encoding.cr_only ? 0x0Du : 0x0Au, records};
}

namespace detail {

// One step of the machine for unit `u` at `i`. False when the sink stopped at a terminator.
template <class Sink>
inline bool machine_step(QuoteState& state, std::uint32_t u, std::size_t i, const MachineUnits& c, Sink& sink) {
    switch (state) {
    case QuoteState::Quoted:
        if (u == c.quote) {
            state = QuoteState::QuoteInQuoted;
        } else if constexpr (Sink::wants_quoted_terminators) {
            if (c.has_terminator && u == c.terminator) sink.quoted_terminator(i);
        }
        return true;
    case QuoteState::FieldStart:
    case QuoteState::QuoteInQuoted:
        if (u == c.quote) {
            state = QuoteState::Quoted;
            return true;
        }
        [[fallthrough]];
    case QuoteState::Unquoted:
        if (u == c.delim) {
            state = QuoteState::FieldStart;
            sink.delimiter(i);
        } else if (c.has_terminator && u == c.terminator) {
            state = QuoteState::FieldStart;
            return sink.terminator(i);
        } else {
            state = QuoteState::Unquoted;
        }
        return true;
    }
    return true;
}

// Bit i set where bytes[i] is one of the three (sixteen bytes from p).
inline std::uint32_t special_mask16(const unsigned char* p, __m128i a, __m128i b, __m128i c) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b)), _mm_cmpeq_epi8(x, c));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
}

}  // namespace detail

// Runs the machine over the units of bytes [pos, n) from `state`. The sink gets positions in
// `bytes`:
//   void delimiter(std::size_t at)          a delimiter outside quotes
//   bool terminator(std::size_t at)         a terminator outside quotes; false stops the run
//   void quoted_terminator(std::size_t at)  a terminator inside quotes (when wants_quoted_terminators)
// Returns where the run stopped: just after the terminator that stopped it, or the end of the last
// whole unit.
template <class Units, class Sink>
std::size_t run_quote_machine(const unsigned char* bytes, std::size_t pos, std::size_t n, QuoteState& state,
                              const MachineUnits& c, Sink& sink) {
    constexpr std::size_t w = Units::width;
    if constexpr (w == 1) {
        const __m128i vd = _mm_set1_epi8(static_cast<char>(c.delim));
        const __m128i vq = _mm_set1_epi8(static_cast<char>(c.quote));
        const __m128i vt = _mm_set1_epi8(static_cast<char>(c.has_terminator ? c.terminator : c.delim));
        // Units between two special bytes are ordinary text: they only turn a field that has just
        // started (or just closed its quote) into an unquoted one.
        std::size_t expect = pos;
        auto special = [&](std::size_t i) -> bool {
            if (i > expect && (state == QuoteState::FieldStart || state == QuoteState::QuoteInQuoted))
                state = QuoteState::Unquoted;
            expect = i + 1;
            return detail::machine_step(state, bytes[i], i, c, sink);
        };
        std::size_t p = pos;
        for (; p + 64 <= n; p += 64) {
            std::uint64_t m = detail::special_mask16(bytes + p, vd, vq, vt) |
                              (std::uint64_t{detail::special_mask16(bytes + p + 16, vd, vq, vt)} << 16) |
                              (std::uint64_t{detail::special_mask16(bytes + p + 32, vd, vq, vt)} << 32) |
                              (std::uint64_t{detail::special_mask16(bytes + p + 48, vd, vq, vt)} << 48);
            while (m != 0) {
                const std::size_t i = p + static_cast<std::size_t>(std::countr_zero(m));
                m &= m - 1;
                if (!special(i)) return i + 1;
            }
        }
        for (; p < n; ++p) {
            const std::uint32_t u = bytes[p];
            if (u != c.delim && u != c.quote && !(c.has_terminator && u == c.terminator)) continue;
            if (!special(p)) return p + 1;
        }
        if (n > expect && (state == QuoteState::FieldStart || state == QuoteState::QuoteInQuoted))
            state = QuoteState::Unquoted;
        return n;
    } else {
        std::size_t p = pos;
        for (; p + w <= n; p += w) {
            if (!detail::machine_step(state, Units::read(bytes + p), p, c, sink)) return p + w;
        }
        return p;
    }
}

// Calls fn.template operator()<Units>() with the unit reader of `kind`.
template <class Fn>
decltype(auto) with_units(EncodingKind kind, Fn&& fn) {
    if (kind == EncodingKind::Utf16Le) return fn.template operator()<Utf16LeUnits>();
    if (kind == EncodingKind::Utf16Be) return fn.template operator()<Utf16BeUnits>();
    return fn.template operator()<ByteUnits>();
}

}  // namespace quorvel
