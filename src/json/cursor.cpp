/*
 * Reads JSON forward through a window that slides over a piece tree, so a large value can be
 * skipped or copied without being held whole. fill() is the one place that loads bytes: the other
 * methods call it before they look at the window, and loop when a token crosses into the next one.
 * window_start_ is the document offset of the window's first byte and position_ the index of the
 * next unread one. Scans keep their escape, string and depth state in locals, which carries it
 * over window changes but not from one call to the next. decode_json_string works apart from the
 * cursor, on a complete token.
 */
#include "json/cursor.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "utf8.h"

namespace quorvel {
namespace {

// Byte classes of the skipping scans: the bytes that end a run of ordinary bytes.
struct ByteTable {
    // One entry per byte value, false unless make_table sets it.
    std::array<bool, 256> stop{};
};

// The cast matters where char is signed: bytes from 80h up would otherwise become negative
// indexes.
constexpr ByteTable make_table(std::string_view bytes) {
    ByteTable t;
    for (char c : bytes) t.stop[static_cast<unsigned char>(c)] = true;
    return t;
}

// The stop bytes in all four tables are ASCII. In UTF-8 the bytes of a multi-byte character are
// 80h or above, so a scan cannot stop inside one.
constexpr ByteTable kInString = make_table("\"\\");
// Outside strings, commas, colons and scalars are ordinary bytes here; what matters for finding
// the end of a container is quotes and brackets.
constexpr ByteTable kInCode = make_table("\"[]{}");
// Adds white space to the stops, because the copying scan has to cut it out.
constexpr ByteTable kInCodeCopy = make_table("\"[]{} \t\n\r");
constexpr ByteTable kScalarEnd = make_table(" \t\n\r,]}");

// The first index in [i, end) whose byte is in the table, or end.
inline std::size_t find_stop(const char* data, std::size_t i, std::size_t end, const ByteTable& table) {
    // The bound keeps data[i + 3] inside the range, and the loop below takes the up to three bytes
    // left. From 3 to 10, one round covers 3 to 6 and the tail covers 7 to 9.
    while (i + 4 <= end) {
        if (table.stop[static_cast<unsigned char>(data[i])]) return i;
        if (table.stop[static_cast<unsigned char>(data[i + 1])]) return i + 1;
        if (table.stop[static_cast<unsigned char>(data[i + 2])]) return i + 2;
        if (table.stop[static_cast<unsigned char>(data[i + 3])]) return i + 3;
        i += 4;
    }
    while (i < end && !table.stop[static_cast<unsigned char>(data[i])]) ++i;
    return i;
}

// A byte shown in a message: the character whose code is the byte value (80h..FFh as Latin-1).
std::string byte_char(unsigned char b) {
    std::string s;
    utf8::append(s, static_cast<char32_t>(b));
    return s;
}

// Valid text is copied in one go; the character-by-character route is taken just for text that
// fails the check.
std::string to_utf8_lossy(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// Up to four characters of `text` from `i` read as a hexadecimal number with an optional
// leading "+"; `taken` receives the bytes they span. None when they are not all hex digits.
std::optional<std::uint32_t> hex4(std::string_view text, std::size_t i, std::size_t& taken) {
    std::size_t j = i;
    // Whole characters are collected rather than bytes, so `taken` cannot end in the middle of a
    // multi-byte one.
    std::string digits;
    for (int n = 0; n < 4 && j < text.size(); ++n) {
        const std::size_t before = j;
        utf8::next(text, j);
        digits.append(text.substr(before, j - before));
    }
    // Set before the digits are checked, so the caller can step over them even when they turn out
    // not to be hexadecimal.
    taken = j - i;
    std::string_view d = digits;
    if (!d.empty() && d.front() == '+') d.remove_prefix(1);
    if (d.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : d) {
        int h;
        if (c >= '0' && c <= '9') h = c - '0';
        else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
        else return std::nullopt;
        // Four digits at most, so the value stays within FFFFh.
        v = v * 16 + static_cast<std::uint32_t>(h);
    }
    return v;
}

// How many of `n` more raw key bytes fit under the cap; `raw` holds the opening quote.
std::size_t key_room(const std::string& raw, std::size_t n) {
    // Leaves out the opening quote. The comparison below comes before the subtraction, which would
    // wrap once the cap is passed. With 10 bytes of room, a run of 25 yields 10.
    const std::size_t collected = raw.size() - 1;
    return collected >= kJsonKeyCap ? 0 : std::min(n, kJsonKeyCap - collected);
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        if (i >= text.size()) break;  // a trailing backslash is dropped
        const char e = text[i];
        switch (e) {
            case 'b': out.push_back('\b'); ++i; continue;
            case 'f': out.push_back('\f'); ++i; continue;
            case 'n': out.push_back('\n'); ++i; continue;
            case 'r': out.push_back('\r'); ++i; continue;
            case 't': out.push_back('\t'); ++i; continue;
            case 'u': break;
            default: {
                const std::size_t start = i;
                utf8::next(text, i);
                out.append(text.substr(start, i - start));
                continue;
            }
        }
        ++i;  // past the u
        std::size_t taken = 0;
        const auto value = hex4(text, i, taken);
        i += taken;
        if (!value) {
            utf8::append(out, utf8::kReplacement);
            continue;
        }
        const std::uint32_t v = *value;
        if (v >= 0xD800 && v <= 0xDBFF) {
            if (i + 2 <= text.size() && text[i] == '\\' && text[i + 1] == 'u') {
                std::size_t low_taken = 0;
                const auto low = hex4(text, i + 2, low_taken);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    utf8::append(out, static_cast<char32_t>((v - 0xD800) * 0x400 + (*low - 0xDC00) + 0x10000));
                    i += 2 + low_taken;
                    continue;
                }
            }
            utf8::append(out, utf8::kReplacement);
            continue;
        }
        // A low surrogate without a high one before it has no valid UTF-8 form.
        if (v >= 0xDC00 && v <= 0xDFFF) {
            utf8::append(out, utf8::kReplacement);
            continue;
        }
        utf8::append(out, static_cast<char32_t>(v));
    }
    return out;
}

}  // namespace

// Reads nothing yet. The window size is raised to at least 1 so that a fill can make progress, and
// the first window may be smaller than the full size, which keeps short lookups cheap.
JsonCursor::JsonCursor(PieceTree tree, CancelFlag cancel, std::uint64_t offset, std::size_t window)
    : tree_(std::move(tree)), cancel_(std::move(cancel)), window_start_(offset),
      window_size_(std::max<std::size_t>(window, 1)), next_window_(std::min(window_size_, kJsonFirstWindow)) {}

// True means an unread byte stands at position_, false that the document has ended. A successful
// load replaces the window, so pointers and indexes into the old one are void; callers fetch
// window_.data() again after each call.
JsonResult<bool> JsonCursor::fill() {
    if (position_ < window_length_) return true;
    // Looked at just when new bytes are needed, so scanning within a loaded window is not
    // interrupted.
    if (cancel_.is_set()) return json_fail(JsonError::cancelled());
    const std::uint64_t next = window_start_ + window_length_;
    const std::uint64_t total = tree_.len();
    if (next >= total) return false;
    const std::uint64_t end = std::min<std::uint64_t>(next + next_window_, total);
    // Windows double up to the full size: starting at 4 with a limit of 10, the reads are 4, 8 and
    // then 10 bytes.
    next_window_ = std::min(window_size_, next_window_ * 2);
    const auto [ok, n] = tree_.read_into(next, end, window_);
    if (!ok) return json_fail(JsonError::read_failed());
    // The new window starts where the old one ended, and position_ goes back to 0, so the absolute
    // offset does not change by loading.
    window_start_ = next;
    window_length_ = n;
    position_ = 0;
    return true;
}

// Consumes nothing. An error, the end of the document (an empty optional inside a successful
// result) and a byte are three separate outcomes, so callers test twice.
JsonResult<std::optional<unsigned char>> JsonCursor::peek() {
    auto f = fill();
    if (!f) return json_fail(f.error());
    if (!*f) return std::optional<unsigned char>{};
    return std::optional<unsigned char>{byte()};
}

// Reaching the end of the document is success here; a caller that needs a byte has to ask fill()
// or peek() afterwards.
JsonResult<void> JsonCursor::skip_ws() {
    for (;;) {
        auto f = fill();
        if (!f) return json_fail(f.error());
        if (!*f) return {};
        while (position_ < window_length_ && is_json_space(static_cast<unsigned char>(window_[position_]))) ++position_;
        if (position_ < window_length_) return {};
    }
}

// Skips leading white space, and consumes the byte only when it matches; after a mismatch the
// cursor still stands on the byte named in the message.
JsonResult<void> JsonCursor::expect_byte(unsigned char b) {
    if (auto s = skip_ws(); !s) return s;
    auto f = fill();
    if (!f) return json_fail(f.error());
    if (!*f) return json_fail(JsonErrorKind::Syntax, fmt::format("expected '{}' at the end of the file", byte_char(b)));
    if (byte() != b) {
        return json_fail(JsonErrorKind::Syntax,
                         fmt::format("expected '{}' at byte {}, found '{}'", byte_char(b), offset(), byte_char(byte())));
    }
    ++position_;
    return {};
}

JsonResult<std::string> JsonCursor::read_key() {
    if (auto e = expect_byte('"'); !e) return json_fail(e.error());
    // The collected bytes keep both quotes, because decode_json_string takes a complete token.
    std::string raw = "\"";
    bool escaped = false;
    for (;;) {
        auto f = fill();
        if (!f) return json_fail(f.error());
        if (!*f) return json_fail(JsonErrorKind::Syntax, "unterminated string");
        const char* data = window_.data();
        std::size_t i = position_;
        while (i < window_length_) {
            // Declared outside the window loop, since a backslash can be the last byte of one
            // window and the byte it escapes the first of the next.
            if (escaped) {
                escaped = false;
                ++i;
                continue;
            }
            const std::size_t stop = find_stop(data, i, window_length_, kInString);
            i = stop;
            if (i == window_length_) break;
            if (data[i] == '\\') {
                escaped = true;
                ++i;
                continue;
            }
            // closing quote
            raw.append(data + position_, key_room(raw, i - position_));
            position_ = i + 1;
            // Past the cap, bytes are dropped but the scan goes on to the real closing quote, so
            // the cursor ends behind the key whatever its length. The quote is added outside the
            // cap, so a shortened key is still a closed token.
            raw.push_back('"');
            return decode_json_string(raw);
        }
        // Saves this window's part of the key before the next fill overwrites it.
        raw.append(data + position_, key_room(raw, window_length_ - position_));
        position_ = window_length_;
    }
}

// The cursor must stand on the opening quote. True means the closing quote was consumed, false
// that the limit came first. After false the cursor is somewhere inside the string and the escape
// state is gone, so the skip cannot be taken up again by another call.
JsonResult<bool> JsonCursor::skip_string_within(std::uint64_t limit) {
    ++position_;  // the opening quote
    bool escaped = false;
    for (;;) {
        auto f = fill();
        if (!f) return json_fail(f.error());
        if (!*f) return json_fail(JsonErrorKind::Syntax, "unterminated string");
        const char* data = window_.data();
        // After the byte at index `last`, the position passes the limit.
        const bool limited = limit < window_start_ + window_length_;
        std::size_t i = position_;
        // Bytes up to index stop - 1 may be consumed before the limit is looked at again; at
        // least one byte is always consumed.
        std::size_t stop = window_length_;
        // The byte at the limit itself may still be consumed. With the window starting at 100 and
        // a limit of 105, stop is 6 and the position can reach 106. If the limit already lies
        // behind the cursor, one byte is taken.
        if (limited) stop = limit < offset() ? i + 1 : static_cast<std::size_t>(limit - window_start_) + 1;
        while (i < stop) {
            if (escaped) {
                escaped = false;
                ++i;
                continue;
            }
            i = find_stop(data, i, stop, kInString);
            if (i == stop) break;
            if (data[i] == '\\') {
                escaped = true;
                ++i;
                continue;
            }
            position_ = i + 1;
            return true;
        }
        position_ = stop;
        if (limited) return false;
    }
}

// Same answers as the string version, but a limit that already lies behind the cursor returns
// false without consuming anything. Both bracket kinds share one depth count. In [{"a":"]"}] the
// depth goes 1, 2, the bracket in the string is ignored, and the last byte closes the container.
JsonResult<bool> JsonCursor::skip_container_within(std::uint64_t limit) {
    if (limit < offset()) return false;
    std::uint64_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (;;) {
        auto f = fill();
        if (!f) return json_fail(f.error());
        if (!*f) return json_fail(JsonErrorKind::Syntax, "unexpected end of the file inside a value");
        if (limit < offset()) return false;
        const char* data = window_.data();
        const bool limited = limit < window_start_ + window_length_;
        const std::size_t stop = limited ? static_cast<std::size_t>(limit - window_start_) + 1 : window_length_;
        std::size_t i = position_;
        while (i < stop) {
            if (escaped) {
                escaped = false;
                ++i;
                continue;
            }
            if (in_string) {
                i = find_stop(data, i, stop, kInString);
                if (i == stop) break;
                if (data[i] == '\\') escaped = true;
                else in_string = false;
                ++i;
                continue;
            }
            i = find_stop(data, i, stop, kInCode);
            if (i == stop) break;
            const char c = data[i];
            if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                // The container itself counts as 1, so [[]] records 2.
                if (++depth > deepest_skipped_) deepest_skipped_ = depth;
            } else if (depth <= 1) {
                // A closing bracket at depth 1 belongs to the container that was started on.
                position_ = i + 1;
                return true;
            } else {
                --depth;
            }
            ++i;
        }
        position_ = stop;
        if (limited) return false;
    }
}

// Does not check that the bytes form a number or literal; it runs to the next white space, comma
// or closing bracket. The end of the document also ends a scalar, as a bare top-level value needs.
JsonResult<void> JsonCursor::skip_scalar() {
    const std::uint64_t start = offset();
    for (;;) {
        auto f = fill();
        if (!f) return json_fail(f.error());
        if (!*f) return {};
        const std::size_t i = find_stop(window_.data(), position_, window_length_, kScalarEnd);
        position_ = i;
        if (i < window_length_) break;
    }
    // No progress means a delimiter stands where a value should. In [1,] this is where listing the
    // children fails, with the bracket at byte 3.
    if (offset() == start) {
        return json_fail(JsonErrorKind::Syntax, fmt::format("unexpected '{}' at byte {}", byte_char(byte()), start));
    }
    return {};
}

JsonResult<bool> JsonCursor::skip_value_within(std::uint64_t limit) {
    // Reset per value, so afterwards it holds the nesting of this one; strings and scalars leave
    // it at 0.
    deepest_skipped_ = 0;
    if (auto s = skip_ws(); !s) return json_fail(s.error());
    auto f = fill();
    if (!f) return json_fail(f.error());
    if (!*f) return json_fail(JsonErrorKind::Syntax, "expected a value at the end of the file");
    const unsigned char c = byte();
    if (c == '"') return skip_string_within(limit);
    if (c == '[' || c == '{') return skip_container_within(limit);
    // The limit is not applied to scalars: they are passed whole or fail.
    if (auto s = skip_scalar(); !s) return json_fail(s.error());
    return true;
}

// Bytes go to the sink as they are found, so an error can leave part of the value written. Strings
// are copied untouched, escapes included.
JsonResult<void> JsonCursor::copy_value(const ByteWriter& sink) {
    if (auto s = skip_ws(); !s) return s;
    auto f = fill();
    if (!f) return json_fail(f.error());
    if (!*f) return json_fail(JsonErrorKind::Syntax, "expected a value at the end of the file");
    // Takes indexes into the current window, so it has to run before the next fill. Empty
    // stretches do not reach the sink.
    auto put = [&](std::size_t from, std::size_t to) -> JsonResult<void> {
        if (to <= from) return {};
        auto w = sink(std::string_view(window_.data() + from, to - from));
        if (!w) return json_fail(JsonError::write_failed(w.error()));
        return {};
    };
    const unsigned char first = byte();
    if (first != '"' && first != '[' && first != '{') {
        for (;;) {
            auto g = fill();
            if (!g) return json_fail(g.error());
            if (!*g) return {};
            const std::size_t i = find_stop(window_.data(), position_, window_length_, kScalarEnd);
            if (auto w = put(position_, i); !w) return w;
            position_ = i;
            if (i < window_length_) return {};
        }
    }
    std::uint64_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (;;) {
        auto g = fill();
        if (!g) return json_fail(g.error());
        if (!*g) return json_fail(JsonErrorKind::Syntax, "unexpected end of the file inside a value");
        const char* data = window_.data();
        // Start of the bytes seen in this window but not yet written. They go out at white space,
        // at the value's end and at the window's end.
        std::size_t run = position_;
        std::size_t i = position_;
        while (i < window_length_) {
            if (escaped) {
                escaped = false;
                ++i;
                continue;
            }
            if (in_string) {
                i = find_stop(data, i, window_length_, kInString);
                if (i == window_length_) break;
                if (data[i] == '\\') {
                    escaped = true;
                } else {
                    in_string = false;
                    // A string closing at depth 0 was the whole value; deeper down it is a key or
                    // an item and the copy goes on.
                    if (depth == 0) {
                        if (auto w = put(run, i + 1); !w) return w;
                        position_ = i + 1;
                        return {};
                    }
                }
                ++i;
                continue;
            }
            i = find_stop(data, i, window_length_, kInCodeCopy);
            if (i == window_length_) break;
            const char c = data[i];
            if (is_json_space(static_cast<unsigned char>(c))) {
                // Writes up to the space and restarts behind it: [1, 2] goes out as [1, and 2],
                // which joins to [1,2].
                if (auto w = put(run, i); !w) return w;
                run = i + 1;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > deepest_skipped_) deepest_skipped_ = depth;
            } else if (depth <= 1) {
                if (auto w = put(run, i + 1); !w) return w;
                position_ = i + 1;
                return {};
            } else {
                --depth;
            }
            ++i;
        }
        // Has to happen before the loop calls fill(), which replaces these bytes.
        if (auto w = put(run, window_length_); !w) return w;
        position_ = window_length_;
    }
}

// Gives an offset and no cursor, so callers open their own there. A document of nothing but white
// space counts as empty too.
JsonResult<std::uint64_t> json_document_start(const PieceTree& tree, const CancelFlag& cancel) {
    // The readers take bytes as UTF-8; UTF-16 text would list its zero bytes as values.
    if (tree.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON must be UTF-8");
    JsonCursor cursor(tree, cancel, std::min(tree.encoding().content_start, tree.len()));
    if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
    auto f = cursor.fill();
    if (!f) return json_fail(f.error());
    if (!*f) return json_fail(JsonErrorKind::Empty, "the file is empty");
    return cursor.offset();
}

// A token without an opening quote is returned as text, which is how numbers and nested containers
// pass through. With one, the last byte is cut off unseen, so the token has to include its closing
// quote.
std::string decode_json_string(std::string_view token) {
    if (token.size() < 2 || token.front() != '"') return to_utf8_lossy(token);
    const std::string_view content = token.substr(1, token.size() - 2);
    if (std::memchr(content.data(), '\\', content.size()) == nullptr) return to_utf8_lossy(content);
    // Made valid UTF-8 first, because unescape steps over whole characters after a backslash.
    return unescape(to_utf8_lossy(content));
}

}  // namespace quorvel
