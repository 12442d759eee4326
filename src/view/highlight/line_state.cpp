/*
 * Finds the state after a line by trying the language family's quick pass and falling back to the
 * full highlighter, and holds the byte search the quick passes use to rule lines out. The search
 * runs 16 bytes at a time with SSE2 and finishes, or runs entirely, byte by byte.
 */
#include "view/highlight/line_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

ByteSet::ByteSet(std::string_view list) {
    for (const char c : list) add(static_cast<unsigned char>(c));
}

void ByteSet::add(unsigned char c) {
    // A repeated byte takes no slot. A ninth distinct byte is dropped silently and would not be
    // found, so a list has to keep to eight.
    if (has[c] || count == bytes.size()) return;
    has[c] = true;
    bytes[count++] = c;
    // The vector search compares against all eight slots: the unused ones repeat the first byte.
    for (std::size_t k = count; k < bytes.size(); ++k) bytes[k] = bytes[0];
}

std::size_t find_byte_of(std::string_view text, std::size_t from, const ByteSet& set) {
    const std::size_t n = text.size();
    if (from >= n || set.count == 0) return n;
    std::size_t i = from;
#if defined(__SSE2__)
    if (n - i >= 16) {
        __m128i want[8];
        for (std::size_t k = 0; k < 8; ++k) want[k] = _mm_set1_epi8(static_cast<char>(set.bytes[k]));
        const char* data = text.data();
        // A block is loaded only when it lies wholly inside the text; the last 0 to 15 bytes go to
        // the plain loop below.
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, want[0]), _mm_cmpeq_epi8(v, want[1]));
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, want[2]), _mm_cmpeq_epi8(v, want[3])));
            // With four bytes or fewer, slots 4 to 7 only repeat slot 0, so comparing them would
            // add nothing.
            if (set.count > 4) {
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, want[4]), _mm_cmpeq_epi8(v, want[5])));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, want[6]), _mm_cmpeq_epi8(v, want[7])));
            }
            // Bit k of the mask stands for byte i + k, so the lowest set bit is the first hit:
            // mask 0b1000 gives i + 3.
            if (const int mask = _mm_movemask_epi8(hit)) return i + std::size_t(__builtin_ctz(unsigned(mask)));
        }
    }
#endif
    for (; i < n; ++i) {
        if (set.has[static_cast<unsigned char>(text[i])]) return i;
    }
    return n;
}

HighlightState line_end_state(Language language, HighlightState state, std::string_view text, bool at_line_end) {
    HighlightState s = state;
    bool decided = true;  // the languages that carry nothing across lines change nothing here
    switch (language.tag) {
    case LanguageTag::Plain:
    case LanguageTag::Log:
    case LanguageTag::Json:
    case LanguageTag::Csv:
    case LanguageTag::Ini:
        break;
    case LanguageTag::Xml:
        decided = xml_line_state(s, text);
        break;
    case LanguageTag::Sql:
        decided = sql_line_state(s, text);
        break;
    case LanguageTag::Css:
    case LanguageTag::Markdown:
    case LanguageTag::Yaml:
    case LanguageTag::Dockerfile:
    case LanguageTag::Makefile:
        decided = markup_line_state(language, s, text);
        break;
    default:
        decided = code_line_state(language, s, text);
        break;
    }
    // Starts again from the caller's `state`. The line-end rules are part of highlight_line, so
    // they are applied here only on the quick path.
    if (!decided) return highlight_line(language, state, text, at_line_end, nullptr);
    if (at_line_end) end_of_line(s, text);
    return s;
}

}  // namespace quorvel
