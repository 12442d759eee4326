/*
 * Rewrites text by one chosen operation: line sorts and filters, tab and case changes, JSON layout
 * and codecs, plus a readable view of a JSON Web Token. Strings in UTF-8 go through apply_text_op,
 * which tries codecs first, then whole-text operations, and splits into lines last. A document
 * goes through transform_document, which copies the bytes before the range, feeds the range
 * through in chunks that are decoded, changed and encoded again, then copies the bytes after it.
 * The chunks must be taken in order, because JSON keeps its state from one to the next.
 * run_transform and transform_for_save run that loop over the whole document and repackage its
 * result.
 */
#include "textops.h"

#include <fmt/core.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "codec.h"
#include "encoding.h"
#include "file/save.h"
#include "i18n.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {

namespace {

// ---- Line split ---------------------------------------------------------------------------

struct SplitText {
    // Points at a string literal from choose_separator, so unlike the lines it does not depend on
    // the input staying alive.
    std::string_view separator;
    // Kept apart from the lines so that sorting or reversing cannot move the end-of-text break;
    // join_lines puts it back.
    bool final_separator = false;
    // Views into the caller's text, which must outlive them. split_lines leaves at least one
    // entry, an empty one for an empty text.
    std::vector<std::string_view> lines;
};

// One CR LF anywhere decides for the whole text: "a\r\nb\nc" splits into "a" and "b\nc", and the
// lone LF stays inside its line. A text without breaks gets LF.
std::string_view choose_separator(std::string_view text) {
    if (text.find("\r\n") != std::string_view::npos) return "\r\n";
    if (text.find('\n') != std::string_view::npos) return "\n";
    if (text.find('\r') != std::string_view::npos) return "\r";
    return "\n";
}

// join_lines with the same separator and flag restores the input exactly. "a\nb\n" gives the lines
// "a" and "b" with the flag set; "\n" gives one empty line with the flag set.
SplitText split_lines(std::string_view text) {
    SplitText s;
    s.separator = choose_separator(text);
    // Without this step a text ending in a break would yield an extra empty last line, which an
    // ascending sort would move to the front.
    if (text.ends_with(s.separator)) {
        s.final_separator = true;
        text.remove_suffix(s.separator.size());
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = text.find(s.separator, pos);
        if (at == std::string_view::npos) {
            s.lines.push_back(text.substr(pos));
            break;
        }
        s.lines.push_back(text.substr(pos, at - pos));
        pos = at + s.separator.size();
    }
    return s;
}

// Takes views or owned strings alike. The reserved size counts a separator after the last line
// too, so the optional final one needs no further allocation.
template <class Lines>
std::string join_lines(const Lines& lines, std::string_view separator, bool final_separator) {
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + separator.size();
    std::string out;
    out.reserve(size);
    bool first = true;
    for (const auto& l : lines) {
        if (!first) out += separator;
        out += l;
        first = false;
    }
    if (final_separator) out += separator;
    return out;
}

// The position of a double in the IEEE total order, as a signed integer (-0 before 0).
std::int64_t total_order_key(double d) {
    auto bits = std::bit_cast<std::int64_t>(d);
    // For a negative number the arithmetic shift gives all ones, and the unsigned shift then
    // clears the top bit, so all bits but the sign are flipped and larger magnitudes sort lower.
    // -0 becomes -1, just below +0 at 0. Positive numbers are XORed with 0 and stay as they are.
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

// Lines with a number come first in ascending order, equal numbers in their original order; lines
// without one follow, also in their original order. Comparing integer keys keeps the ordering
// strict even for a NaN, which would break a comparison of doubles.
std::vector<std::string_view> sort_numeric(const std::vector<std::string_view>& lines) {
    std::vector<std::pair<std::int64_t, std::string_view>> keyed;
    std::vector<std::string_view> without;
    for (const auto line : lines) {
        if (const auto key = numeric_sort_key(line)) {
            keyed.emplace_back(total_order_key(*key), line);
        } else {
            without.push_back(line);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string_view> out;
    out.reserve(lines.size());
    for (const auto& k : keyed) out.push_back(k.second);
    out.insert(out.end(), without.begin(), without.end());
    return out;
}

// Keeps the first occurrence of a line and the order of first occurrences. The set compares
// contents, byte for byte, so lines differing in a trailing space are both kept.
std::vector<std::string_view> unique_lines(const std::vector<std::string_view>& lines) {
    std::unordered_map<std::string_view, bool> seen;
    seen.reserve(lines.size());
    std::vector<std::string_view> out;
    for (const auto line : lines) {
        if (seen.emplace(line, true).second) out.push_back(line);
    }
    return out;
}

// Yields count, tab, line, with the highest count first and ties in order of first appearance: b,
// a, b gives "2\tb" and "1\ta".
std::vector<std::string> count_duplicates(const std::vector<std::string_view>& lines) {
    std::unordered_map<std::string_view, std::size_t> index;  // line -> slot in `counted`
    std::vector<std::pair<std::string_view, std::uint64_t>> counted;
    for (const auto line : lines) {
        // For a line seen before, emplace leaves the stored slot alone and ignores the offered
        // one, so `it` leads to the existing counter. A new line gets the slot about to be
        // appended, which is why the size is taken before emplace_back.
        const auto [it, fresh] = index.emplace(line, counted.size());
        if (fresh) counted.emplace_back(line, 0);
        ++counted[it->second].second;
    }
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<std::string> out;
    out.reserve(counted.size());
    for (const auto& [line, n] : counted) out.push_back(fmt::format("{}\t{}", n, line));
    return out;
}

// Stops at the first character that is neither space nor tab, so "a \r" keeps its space.
std::string trim_trailing(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return std::string(line);
}

// The width must not be zero, as it is a divisor; expand_tabs raises it to 1. Columns count code
// points rather than bytes, so an accented letter of two bytes moves the next tab stop by one.
std::string expand_line(std::string_view line, std::size_t width) {
    std::string out;
    out.reserve(line.size());
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t at = i;
        const char32_t c = utf8::next(line, i);
        if (c == U'\t') {
            // Distance to the next tab stop: with width 4, a tab at column 2 becomes 2 spaces, and
            // one at column 4 becomes 4, never 0.
            const std::size_t n = width - column % width;
            out.append(n, ' ');
            column += n;
        } else {
            out.append(line.substr(at, i - at));
            ++column;
        }
    }
    return out;
}

// Changes just the run of spaces at the start of the line, up to the first other character, a tab
// included. With width 4, ten leading spaces become two tabs and two spaces. The width must not be
// zero here either.
std::string unexpand_line(std::string_view line, std::size_t width) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    std::string out(n / width, '\t');
    out.append(n % width, ' ');
    out.append(line.substr(n));
    return out;
}

// ---- Case mapping -------------------------------------------------------------------------

}  // namespace

namespace {
// Lets unique_ptr release the ICU handle on whichever return change_case takes.
struct CaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};
}  // namespace

// The full case mapping of the root locale (one character may become several; the final form
// of sigma at word ends when lowering).
std::string change_case(std::string_view text, bool upper) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    // If ICU gives no case map, the text comes back unchanged and the caller is not told.
    if (U_FAILURE(status) || !map) return std::string(text);
    std::string out;
    // ICU counts in int32; very long texts go through in pieces cut before a character start.
    constexpr std::size_t kPiece = 256u << 20;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = std::min(text.size(), pos + kPiece);
        // Steps back over UTF-8 continuation bytes to a lead byte. Stopping at pos + 1 keeps the
        // piece non-empty, so the outer loop advances even on a long run of continuation bytes.
        if (end < text.size()) {
            while (end > pos + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        }
        const auto* src = text.data() + pos;
        const auto len = static_cast<std::int32_t>(end - pos);
        const std::size_t base = out.size();
        // A first guess of one and a half times the input. For a full piece of 268435456 bytes it
        // is 402653200, still within int32.
        std::int32_t capacity = len + len / 2 + 16;
        while (true) {
            out.resize(base + static_cast<std::size_t>(capacity));
            // ICU calls return at once when handed a failed status, so it must be reset before the
            // retry.
            status = U_ZERO_ERROR;
            const std::int32_t n = upper ? ucasemap_utf8ToUpper(map.get(), out.data() + base, capacity, src, len, &status)
                                         : ucasemap_utf8ToLower(map.get(), out.data() + base, capacity, src, len, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                // On overflow ICU returns the length it needs, so the second try fits. A result
                // that fills the buffer exactly, with no room for a terminator, is a warning in
                // ICU and not a failure.
                capacity = n;
                continue;
            }
            // Any other failure drops the partial output and copies this piece unmapped; pieces
            // already converted stay.
            if (U_FAILURE(status)) {
                out.resize(base);
                out.append(src, static_cast<std::size_t>(len));
            } else {
                out.resize(base + static_cast<std::size_t>(n));
            }
            break;
        }
        pos = end;
    }
    return out;
}

namespace {

IoError invalid_data(std::string message) { return {IoErrorKind::InvalidData, std::move(message), 0}; }

// Where a chunk of a character-level op may end: never inside a character.
std::size_t character_cut(std::string_view bytes, const Encoding& enc) {
    std::size_t cut = bytes.size();
    if (enc.utf16()) {
        // A trailing odd byte is half a 16-bit unit and waits for the next chunk.
        cut &= ~static_cast<std::size_t>(1);
        if (cut >= 2) {
            // The high byte of the last unit comes last in little endian and first in big endian.
            // D8 to DB marks the first half of a surrogate pair, whose second half lies in the
            // next chunk: the little-endian bytes 41 00 3D D8 are cut at 2.
            const auto hi = static_cast<unsigned char>(bytes[enc.kind == EncodingKind::Utf16Le ? cut - 1 : cut - 2]);
            if (hi >= 0xD8 && hi <= 0xDB) cut -= 2;
        }
        return cut;
    }
    if (enc.kind != EncodingKind::Utf8 || cut == 0) return cut;
    // An ASCII byte is a whole character, so the chunk can be used in full.
    if ((static_cast<unsigned char>(bytes[cut - 1]) & 0x80) == 0) return cut;
    // Back to the lead byte of the last character (at most three continuation bytes).
    std::size_t k = cut - 1;
    for (int steps = 0; steps < 3 && k > 0 && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; ++steps) --k;
    // A last character of several bytes is put off even when complete, which avoids checking its
    // length: "aé" is 61 C3 A9 and gives 1. The next chunk starts at its lead byte.
    return k;  // 0: no whole character in the chunk
}

// These operations need to see a line up to its break or from its start: whether a space is
// trailing, or which column a tab is at, cannot be told from a fragment. transform_document
// therefore cuts their chunks after a line break.
bool is_line_op(TextOp op) {
    return op == TextOp::TrimTrailing || op == TextOp::TabsToSpaces || op == TextOp::SpacesToTabs;
}

}  // namespace

// A break that ends the text is kept, so "a\r\nb\r\n" becomes "a b\r\n". In CR mode an LF is an
// ordinary character.
std::string join_lines_with_spaces(std::string_view text, bool cr_mode) {
    const char brk = cr_mode ? '\r' : '\n';
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != brk || i + 1 == text.size()) {
            out.push_back(c);
            continue;
        }
        // The CR of a CR LF pair was already copied on the previous round; it is taken back so the
        // pair becomes one space.
        if (!cr_mode && i > 0 && text[i - 1] == '\r') out.pop_back();
        out.push_back(' ');
    }
    return out;
}

std::vector<std::string> expand_tabs(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.push_back(expand_line(l, std::max<std::size_t>(width, 1)));
    return out;
}

std::vector<std::string> leading_spaces_to_tabs(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.push_back(unexpand_line(l, std::max<std::size_t>(width, 1)));
    return out;
}

// Input and result are UTF-8, and a failure is returned as a message. An operation with no case in
// either switch returns the text unchanged.
TextOpResult apply_text_op(TextOp op, std::string_view text, std::size_t tab_width) {
    tab_width = std::max<std::size_t>(tab_width, 1);
    if (is_codec(op)) {
        auto bytes = apply_codec(op, text);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        // A decoder may produce arbitrary bytes, while callers go on to treat the result as UTF-8
        // text.
        if (!utf8::is_valid(*bytes)) return std::unexpected(std::string("The result is not text."));
        return std::move(*bytes);
    }
    switch (op) {
    case TextOp::JoinLines: {
        // CR counts as the break when the text has no LF at all; otherwise a lone CR stays where
        // it is.
        const bool cr = text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos;
        return join_lines_with_spaces(text, cr);
    }
    case TextOp::Upper: return change_case(text, true);
    case TextOp::Lower: return change_case(text, false);
    case TextOp::JsonPretty: return reformat_json_string(text, kJsonPrettyIndent, choose_separator(text));
    case TextOp::JsonMinify: return reformat_json_string(text, std::nullopt, choose_separator(text));
    default: break;
    }
    const SplitText s = split_lines(text);
    switch (op) {
    case TextOp::SortAsc:
    case TextOp::SortDesc: {
        auto lines = s.lines;
        // Compares bytes as unsigned values, which for UTF-8 is code point order: "Z" sorts before
        // "a", and "é" after both. Reversing for the descending order loses nothing, since lines
        // that compare equal are identical.
        std::stable_sort(lines.begin(), lines.end());
        if (op == TextOp::SortDesc) std::reverse(lines.begin(), lines.end());
        return join_lines(lines, s.separator, s.final_separator);
    }
    case TextOp::SortNumeric: return join_lines(sort_numeric(s.lines), s.separator, s.final_separator);
    case TextOp::Reverse: {
        auto lines = s.lines;
        std::reverse(lines.begin(), lines.end());
        return join_lines(lines, s.separator, s.final_separator);
    }
    case TextOp::Unique: return join_lines(unique_lines(s.lines), s.separator, s.final_separator);
    case TextOp::CountDuplicates: return join_lines(count_duplicates(s.lines), s.separator, s.final_separator);
    case TextOp::TrimTrailing: {
        std::vector<std::string> lines;
        lines.reserve(s.lines.size());
        for (const auto l : s.lines) lines.push_back(trim_trailing(l));
        return join_lines(lines, s.separator, s.final_separator);
    }
    case TextOp::TabsToSpaces:
    case TextOp::SpacesToTabs: {
        std::vector<std::string> lines(s.lines.begin(), s.lines.end());
        lines = op == TextOp::TabsToSpaces ? expand_tabs(lines, tab_width) : leading_spaces_to_tabs(lines, tab_width);
        return join_lines(lines, s.separator, s.final_separator);
    }
    default: break;
    }
    return std::string(text);
}

// ---- JSON Web Tokens ----------------------------------------------------------------------

std::optional<std::string> decode_jwt_segment(std::string_view part) {
    auto bytes = base64_decode(part);
    if (!bytes || !utf8::is_valid(*bytes)) return std::nullopt;
    std::string_view rest = *bytes;
    std::size_t i = 0;
    // Looks ahead with a copy of the position, so `i` stays on the first character that is not
    // white space.
    while (i < rest.size()) {
        std::size_t next = i;
        if (!utf8::is_white_space(utf8::next(rest, next))) break;
        i = next;
    }
    // A segment must hold a JSON object; arrays, bare values and blank content are refused, which
    // keeps other dotted text from passing as a token.
    if (i >= rest.size() || rest[i] != '{') return std::nullopt;
    auto pretty = reformat_json_string(*bytes, kJsonPrettyIndent, "\n");
    // Content that starts like an object but cannot be reformatted is shown as decoded.
    if (!pretty) return std::move(*bytes);
    return std::move(*pretty);
}

// Needs exactly three parts, the first two non-empty. "a.b." passes this test with an empty
// signature, while "a.b" does not.
std::optional<std::string> decode_jwt(std::string_view text) {
    text = utf8::trim_white_space(text);
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = text.find('.', pos);
        parts.push_back(text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty()) return std::nullopt;
    auto header = decode_jwt_segment(parts[0]);
    if (!header) return std::nullopt;
    auto payload = decode_jwt_segment(parts[1]);
    if (!payload) return std::nullopt;
    const auto signature = base64_decode(parts[2]);
    // The signature is decoded just to report its length; one that cannot be decoded counts as 0
    // bytes and does not fail the token.
    const std::size_t signature_bytes = signature ? signature->size() : 0;
    return fmt::format("header:\n{}\n\npayload:\n{}\n\nsignature: {} bytes (not checked)\n", *header, *payload,
                       signature_bytes);
}

// ---- Streaming over a document ------------------------------------------------------------

IoResult<TransformDone> transform_document(const PieceTree& doc, std::uint64_t start, std::uint64_t end, TextOp op,
                                           std::size_t tab_width, const ByteWriter& out, const CancelFlag& cancel,
                                           const ProgressPair* progress, const TransformSizes& sizes) {
    if (!is_streamable(op)) return io_fail({IoErrorKind::InvalidInput, std::string(kNeedsAllLines), 0});
    const std::uint64_t len = doc.len();
    // The end is clamped first and the start then to the end, so a reversed or out-of-text range
    // becomes empty and the document is copied as it is.
    end = std::min(end, len);
    start = std::min(start, end);
    // The total is the whole document because `done` later stores absolute offsets in the source,
    // not bytes written.
    if (progress) progress->total.store(len);
    const Encoding& enc = doc.encoding();

    std::uint64_t written = 0;
    // Counts bytes after the output has accepted them, the copied parts before and after the range
    // included.
    const auto write = [&](std::string_view bytes) -> IoStatus {
        if (bytes.empty()) return {};
        if (auto r = out(bytes); !r) return r;
        written += bytes.size();
        return {};
    };
    if (start > 0) {
        if (auto r = doc.for_each_chunk(0, start, write); !r) return io_fail(std::move(r.error()));
    }

    const bool json = op == TextOp::JsonPretty || op == TextOp::JsonMinify;
    std::optional<JsonReformatState> state;
    std::string output;
    // A code page may lack a character the operation made (upper-case µ is Greek capital mu):
    // writing it as "?" would change the text silently.
    const auto write_output = [&](std::string& text) -> IoStatus {
        if (!enc.can_encode(text)) {
            return io_fail(invalid_data(fmt::format(
                "The result contains characters that {} cannot hold; the operation would change them.",
                encoding_name(enc.kind))));
        }
        auto r = write(enc.encode(text));
        // Emptying the buffer matters for JSON: the sink flushes the same string in the middle of
        // a chunk, and the write after the chunk must send just the remainder.
        text.clear();
        return r;
    };
    // The sink can report failure only as false, so the real error is parked here and takes
    // precedence over the reformatter's message.
    std::optional<IoError> json_failure;
    const JsonOutputSink json_sink{std::max<std::size_t>(sizes.json_output, 1), [&](std::string& text) {
                                       if (auto r = write_output(text); !r) {
                                           json_failure = std::move(r.error());
                                           return false;
                                       }
                                       return true;
                                   }};
    std::uint64_t pos = start;
    while (pos < end) {
        // On a cancel the output may already hold part of the result; the reported count is 0
        // regardless.
        if (cancel.is_set()) return TransformDone{true, 0};
        // At least 1, since doubling a size of zero would never grow it. The size starts afresh
        // for each chunk, so one long line does not enlarge the following reads.
        std::uint64_t size = std::max<std::uint64_t>(sizes.chunk, 1);
        MaybeView view;
        std::size_t cut = 0;
        while (true) {
            const std::uint64_t try_end = std::min(end, pos + size);
            view = doc.read_range(pos, try_end);
            if (!view) return io_fail(document_read_error());
            const std::string_view bytes = view->as_chars();
            // The final chunk is taken whole, with or without a line break. A character cut short
            // by the range end is left to the round-trip comparison below.
            if (try_end == end) {
                cut = bytes.size();
                break;
            }
            if (!is_line_op(op)) {
                cut = character_cut(bytes, enc);
                if (cut > 0) break;
                size *= 2;  // a chunk smaller than one character
                continue;
            }
            // Cuts after the last break in the chunk; the fragment behind it is read again as the
            // start of the next one.
            if (const auto at = enc.rfind_line_break(bytes, pos)) {
                cut = *at + enc.unit();
                break;
            }
            // Caps the memory one line can take. With a chunk of 4 and a maximum of 10, the reads
            // are 4, 8 and 10 bytes, and then the operation fails rather than split the line.
            if (size >= sizes.max_chunk) return io_fail(invalid_data(std::string(kLineTooLong)));
            size = std::min(size * 2, sizes.max_chunk);
        }
        const std::string_view bytes = view->as_chars().substr(0, cut);
        std::string text = enc.decode_to_string(bytes);
        // Decoding and encoding must give back the same bytes. This is tested before the operation
        // runs, so a difference comes from the source text and not from the change.
        if (enc.encode(text) != bytes) {
            return io_fail(invalid_data(
                translate_format("The text contains bytes that are not valid {enc}; the operation would change them.",
                                 {{"enc", encoding_name(enc.kind)}})));
        }
        output.clear();
        if (json) {
            // Made from the first chunk, whose line breaks set the separator for the entire
            // output, and then carried along, because a chunk may end in the middle of a JSON
            // value.
            if (!state) {
                state = JsonReformatState::fresh(
                    std::string(choose_separator(text)),
                    op == TextOp::JsonPretty ? std::optional<std::string>(std::string(kJsonPrettyIndent)) : std::nullopt);
            }
            // The pretty form of deep nesting is far longer than its input (every level adds an
            // indent to every line), so it is written as it is made, never held per chunk.
            if (auto r = reformat_json_text(*state, text, output, &json_sink); !r) {
                if (json_failure) return io_fail(std::move(*json_failure));
                return io_fail(invalid_data(std::move(r.error())));
            }
        } else {
            auto r = apply_text_op(op, text, tab_width);
            if (!r) return io_fail(invalid_data(std::move(r.error())));
            output = std::move(*r);
        }
        if (auto r = write_output(output); !r) return io_fail(std::move(r.error()));
        pos += cut;
        if (progress) progress->done.store(pos);
    }
    // The state exists once a chunk has been read, so an empty range skips this step and raises no
    // JSON error.
    if (state) {
        output.clear();
        if (auto r = finish_json_reformat(*state, output); !r) return io_fail(invalid_data(std::move(r.error())));
        if (auto r = write_output(output); !r) return io_fail(std::move(r.error()));
    }
    if (end < len) {
        if (auto r = doc.for_each_chunk(end, len, write); !r) return io_fail(std::move(r.error()));
    }
    return TransformDone{false, written};
}

// Returns nothing on success, else the error as text. Its cancel flag is never set, so a cancelled
// result needs no handling here.
std::optional<std::string> run_transform(const PieceTree& doc, TextOp op, const ByteWriter& out) {
    const CancelFlag never;
    auto r = transform_document(doc, 0, doc.len(), op, kTabWidth, out, never, nullptr);
    if (!r) return system_error_text(r.error());
    return std::nullopt;
}

// Sets one of three results: the error, the cancelled mark, or the number of bytes written.
SaveOpOutcome transform_for_save(const PieceTree& doc, TextOp op, std::size_t tab_width, const ByteWriter& out,
                                 const CancelFlag& cancel, const ProgressPair* progress) {
    SaveOpOutcome outcome;
    auto r = transform_document(doc, 0, doc.len(), op, tab_width, out, cancel, progress);
    if (!r) {
        outcome.error = std::move(r.error());
    } else if (r->cancelled) {
        outcome.cancelled = true;
    } else {
        outcome.numbers.last = r->written;
    }
    return outcome;
}

}  // namespace quorvel
