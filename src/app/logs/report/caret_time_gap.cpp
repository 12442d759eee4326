/*
 * Walks upward from the caret's line, break by break, through one bounded read of the bytes before
 * it, until a line yields a timestamp; the difference of the two times is the result.
 * `caret_time_delta` decides whether the tab qualifies and keeps the last answer in the gaps
 * panel, so frames that change neither the text nor the caret's line skip the walk.
 */
#include "app/logs/report/caret_time_gap.h"

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/logs/report/gaps_panel.h"
#include "log/times.h"
#include "log/timestamp.h"
#include "utf8.h"
#include "view/highlight/language.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kLookBack = 65'536;
// Room for 160 characters of four bytes each, the longest form in UTF-8 and UTF-16.
constexpr std::size_t kDecodedBytes = 640;
constexpr std::size_t kScannedChars = 160;

// The first 160 characters of the line's start, non-ASCII ones as '?', for the time scanner.
std::string ascii_start(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size() && out.size() < kScannedChars;) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // One '?' replaces a whole character: the loop below skips its continuation bytes
        // (10xxxxxx), so "é12" becomes "?12".
        out += '?';
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

}  // namespace

std::optional<std::int64_t> caret_time_gap(const PieceTree& text, std::uint64_t line_start) {
    const auto caret_time = line_timestamp(text, line_start);
    if (!caret_time || !caret_time->present()) return std::nullopt;
    const Encoding& encoding = text.encoding();
    std::uint64_t window_start = line_start > kLookBack ? line_start - kLookBack : 0;
    // Keeps the read on a two-byte boundary; from an odd offset the halves of neighbouring units
    // would be paired.
    if (encoding.utf16()) window_start &= ~std::uint64_t{1};
    const auto bytes = text.read_vec(window_start, line_start);
    if (!bytes) return std::nullopt;
    const std::string_view window(*bytes);
    const std::size_t unit = encoding.utf16() ? 2 : 1;
    // The break that ends the line above the caret's.
    auto end = encoding.rfind_line_break(window, window_start);
    if (!end) return std::nullopt;
    for (;;) {
        const auto above = encoding.rfind_line_break(window.substr(0, *end), window_start);
        std::size_t begin = 0;
        if (above) {
            begin = *above + unit;
        } else if (window_start != 0) {
            return std::nullopt;  // the window cut this line
        } else {
            // This is the document's first line. The `min` keeps `begin` from passing `end`, so
            // the unsigned length below cannot wrap.
            begin = std::min<std::size_t>(encoding.content_start, *end);
        }
        const std::string_view line = window.substr(begin, std::min(*end - begin, kDecodedBytes));
        if (const auto previous = scan_timestamp(ascii_start(encoding.decode_to_string(line)));
            previous && previous->present()) {
            // The nearest timed line decides: a time of day and a full date cannot be subtracted,
            // and no older line is tried.
            if (previous->has_date != caret_time->has_date) return std::nullopt;
            if (previous->zone == ZoneKind::Known && caret_time->zone == ZoneKind::Known)
                return caret_time->utc_ms() - previous->utc_ms();
            return caret_time->ms - previous->ms;
        }
        if (!above) return std::nullopt;
        end = above;
    }
}

std::optional<std::int64_t> caret_time_delta(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready() || doc->hex_view() || doc->table_view || doc->language().tag != LanguageTag::Log)
        return std::nullopt;
    const auto line = line_around(*doc, doc->caret(), kLookBack);
    if (!line) return std::nullopt;
    CaretDeltaCache& cache = app.windows.find<GapsPanel>().caret_delta;
    if (cache.valid && cache.document_id == doc->id() && cache.version == doc->version() && cache.line_start == line->start)
        return cache.value;
    // A result of none is kept too, which is why `valid` is separate from `value`.
    cache = CaretDeltaCache{doc->id(), doc->version(), line->start, caret_time_gap(doc->tree, line->start), true};
    return cache.value;
}

}  // namespace quorvel
