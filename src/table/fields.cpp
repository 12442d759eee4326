/*
 * Turns document bytes into cell texts and numbers, and texts back into fields of the dialect. On
 * the way in, a span is read from the piece tree, cut at a character boundary if it exceeds the
 * cap, then decoded and unquoted; `CellReader` takes a shorter path that lends the bytes when they
 * already are the text. On the way out, a text is checked for characters that would break the
 * field and quoted only if it has some. Failed reads and capped cells are recorded in the caller's
 * `CellReads`, which is added to and not reset here, so one object can cover a whole walk.
 */
#include "table/fields.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "table/scanner.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Gives the dialect byte in the same UTF-8 form as decoded text, so the two can be compared: 0xE9
// becomes the two bytes C3 A9.
std::string code_point_text(std::uint8_t byte) {
    std::string s;
    utf8::append(s, static_cast<char32_t>(byte));
    return s;
}

bool needs_quotes(std::string_view text, std::string_view delim, std::string_view quote, bool white_space_rule) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return true;
    if (text.find(delim) != std::string_view::npos || text.find(quote) != std::string_view::npos) return true;
    // Trimming that shortens the text means there is white space at one of its ends.
    return white_space_rule && utf8::trim_white_space(text).size() != text.size();
}

// The UTF-8 form of a dialect's byte taken as a code point, without a heap string.
class CodePointText {
public:
    explicit CodePointText(std::uint8_t byte) {
        if (byte < 0x80) {
            bytes_[0] = static_cast<char>(byte);
            size_ = 1;
        } else {
            // Two bytes are enough, since a code point from a single byte is at most 0xFF: 0xE9
            // gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
            bytes_[0] = static_cast<char>(0xC0 | (byte >> 6));
            bytes_[1] = static_cast<char>(0x80 | (byte & 0x3F));
            size_ = 2;
        }
    }
    std::string_view view() const { return {bytes_, size_}; }

private:
    char bytes_[2] = {};
    std::size_t size_ = 0;
};

void append_quoted(std::string& out, std::string_view text, std::string_view quote) {
    out.append(quote);
    std::size_t from = 0;
    for (std::size_t at = text.find(quote); at != std::string_view::npos; at = text.find(quote, from)) {
        // Copies up to and including the quote found, and the next append doubles it, so a"b comes
        // out as "a""b".
        out.append(text.substr(from, at + quote.size() - from));
        out.append(quote);
        from = at + quote.size();
    }
    out.append(text.substr(from));
    out.append(quote);
}

// The grammar of a decimal number: sign, digits with an optional point (a digit on one side at
// least), optional exponent.
bool decimal_form(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
    // do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

std::optional<double> parse_decimal(std::string_view s) {
    // Must come first: it guarantees a non-empty text, which `s.front()` needs, and a single sign
    // at most.
    if (!decimal_form(s)) return std::nullopt;
    // `std::from_chars` does not accept a leading plus sign, though it does accept a minus.
    const std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
    // Out of range: the nearest value strtod gives (an infinity or zero).
    const std::string z(digits);
    return std::strtod(z.c_str(), nullptr);
}

// Reads two bytes for UTF-16, so the caller must make sure that `at + 1` is still inside `bytes`.
std::uint32_t read_unit_at(const Encoding& enc, std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    if (enc.kind == EncodingKind::Utf16Le) return p[0] | (std::uint32_t{p[1]} << 8);
    if (enc.kind == EncodingKind::Utf16Be) return (std::uint32_t{p[0]} << 8) | p[1];
    return p[0];
}

// Length of the longest prefix of `bytes` not above `cap` that ends on a character boundary.
std::size_t capped_length(const Encoding& enc, std::string_view bytes, std::size_t cap) {
    if (bytes.size() <= cap) return bytes.size();
    if (enc.utf16()) {
        // UTF-16 units take two bytes, so an odd cap is rounded down: 5 becomes 4.
        std::size_t n = cap & ~std::size_t{1};
        // A high surrogate just before the cut would lose its partner.
        if (n >= 2) {
            const std::uint32_t u = read_unit_at(enc, bytes, n - 2);
            if (u >= 0xD800 && u <= 0xDBFF) n -= 2;
        }
        return n;
    }
    if (enc.kind != EncodingKind::Utf8) return cap;
    std::size_t n = cap;
    // `bytes[n]` is the first byte left out; while it is a continuation byte, the cut lies inside
    // a character and moves back. For 61 C3 A9 with a cap of 2, `bytes[2]` is A9, so n drops to 1
    // and the half character goes. This needs bytes beyond the cap, which is why callers read a
    // little more than they keep. The limit of four steps keeps a long run of stray continuation
    // bytes from eating up the text.
    for (int back = 0; back < 4 && n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80; ++back) --n;
    return n;
}

}  // namespace

// Decodes before looking for quotes, so the search works on UTF-8 whatever the document's
// encoding. Text after the closing quote is kept as it stands: "a""b"c gives a"bc. With no closing
// quote, everything after the opening one is the content.
std::string unquote_field(const Encoding& encoding, const Dialect& dialect, std::string_view bytes) {
    std::string text = encoding.decode_to_string(bytes);
    const std::string q = code_point_text(dialect.quote);
    if (!text.starts_with(q)) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t i = q.size();
    while (i < text.size()) {
        const std::size_t at = text.find(q, i);
        if (at == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, at - i);
        const std::size_t after = at + q.size();
        // `after` can equal the text's size but not exceed it, so `compare` does not throw; at the
        // end it compares an empty part and finds no match.
        if (text.compare(after, q.size(), q) == 0) {
            out.append(q);
            i = after + q.size();
            continue;
        }
        if (after >= text.size()) break;
        out.append(text, after, std::string::npos);
        break;
    }
    return out;
}

std::string quote_field(std::string_view text, const Dialect& dialect) {
    std::string out;
    append_quoted_field(out, text, dialect);
    return out;
}

void append_quoted_field(std::string& out, std::string_view text, const Dialect& dialect) {
    const CodePointText d(dialect.delim);
    const CodePointText q(dialect.quote);
    if (!needs_quotes(text, d.view(), q.view(), true)) {
        out.append(text);
        return;
    }
    append_quoted(out, text, q.view());
}

std::optional<double> parse_number_field(std::string_view text) {
    const std::string_view s = utf8::trim_white_space(text);
    bool digit = false;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            digit = true;
            continue;
        }
        // Rejects words such as "inf" and "nan" and hexadecimal forms before any parsing.
        if (c != '+' && c != ',' && c != '-' && c != '.' && c != 'e' && c != 'E') return std::nullopt;
    }
    if (!digit) return std::nullopt;
    if (auto n = parse_decimal(s)) return n;
    // The comma is tried only after the plain reading has failed. "1,5" is 1.5 and "1,234" is
    // 1.234, not a thousand and more; "1,234.5" and "1,2,3" are not numbers.
    if (std::count(s.begin(), s.end(), ',') != 1 || s.find('.') != std::string_view::npos) return std::nullopt;
    std::string swapped(s);
    swapped[swapped.find(',')] = '.';
    return parse_decimal(swapped);
}

CellText read_field_text(const PieceTree& tree, const Dialect& dialect, const std::vector<FieldSpan>& spans,
                         std::size_t index, CellReads& reads, std::uint64_t cap) {
    if (index >= spans.size()) return {};
    const FieldSpan span = spans[index];
    const std::uint64_t len = span.end - span.start;
    const bool over = len > cap;
    // A few bytes past the cap tell where the last whole character ends.
    const MaybeView view = tree.read_range(span.start, over ? span.start + cap + 4 : span.end);
    if (!view) {
        reads.read_failed = true;
        return {};
    }
    std::string_view bytes = view->as_chars();
    if (over) {
        bytes = bytes.substr(0, capped_length(tree.encoding(), bytes, static_cast<std::size_t>(cap)));
        ++reads.capped;
    }
    return {unquote_field(tree.encoding(), dialect, bytes), over};
}

std::string_view CellReader::text(const std::vector<FieldSpan>& spans, std::size_t index, CellReads& reads,
                                  bool* capped) {
    return text(spans, index, {}, 0, reads, capped);
}

// The returned view may point into `window`, into `view_` or into `scratch_`, so the caller must
// also keep the window's bytes alive while using the text.
std::string_view CellReader::text(const std::vector<FieldSpan>& spans, std::size_t index, std::string_view window,
                                  std::uint64_t window_start, CellReads& reads, bool* capped) {
    if (capped) *capped = false;
    if (index >= spans.size()) return {};
    const FieldSpan span = spans[index];
    const bool over = span.end - span.start > cap_;
    const std::uint64_t want_end = over ? span.start + cap_ + 4 : span.end;
    // The window must also hold the extra bytes of a capped field; otherwise the tree is read.
    if (span.start >= window_start && want_end <= window_start + window.size())
        return finish(window.substr(span.start - window_start, want_end - span.start), over, reads, capped);
    // Kept in a member because the text returned may point into this view's bytes.
    view_ = tree_.read_range(span.start, want_end);
    if (!view_) {
        reads.read_failed = true;
        return {};
    }
    return finish(view_->as_chars(), over, reads, capped);
}

// Lends `bytes` unchanged only when decoding and unquoting would not alter them: UTF-8, valid, and
// not starting with the quote. Anything else goes through `unquote_field` into `scratch_`, which
// the next such cell overwrites.
std::string_view CellReader::finish(std::string_view bytes, bool over, CellReads& reads, bool* capped) {
    if (over) {
        bytes = bytes.substr(0, capped_length(tree_.encoding(), bytes, static_cast<std::size_t>(cap_)));
        ++reads.capped;
        if (capped) *capped = true;
    }
    const Encoding& enc = tree_.encoding();
    // A quote of 0x80 or above takes two bytes in UTF-8, so comparing the first byte alone could
    // not detect it.
    if (enc.kind != EncodingKind::Utf8 || dialect_.quote >= 0x80 ||
        (!bytes.empty() && static_cast<unsigned char>(bytes.front()) == dialect_.quote)) {
        scratch_ = unquote_field(enc, dialect_, bytes);
        return scratch_;
    }
    bool ascii = true;
    // A pure ASCII cell is valid UTF-8 by definition and skips the full validation.
    for (const char c : bytes) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii || utf8::is_valid(bytes)) return bytes;
    scratch_ = unquote_field(enc, dialect_, bytes);
    return scratch_;
}

std::optional<std::vector<std::string>> collect_field_texts(const PieceTree& tree, const Dialect& dialect,
                                                            const std::vector<FieldSpan>& spans, CellReads& reads,
                                                            std::uint64_t cap) {
    std::vector<std::string> out;
    out.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        CellText cell = read_field_text(tree, dialect, spans, i, reads, cap);
        // The flag is also true if an earlier read of the same walk failed, so pass a `reads`
        // whose flag is clear.
        if (reads.read_failed) return std::nullopt;
        out.push_back(std::move(cell.text));
    }
    return out;
}

std::optional<FieldSpan> read_record_fields(const PieceTree& tree, const Dialect& dialect, std::size_t index,
                                            std::uint64_t record_start, std::uint64_t record_end,
                                            std::vector<FieldSpan>& spans) {
    // The order check comes first because the unsigned difference would wrap around if the end lay
    // before the start.
    if (record_end < record_start || record_end - record_start > kRecordReadCap) return std::nullopt;
    const MaybeView view = tree.read_range(record_start, record_end);
    if (!view) return std::nullopt;
    split_fields(tree.encoding(), dialect, view->as_chars(), spans);
    if (index >= spans.size()) return std::nullopt;
    // The split works on the record's own bytes, so its offsets count from the record's start: a
    // field at 3 to 7 in a record starting at 100 is returned as 103 to 107. `spans` itself keeps
    // the relative offsets and must not be passed on as document spans.
    return FieldSpan{spans[index].start + record_start, spans[index].end + record_start};
}

}  // namespace quorvel
