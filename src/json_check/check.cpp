/*
 * Decides whether a document, or each non-blank line of it, holds one well-formed JSON value, and
 * says where the first problem lies. Both public checks refuse UTF-16, then drive one CheckCursor,
 * which reads the text window by window and answers a byte or a negative code. check_value runs a
 * state machine with its own bracket stack over that cursor and hands strings, numbers and words
 * to the scalar checks. A problem ends the current value, and the line check then goes on with the
 * next line. Cancelling and read failures travel up as problems too, until the public checks turn
 * them into errors.
 */
#include "json_check/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "utf8.h"

namespace quorvel {
namespace {

// Both codes are negative, so they cannot collide with a byte (0 to 255), and "b < 0" tests for
// either.
constexpr int kEnd = -1;
constexpr int kFailed = -2;

// A forward reader over [start, end) of the text. The window may reach past `end` (the check of
// one JSON Lines record reuses the window of the whole document); bytes at or past `end` are
// never handed out.
class CheckCursor {
public:
    // The tree and the flag are kept by reference and must outlive the cursor. A window size of 0
    // is raised to 1, since a read of no bytes counts as a failure.
    CheckCursor(const PieceTree& text, const CancelFlag& cancel, std::uint64_t start, std::uint64_t end,
                std::size_t window)
        : text_(text), cancel_(cancel), window_start_(start), end_(end), window_size_(std::max<std::size_t>(window, 1)) {}

    // The next byte without consuming it, kEnd at `end`, or kFailed (cancelled or a failed read).
    int fill() {
        if (pos_ < limit_) return static_cast<unsigned char>(window_[pos_]);
        return refill();
    }
    // Does no bounds check: call it only after fill() or skip_ws() has returned a byte, not a
    // negative code.
    void consume() { ++pos_; }
    std::uint64_t offset() const { return window_start_ + pos_; }
    bool cancelled() const { return cancelled_; }
    bool read_failed() const { return read_failed_; }

    // Consumes TAB, LF, CR and space.
    int skip_ws() {
        for (;;) {
            while (pos_ < limit_) {
                const char c = window_[pos_];
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
                ++pos_;
            }
            // The refill returns the next byte without consuming it, so the loop goes round again
            // to test whether that byte is white space too.
            const int b = refill();
            if (b < 0) return b;
        }
    }

    // The bytes at the position up to the end or the window's end (for bulk scans).
    const char* data() const { return window_.data(); }
    std::size_t pos() const { return pos_; }
    std::size_t limit() const { return limit_; }
    // For a bulk scan to store how far it got; p must lie between pos() and limit().
    void set_pos(std::size_t p) { pos_ = p; }

    // The text to check now ends at `end` (a JSON Lines record); the window is kept.
    void set_end(std::uint64_t end) {
        end_ = end;
        clamp_limit();
    }
    // Moves forward to `offset`, inside the window or past it.
    void seek(std::uint64_t offset) {
        // An offset inside the window costs no read, which lets many short records share one
        // window. Any other offset drops the window, and the next fill() reads from there.
        if (offset >= window_start_ && offset <= window_start_ + window_len_) {
            pos_ = static_cast<std::size_t>(offset - window_start_);
        } else {
            window_start_ = offset;
            window_len_ = 0;
            pos_ = 0;
        }
        clamp_limit();
    }
    const PieceTree& text() const { return text_; }

private:
    void clamp_limit() {
        // limit_ is where handing out bytes stops inside the window. With a window of 50 bytes
        // from offset 100 and end_ at 120 it is 20; with end_ at 150 or more it is 50. An end_
        // before the window gives 0.
        const std::uint64_t window_end = window_start_ + window_len_;
        limit_ = end_ >= window_end ? window_len_
                                    : static_cast<std::size_t>(std::max(end_, window_start_) - window_start_);
    }

    int refill() {
        // Bytes left in the window at this point mean that end_ cut it short, so the window is
        // kept for the next record.
        if (pos_ < window_len_) return offset() >= end_ ? kEnd : static_cast<unsigned char>(window_[pos_]);
        const std::uint64_t next = offset();
        // The end is tested before the flag, so a cursor already at its end answers kEnd even when
        // the run has been cancelled.
        if (next >= end_) return kEnd;
        if (cancel_.is_set()) {
            cancelled_ = true;
            return kFailed;
        }
        // Reads up to the text's length rather than to end_, so the window can also hold the
        // records that follow.
        const std::uint64_t stop = std::min<std::uint64_t>(next + window_size_, text_.len());
        const auto [ok, n] = text_.read_into(next, stop, window_);
        // An empty read before the end counts as a failure, because the code below needs at least
        // one byte to return.
        if (!ok || n == 0) {
            read_failed_ = true;
            return kFailed;
        }
        window_start_ = next;
        window_len_ = n;
        pos_ = 0;
        clamp_limit();
        return static_cast<unsigned char>(window_[0]);
    }

    const PieceTree& text_;
    const CancelFlag& cancel_;
    std::string window_;
    std::uint64_t window_start_ = 0;
    std::size_t window_len_ = 0;
    std::size_t pos_ = 0;
    std::size_t limit_ = 0;
    std::uint64_t end_ = 0;
    std::size_t window_size_;
    // Neither flag is ever cleared. They tell the public checks afterwards why a fill returned
    // kFailed.
    bool cancelled_ = false;
    bool read_failed_ = false;
};

// A byte shown as the character with that code point (80h..FFh as U+0080..U+00FF).
std::string shown(int b) {
    std::string s;
    utf8::append(s, static_cast<char32_t>(b));
    return s;
}

using Problem = std::unexpected<JsonProblem>;
Problem problem(std::string message, std::uint64_t offset) { return Problem(JsonProblem{std::move(message), offset}); }

// The problem of a failed fill: empty text when cancelled, else the read error.
Problem cursor_problem(const CheckCursor& c) {
    // These texts are not meant for a report: both public checks look at the cursor's flags first
    // and return a JsonError instead.
    return problem(c.cancelled() ? "" : "could not read the file", c.offset());
}

// Bytes a string scan passes in bulk: printable ASCII other than '"' and '\'.
constexpr std::array<bool, 256> make_plain_string() {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x80; ++b) t[static_cast<std::size_t>(b)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}
constexpr std::array<bool, 256> kPlainString = make_plain_string();

// The byte tests take int so that kEnd and kFailed can be passed in unfiltered; they match no
// range and give false.
bool is_hex(int b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }
bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_word_byte(int b) { return is_digit(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_'; }

std::expected<void, JsonProblem> check_string(CheckCursor& c) {
    // An unclosed string is reported at its opening quote, as the place where the text ran out
    // says little about the cause.
    const std::uint64_t open = c.offset();
    c.consume();
    int continuation = 0;  // bytes still expected in a multi-byte sequence
    for (;;) {
        // The bulk pass must wait until a multi-byte sequence is complete; otherwise it would skip
        // an ASCII byte standing where a continuation byte is due. The data pointer is fetched
        // anew in each round because a refill can move the buffer.
        if (continuation == 0) {
            // Bulk pass over plain ASCII.
            const char* d = c.data();
            std::size_t p = c.pos();
            const std::size_t lim = c.limit();
            while (p < lim && kPlainString[static_cast<unsigned char>(d[p])]) ++p;
            c.set_pos(p);
        }
        const int b = c.fill();
        if (b == kFailed) return cursor_problem(c);
        if (b == kEnd) return problem("a string that is never closed", open);
        if (continuation > 0) {
            // For E2h 82h ACh the count goes 2, 1, 0. E2h followed by "a" fails here, at the
            // offset of the "a".
            if (b < 0x80 || b > 0xBF) return problem("invalid UTF-8", c.offset());
            --continuation;
            c.consume();
            continue;
        }
        if (b == '"') {
            c.consume();
            return {};
        }
        if (b < 0x20) return problem("a control character in a string (write it as \\n, \\t or \\u00XX)", c.offset());
        if (b == '\\') {
            // Kept because a bad escape is reported at its backslash, while the cursor has already
            // moved on to the character after it.
            const std::uint64_t backslash = c.offset();
            c.consume();
            const int e = c.fill();
            if (e == kFailed) return cursor_problem(c);
            if (e == kEnd) return problem("a string that is never closed", open);
            switch (e) {
                case '"': case '/': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
                    c.consume();
                    continue;
                case 'u':
                    c.consume();
                    for (int k = 0; k < 4; ++k) {
                        const int h = c.fill();
                        if (h == kFailed) return cursor_problem(c);
                        if (h == kEnd || !is_hex(h)) return problem("\\u needs four hex digits", c.offset());
                        c.consume();
                    }
                    continue;
                default: return problem(fmt::format("a bad escape \\{}", shown(e)), backslash);
            }
        }
        // Ordinary characters get here as well: when the bulk pass stops at the window's end, the
        // first byte of the next window arrives through fill().
        if (b < 0x80) {  // DEL
            c.consume();
            continue;
        }
        // 80h to BFh cannot start a sequence, and F8h and above do not occur in UTF-8.
        if (b <= 0xBF || b >= 0xF8) return problem("invalid UTF-8", c.offset());
        // The lead byte gives the number of bytes to follow: 1 up to DFh, 2 up to EFh, 3 up to
        // F7h.
        continuation = b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
        c.consume();
    }
}

// Consumes digits; the count, or kFailed.
std::int64_t count_digits(CheckCursor& c) {
    std::int64_t n = 0;
    for (;;) {
        const int b = c.fill();
        if (b == kFailed) return kFailed;
        // kEnd is no digit either, so a number that runs to the end of the text still gets its
        // count.
        if (!is_digit(b)) return n;
        c.consume();
        ++n;
    }
}

// Consumes the longest number and leaves the byte after it to the caller: "12abc" passes as 12,
// and the "a" is then refused as text that cannot follow a value. Problems point at the number's
// first character, the sign included.
std::expected<void, JsonProblem> check_number(CheckCursor& c) {
    const std::uint64_t at = c.offset();
    int b = c.fill();
    if (b == '-') {
        c.consume();
        b = c.fill();
    }
    if (b == kFailed) return cursor_problem(c);
    // Saved before count_digits consumes it, for the leading zero test: "0" and "-0.5" pass, while
    // "-01" has first '0' and two digits and fails. A lone "-" has no digits and fails one test
    // earlier.
    const int first = b;
    const std::int64_t digits = count_digits(c);
    if (digits == kFailed) return cursor_problem(c);
    if (digits == 0) return problem("a number needs digits", at);
    if (first == '0' && digits > 1) return problem("a number cannot start with 0", at);
    b = c.fill();
    if (b == kFailed) return cursor_problem(c);
    if (b == '.') {
        c.consume();
        const std::int64_t frac = count_digits(c);
        if (frac == kFailed) return cursor_problem(c);
        if (frac == 0) return problem("digits must follow the decimal point", at);
        b = c.fill();
        if (b == kFailed) return cursor_problem(c);
    }
    if (b == 'e' || b == 'E') {
        c.consume();
        b = c.fill();
        if (b == kFailed) return cursor_problem(c);
        if (b == '+' || b == '-') c.consume();
        const std::int64_t exp = count_digits(c);
        if (exp == kFailed) return cursor_problem(c);
        // Reached by "1e" and "1e+", where no digit comes after the optional sign.
        if (exp == 0) return problem("digits must follow the exponent", at);
    }
    return {};
}

// Takes whatever starts like neither a string, a number nor a bracket. The `first` byte is used
// only when it is no word byte, as in "unexpected +".
std::expected<void, JsonProblem> check_word(CheckCursor& c, int first) {
    const std::uint64_t at = c.offset();
    std::string word;
    for (;;) {
        const int b = c.fill();
        if (b == kFailed) return cursor_problem(c);
        if (b == kEnd || !is_word_byte(b)) break;
        // The whole run is consumed but at most 17 bytes are kept, so a huge bare word takes no
        // memory. A cut word is still longer than "false" and cannot be taken for a literal.
        if (word.size() < 17) word.push_back(static_cast<char>(b));
        c.consume();
    }
    if (word.empty()) return problem(fmt::format("unexpected {}", shown(first)), at);
    if (word == "true" || word == "false" || word == "null") return {};
    return problem(fmt::format("{} is not a JSON value (true, false, null, a number or \"text\")", word), at);
}

// What may come next. Value needs a value; ArrayStart also takes ']' and ObjectStart a key or '}',
// so that empty containers pass. ObjectComma insists on a key, Colon on ':', and After on a comma
// or the matching bracket.
enum class State { Value, ArrayStart, ObjectStart, ObjectComma, Colon, After };

// One open bracket: its offset, with the top bit set for '{'.
constexpr std::uint64_t kObjectBit = std::uint64_t{1} << 63;

// Consumes one value and stops right behind it, leaving what follows to the caller. The result
// counts containers and scalars but not keys: {"a":[1,2]} gives 4. Nesting lives in `stack`, not
// in recursion, so deep input cannot exhaust the call stack.
std::expected<std::uint64_t, JsonProblem> check_value(CheckCursor& c, std::size_t max_depth) {
    std::vector<std::uint64_t> stack;
    std::uint64_t values = 0;
    // Tells the two ways into State::Value apart when a bracket comes instead of a value: set for
    // {"a":}, where the key lacks its value, and clear for [1,], where the comma is to blame.
    bool colon = false;
    State state = State::Value;
    for (;;) {
        const int b = c.skip_ws();
        if (b == kFailed) return cursor_problem(c);
        if (b == kEnd) {
            // The innermost open bracket is named; the mask removes the '{' mark to get the plain
            // offset back.
            if (!stack.empty()) return problem("a bracket that is never closed", stack.back() & ~kObjectBit);
            return problem("a value is missing", c.offset());
        }
        const std::uint64_t at = c.offset();
        switch (state) {
            case State::Value:
            case State::ArrayStart: {
                if (b == ']' && state == State::ArrayStart) {
                    c.consume();
                    stack.pop_back();
                    if (stack.empty()) return values;
                    state = State::After;
                    continue;
                }
                if (b == ']' || b == '}') {
                    if (state == State::Value && colon) return problem("a value is missing after the key", at);
                    return problem("a comma before a closing bracket (a trailing comma)", at);
                }
                ++values;
                colon = false;
                if (b == '[' || b == '{') {
                    // Tested before the push, so max_depth levels are allowed: with a limit of 2,
                    // "[[" passes and the third "[" is reported.
                    if (stack.size() >= max_depth) return problem("nesting is too deep", at);
                    c.consume();
                    stack.push_back(b == '{' ? (at | kObjectBit) : at);
                    state = b == '{' ? State::ObjectStart : State::ArrayStart;
                    continue;
                }
                std::expected<void, JsonProblem> scalar;
                if (b == '"') scalar = check_string(c);
                else if (b == '-' || is_digit(b)) scalar = check_number(c);
                else scalar = check_word(c, b);
                if (!scalar) return std::unexpected(scalar.error());
                // A scalar outside any bracket is the whole value. Inside one, State::After
                // follows, and it relies on the stack not being empty.
                if (stack.empty()) return values;
                state = State::After;
                continue;
            }
            case State::ObjectStart:
            case State::ObjectComma:
                if (b == '"') {
                    // Keys go through the same check as string values, but are neither counted nor
                    // compared, so duplicates pass.
                    if (auto s = check_string(c); !s) return std::unexpected(s.error());
                    state = State::Colon;
                    continue;
                }
                if (b == '}' && state == State::ObjectStart) {
                    c.consume();
                    stack.pop_back();
                    if (stack.empty()) return values;
                    state = State::After;
                    continue;
                }
                if (b == '}') return problem("a comma before a closing bracket (a trailing comma)", at);
                return problem("a key must be a \"quoted\" string", at);
            case State::Colon:
                if (b != ':') return problem("a : is missing after the key", at);
                c.consume();
                colon = true;
                state = State::Value;
                continue;
            case State::After: {
                // back() is valid because the paths into this state return first when the stack is
                // empty.
                const bool object = (stack.back() & kObjectBit) != 0;
                if (b == ',') {
                    c.consume();
                    // After a comma an array goes to Value, not ArrayStart, and an object to
                    // ObjectComma, not ObjectStart. That is what refuses [1,] and {"a":1,}.
                    state = object ? State::ObjectComma : State::Value;
                    continue;
                }
                if ((b == '}' && object) || (b == ']' && !object)) {
                    c.consume();
                    stack.pop_back();
                    if (stack.empty()) return values;
                    // The state stays After, as the closed container is itself a finished value of
                    // the one around it.
                    continue;
                }
                if (b == '}' || b == ']') {
                    return problem(fmt::format("{} does not match the bracket it closes", static_cast<char>(b)), at);
                }
                return problem(fmt::format("a comma or {} is missing", object ? '}' : ']'), at);
            }
        }
    }
}

// Decides which lines are skipped, and takes form feed as blank although skip_ws does not: a line
// of form feeds alone is no record, but one before a value is an unexpected character.
bool blank_byte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

JsonResult<JsonCheckReport> check_json_document(const PieceTree& text, const CancelFlag& cancel,
                                                const ProgressPair* progress, JsonCheckSizes sizes) {
    // Read as bytes, UTF-16 has a zero byte in every ASCII character: valid JSON would read as
    // broken.
    if (text.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON must be UTF-8");
    const std::uint64_t length = text.len();
    if (progress) progress->total.store(length);
    // The start is clamped to the length, so the cursor cannot begin behind its end.
    CheckCursor c(text, cancel, std::min(text.encoding().content_start, length), length, sizes.window);
    auto checked = check_value(c, sizes.max_depth);
    std::optional<JsonProblem> found;
    if (!checked) {
        found = checked.error();
    } else {
        // check_value stops behind the first value, so anything but white space from here on, as
        // in "{} {}", is a problem.
        const int b = c.skip_ws();
        if (b >= 0) found = JsonProblem{"more text after the JSON value (JSON Lines? check them as lines)", c.offset()};
        else if (b == kFailed) found = JsonProblem{"", c.offset()};
    }
    if (progress) progress->done.store(length);
    // This comes before the report is filled: once the run is cancelled, a problem may be just the
    // interruption, so it is not shown as a fault in the text. A check that finished without a
    // problem still gives its report.
    if (found && (cancel.is_set() || c.cancelled())) return json_fail(JsonError::cancelled());
    if (found && c.read_failed()) return json_fail(JsonError::read_failed());
    JsonCheckReport report;
    if (found) report.problems.push_back(std::move(*found));
    else report.values = *checked;
    return report;
}

JsonResult<JsonCheckReport> check_json_lines(const PieceTree& text, const CancelFlag& cancel,
                                             const ProgressPair* progress, JsonCheckSizes sizes,
                                             const JsonProblemSink& on_problem) {
    if (text.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON Lines must be UTF-8");
    const std::uint64_t length = text.len();
    const std::uint64_t start = std::min(text.encoding().content_start, length);
    if (progress) progress->total.store(length);
    JsonCheckReport report;
    CheckCursor c(text, cancel, start, length, sizes.window);
    std::string scratch;
    // The line break of the document: LF, or CR in a CR-only document (a CR before an LF is
    // JSON white space to the check).
    const int brk = text.encoding().break_byte();
    std::uint64_t line_count = 0;
    std::uint64_t line_start = start;
    while (line_start < length) {
        // The cursor looks at the flag only when it reads. Many short or blank lines can pass
        // within one window, so the flag is polled here too, every 4096 lines.
        if (line_count % 4096 == 0) {
            if (cancel.is_set()) return json_fail(JsonError::cancelled());
            if (progress) progress->done.store(line_start - start);
        }
        ++line_count;
        // Find the end of the line (its LF, or the text's end) and whether it is blank, first in
        // the cursor's window, then by reading ahead without keeping what was read.
        c.set_end(length);
        // The end was just reset to the whole text because the previous record had narrowed it.
        // With the old end still set, the fill below would answer kEnd.
        c.seek(line_start);
        // Loads the window for the search below. The end cannot come up here, since line_start is
        // below length.
        if (c.fill() == kFailed) return json_fail(c.cancelled() ? JsonError::cancelled() : JsonError::read_failed());
        std::uint64_t line_end = length;
        bool blank = true;
        {
            const char* d = c.data() + c.pos();
            const std::size_t avail = c.limit() - c.pos();
            const void* lf = std::memchr(d, brk, avail);
            const std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d) : avail;
            for (std::size_t k = 0; k < span && blank; ++k) blank = blank_byte(d[k]);
            if (lf) {
                line_end = line_start + span;
            } else {
                // The line runs past the window. Reading ahead goes into `scratch`, so the cursor
                // keeps the line's first bytes and the check can start without reading them again.
                std::uint64_t at = line_start + avail;
                bool found_lf = false;
                while (at < length && !found_lf) {
                    if (cancel.is_set()) return json_fail(JsonError::cancelled());
                    const std::uint64_t stop = std::min<std::uint64_t>(at + sizes.window, length);
                    const auto [ok, n] = text.read_into(at, stop, scratch);
                    if (!ok) return json_fail(JsonError::read_failed());
                    const void* p = std::memchr(scratch.data(), brk, n);
                    const std::size_t part = p ? static_cast<std::size_t>(static_cast<const char*>(p) - scratch.data()) : n;
                    for (std::size_t k = 0; k < part && blank; ++k) blank = blank_byte(scratch[k]);
                    if (p) {
                        // `part` counts from this read's start: with `at` at 4 and the break at
                        // index 2, the line ends at 6.
                        line_end = at + part;
                        found_lf = true;
                    }
                    at += n;
                }
            }
        }
        // Steps over the break byte. A break at the very end makes this equal to length, so no
        // empty record follows it.
        const std::uint64_t next_start = line_end < length ? line_end + 1 : length;
        if (blank) {
            line_start = next_start;
            continue;
        }
        // Counts broken records as well as good ones; blank lines are not counted.
        ++report.records;
        // Shuts the check inside this line: a bracket or string left open ends at kEnd and cannot
        // swallow the next record.
        c.set_end(line_end);
        auto checked = check_value(c, sizes.max_depth);
        std::optional<JsonProblem> found;
        if (!checked) {
            found = checked.error();
        } else {
            const int b = c.skip_ws();
            if (b >= 0) found = JsonProblem{"more text after the line's JSON value", c.offset()};
            else if (b == kFailed) found = JsonProblem{"", c.offset()};
        }
        if (found) {
            if (cancel.is_set() || c.cancelled()) return json_fail(JsonError::cancelled());
            if (c.read_failed()) return json_fail(JsonError::read_failed());
            // Past the cap, problems are no longer stored or passed to the sink, but the remaining
            // lines are still checked and counted.
            if (report.problems.size() < kJsonLinesMaxProblems) {
                // The sink has to run before the move on the next line, which empties the message.
                if (on_problem) on_problem(*found);
                report.problems.push_back(std::move(*found));
            } else {
                report.capped = true;
            }
        } else {
            report.values += *checked;
        }
        // Taken from the line scan, not from where the check stopped, so a broken record does not
        // affect where the next one starts.
        line_start = next_start;
    }
    if (progress) progress->done.store(length - start);
    return report;
}

}  // namespace quorvel
