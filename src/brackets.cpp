/*
 * Finds the bracket or markup tag that pairs with the one at the caret, the bracket around a
 * place, and the range to fold there. The text is read window by window, and each partner search
 * counts nesting depth until it meets a partner at depth zero. Brackets inside double-quoted
 * strings are skipped, and a string is taken to end with its line at the latest. A failed read, a
 * set cancel flag and a reached limit all give the same empty answer as a missing partner, which
 * is why the jobs at the end test the flag again before they send a result.
 */
#include "brackets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/thread_names.h"

namespace quorvel {

namespace {

// Bytes looked at before the caret to find the string state of its line.
constexpr std::uint64_t kStringLookBack = 65'536;
// Bytes read for one tag, and looked at before the caret to find a tag around it.
constexpr std::uint64_t kTagBytes = 4'096;

// A large limit added to an offset would otherwise wrap round to a small number and end a search
// before it began.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

bool is_opening(unsigned char c) { return c == '(' || c == '[' || c == '{'; }
bool is_closing(unsigned char c) { return c == ')' || c == ']' || c == '}'; }
bool is_bracket(unsigned char c) { return is_opening(c) || is_closing(c); }

// Expects one of the six brackets: `default` is meant for "}", and a byte that is no bracket would
// get "{" as well.
unsigned char partner_of(unsigned char c) {
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        default: return '{';
    }
}

// 0 for ( ), 1 for [ ], 2 for { }.
int kind_of(unsigned char c) {
    if (c == '(' || c == ')') return 0;
    if (c == '[' || c == ']') return 1;
    return 2;
}

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_byte(unsigned char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

// [a, b) of the text, or none when the read failed or came back short.
std::optional<ByteView> read_exact(const PieceTree& text, std::uint64_t a, std::uint64_t b) {
    // Callers compute indexes from the length they asked for, as scan_backward does with `end -
    // read_from`, so a short view must not get through.
    MaybeView view = text.read_range(a, b);
    if (!view || view->size() != b - a) return std::nullopt;
    return view;
}

// Whether the byte at buf[i] is preceded by an odd number of backslashes within buf.
bool escaped_in(std::string_view buf, std::size_t i) {
    // An even run of backslashes escapes itself and leaves the quote active: after two the quote
    // counts, after one or three it does not. The run cannot be followed past the start of `buf`,
    // which is why scan_backward reads some bytes before each window.
    std::size_t run = 0;
    while (i > run && buf[i - run - 1] == '\\') ++run;
    return run % 2 == 1;
}

// The string state of a backward scan. `outside` takes the byte at buf[i] and answers whether it
// lies outside every string and is neither a quote nor a line break.
struct BackwardStrings {
    // The state at the place where the scan starts. enclosing_bracket sets it from in_string_at;
    // partner_backward keeps false, since its bracket is taken to lie outside strings.
    bool in_string = false;

    bool outside(std::string_view buf, std::size_t i) {
        const char c = buf[i];
        // Passing a line break backward enters the line above at its end, which is taken to lie
        // outside a string. An unpaired quote thus affects its own line only.
        if (c == '\n') {
            in_string = false;
            return false;
        }
        if (c == '"') {
            if (!escaped_in(buf, i)) in_string = !in_string;
            return false;
        }
        return !in_string;
    }
};

// Visits the bytes of [lo, hi) from the last to the first in windows, reading `look_behind`
// bytes more before each window. `visit(buf, i, offset)` answers a found offset or none to go
// on. None when the flag is set before a window, a read fails or no byte answered.
template <class Visit>
std::optional<std::uint64_t> scan_backward(const PieceTree& text, std::uint64_t lo, std::uint64_t hi,
                                           const CancelFlag& cancel, const BracketWindows& windows, Visit&& visit) {
    // At least one byte per window, or `end` would never move and the loop would not finish.
    const std::uint64_t step = std::max<std::uint64_t>(windows.window, 1);
    std::uint64_t end = hi;
    while (end > lo) {
        if (cancel.is_set()) return std::nullopt;
        // With lo 0, hi 250, a window of 100 and a look_behind of 10, the windows are [150, 250),
        // [50, 150) and [0, 50), read from 140, 40 and 0.
        const std::uint64_t start = end - lo > step ? end - step : lo;
        const std::uint64_t read_from = start > windows.look_behind ? start - windows.look_behind : 0;
        const std::optional<ByteView> view = read_exact(text, read_from, end);
        if (!view) return std::nullopt;
        const std::string_view buf = view->as_chars();
        // Stops at `start`: the bytes before it are in `buf` only as context for the visitor and
        // get their own visit with the next window.
        for (std::size_t i = static_cast<std::size_t>(end - read_from); i-- > start - read_from;) {
            if (const std::optional<std::uint64_t> found = visit(buf, i, read_from + i)) return found;
        }
        end = start;
    }
    return std::nullopt;
}

// Counts brackets of the one kind only; others are passed over without a check that they nest. In
// "(a(b)c)" from offset 0, the depth rises to 1 at offset 2 and falls to 0 at 4, so the ")" at 6
// is the answer.
std::optional<std::uint64_t> partner_forward(const PieceTree& text, std::uint64_t offset, unsigned char open,
                                             std::uint64_t limit, const CancelFlag& cancel,
                                             const BracketWindows& windows) {
    const unsigned char close = partner_of(open);
    const std::uint64_t from = offset + 1;
    const std::uint64_t to = std::min(saturating_add(from, limit), text.len());
    const std::uint64_t step = std::max<std::uint64_t>(windows.window, 1);
    // These three live outside the window loop, so that a string, an escape or a nested pair cut
    // by a window's border goes on in the next window.
    bool in_string = false;
    bool escape = false;
    std::uint64_t depth = 0;
    for (std::uint64_t pos = from; pos < to;) {
        if (cancel.is_set()) return std::nullopt;
        const std::uint64_t end = std::min(to, saturating_add(pos, step));
        const std::optional<ByteView> view = read_exact(text, pos, end);
        if (!view) return std::nullopt;
        const std::string_view buf = view->as_chars();
        for (std::size_t i = 0; i < buf.size(); ++i) {
            const auto c = static_cast<unsigned char>(buf[i]);
            // Tested before the string state, so that a string left open ends here, even after a
            // backslash.
            if (c == '\n') {
                in_string = false;
                escape = false;
            } else if (in_string) {
                if (escape) {
                    escape = false;
                } else if (c == '\\') {
                    escape = true;
                } else if (c == '"') {
                    in_string = false;
                }
            } else if (c == '"') {
                in_string = true;
            } else if (c == open) {
                ++depth;
            } else if (c == close) {
                if (depth == 0) return pos + i;
                --depth;
            }
        }
        pos = end;
    }
    return std::nullopt;
}

// The mirror of partner_forward: closing brackets raise the depth, and the first opening one met
// at depth zero is the partner.
std::optional<std::uint64_t> partner_backward(const PieceTree& text, std::uint64_t offset, unsigned char close,
                                              std::uint64_t limit, const CancelFlag& cancel,
                                              const BracketWindows& windows) {
    const unsigned char open = partner_of(close);
    // The range ends before the bracket itself. Were it visited, it would raise the depth and the
    // search would pass over its true partner.
    const std::uint64_t hi = std::min(offset, text.len());
    const std::uint64_t lo = offset > limit ? offset - limit : 0;
    BackwardStrings strings;
    std::uint64_t depth = 0;
    return scan_backward(text, lo, hi, cancel, windows,
                         [&](std::string_view buf, std::size_t i, std::uint64_t at) -> std::optional<std::uint64_t> {
                             if (!strings.outside(buf, i)) return std::nullopt;
                             const auto c = static_cast<unsigned char>(buf[i]);
                             if (c == close) {
                                 ++depth;
                             } else if (c == open) {
                                 if (depth == 0) return at;
                                 --depth;
                             }
                             return std::nullopt;
                         });
}

// A tag read at `offset`, with its name bytes when `name` is given.
TagSpan read_tag_named(const PieceTree& text, std::uint64_t offset, std::string* name) {
    // Only kTagBytes are read, which bounds the cost of a "<" that no ">" follows. Near the end of
    // the text the view may be shorter, so each index below is checked against its size.
    const MaybeView view = text.read_range(offset, saturating_add(offset, kTagBytes));
    if (!view) return {};
    const std::string_view b = view->as_chars();
    if (b.empty() || b[0] != '<') return {};
    std::size_t i = 1;
    const bool closing = b.size() > 1 && b[1] == '/';
    if (closing) i = 2;
    const std::size_t name_from = i;
    while (i < b.size() && is_name_byte(static_cast<unsigned char>(b[i]))) ++i;
    // No name follows the "<", as in "<>", "< a" or "<!--".
    if (i == name_from) return {};
    const auto first = static_cast<unsigned char>(b[name_from]);
    // Digits, "-", "." and ":" may stand inside a name but not begin it, so "<3" is no tag.
    if (!is_ascii_letter(first) && first != '_') return {};
    const std::size_t name_to = i;
    char quote = 0;
    for (; i < b.size(); ++i) {
        const char c = b[i];
        // Inside a quoted value only the same quote character counts: the ">" in <a title="x>y">
        // does not end the tag.
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<') {
            // A second "<" outside quotes shows that the first one began no tag, as in "a <b <c>".
            return {};
        } else if (c == '>') {
            break;
        }
    }
    // The bytes ran out before a ">" was found: the text ended or the tag is longer than
    // kTagBytes.
    if (i >= b.size()) return {};
    TagSpan tag;
    // Offsets in the whole text, with exclusive ends: "</div>" at offset 10 has its name at [12,
    // 15) and the tag at [10, 16).
    tag.name_start = offset + name_from;
    tag.name_end = offset + name_to;
    tag.tag_start = offset;
    tag.tag_end = offset + i + 1;
    tag.closing = closing ? 1 : 0;
    tag.kind = !closing && b[i - 1] == '/' ? TagSpan::kSelfClosing : TagSpan::kOpenOrClose;
    if (name) name->assign(b.substr(name_from, name_to - name_from));
    return tag;
}

// Whether the "<" at buf[k] certainly does not start a tag named `name` (decided from the bytes
// at hand; false when they run out before the answer is known).
bool surely_other_name(std::string_view buf, std::size_t k, std::string_view name) {
    // A cheap filter that spares most reads through read_tag_named. False only means that the tag
    // has to be read to know.
    std::size_t i = k + 1;
    if (i < buf.size() && buf[i] == '/') ++i;
    // The byte after the name is needed too, since only that tells "<div>" from "<divider>". The
    // subtraction cannot wrap, as `i` is at most the size of `buf`.
    if (buf.size() - i <= name.size()) return false;
    if (buf.compare(i, name.size(), name) != 0) return true;
    return is_name_byte(static_cast<unsigned char>(buf[i + name.size()]));
}

// The position of the last "<" in buf[0, p). Searched in slices of 4 KiB, so that the cost of one
// call stays with the bytes it passes over.
std::optional<std::size_t> last_lt_before(std::string_view buf, std::size_t p) {
    constexpr std::size_t kSlice = 4'096;
    while (p > 0) {
        const std::size_t from = p > kSlice ? p - kSlice : 0;
        if (const void* hit = ::memrchr(buf.data() + from, '<', p - from)) {
            return static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data());
        }
        p = from;
    }
    return std::nullopt;
}

// Counts only tags of the same name. In "<b><b></b></b>" from the tag at 10, the "</b>" at 6
// raises the depth to 1, the "<b>" at 3 lowers it to 0 and the "<b>" at 0 is the partner. No
// look_behind is needed here: a candidate is read from the text at its own offset, so one that
// crosses a window's border is still read whole.
TagSpan partner_tag_backward(const PieceTree& text, const TagSpan& tag, const std::string& name, std::uint64_t limit,
                             const CancelFlag& cancel, const BracketWindows& windows) {
    const std::uint64_t hi = tag.tag_start;
    const std::uint64_t lo = hi > limit ? hi - limit : 0;
    const std::uint64_t step = std::max<std::uint64_t>(windows.window, 1);
    std::uint64_t depth = 0;
    std::string candidate_name;
    for (std::uint64_t end = hi; end > lo;) {
        if (cancel.is_set()) return {};
        const std::uint64_t start = end - lo > step ? end - step : lo;
        const std::optional<ByteView> view = read_exact(text, start, end);
        if (!view) return {};
        const std::string_view buf = view->as_chars();
        std::size_t p = buf.size();
        while (p > 0) {
            const std::optional<std::size_t> hit = last_lt_before(buf, p);
            if (!hit) break;
            const std::size_t k = *hit;
            p = k;
            if (surely_other_name(buf, k, name)) continue;
            const TagSpan candidate = read_tag_named(text, start + k, &candidate_name);
            // Self-closing tags open nothing and leave the depth alone. A candidate that ends past
            // the start of `tag` overlaps it and cannot be its partner.
            if (candidate.kind != TagSpan::kOpenOrClose || candidate.tag_end > tag.tag_start) continue;
            if (candidate_name != name) continue;
            if (candidate.closing) {
                ++depth;
            } else {
                if (depth == 0) return candidate;
                --depth;
            }
        }
        end = start;
    }
    return {};
}

TagSpan partner_tag_forward(const PieceTree& text, const TagSpan& tag, const std::string& name, std::uint64_t limit,
                            const CancelFlag& cancel, const BracketWindows& windows) {
    const std::uint64_t lo = tag.tag_end;
    // The limit bounds where a partner may start, not where it ends, since the candidate is read
    // from the text and not from the window.
    const std::uint64_t hi = std::min(saturating_add(lo, limit), text.len());
    const std::uint64_t step = std::max<std::uint64_t>(windows.window, 1);
    std::uint64_t depth = 0;
    std::string candidate_name;
    for (std::uint64_t pos = lo; pos < hi;) {
        if (cancel.is_set()) return {};
        const std::uint64_t end = std::min(hi, saturating_add(pos, step));
        const std::optional<ByteView> view = read_exact(text, pos, end);
        if (!view) return {};
        const std::string_view buf = view->as_chars();
        // Where the next window starts. A candidate that runs past this window moves it further,
        // possibly beyond `hi`, which ends the search.
        std::uint64_t next = end;
        std::size_t p = 0;
        while (p < buf.size()) {
            const void* hit = std::memchr(buf.data() + p, '<', buf.size() - p);
            if (!hit) break;
            const auto k = static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data());
            // After a rejected "<" the search goes on at the very next byte, as a real tag may
            // start inside the span that was rejected.
            p = k + 1;
            if (surely_other_name(buf, k, name)) continue;
            const TagSpan candidate = read_tag_named(text, pos + k, &candidate_name);
            if (candidate.kind != TagSpan::kOpenOrClose || candidate_name != name) continue;
            if (!candidate.closing) {
                ++depth;
            } else {
                if (depth == 0) return candidate;
                --depth;
            }
            // A "<" inside the candidate (in a quoted value) starts no tag: go on after it, in
            // this window or, when it reaches past it, in the next one.
            if (candidate.tag_end > end) {
                next = candidate.tag_end;
                break;
            }
            p = static_cast<std::size_t>(candidate.tag_end - pos);
        }
        pos = next;
    }
    return {};
}

}  // namespace

// None stands both for an offset at or past the end and for a failed read; callers cannot tell the
// two apart.
std::optional<unsigned char> byte_at(const PieceTree& text, std::uint64_t offset) {
    if (offset >= text.len()) return std::nullopt;
    const MaybeView view = text.read_range(offset, offset + 1);
    if (!view || view->size() != 1) return std::nullopt;
    return view->as_slice()[0];
}

// Replays the line from its start up to, but not including, the byte at `offset`. In say "(" ( the
// answer is true for the bracket at 5 and false for the one at 8. A failed read answers false.
bool in_string_at(const PieceTree& text, std::uint64_t offset) {
    const std::uint64_t end = std::min(offset, text.len());
    const std::uint64_t from = end > kStringLookBack ? end - kStringLookBack : 0;
    const MaybeView view = text.read_range(from, end);
    if (!view) return false;
    std::string_view buf = view->as_chars();
    // Only the caret's own line matters. When no line break lies within kStringLookBack bytes, the
    // replay starts in the middle of the line, as if outside a string.
    const std::size_t lf = buf.rfind('\n');
    if (lf != std::string_view::npos) buf.remove_prefix(lf + 1);
    bool in_string = false;
    bool escape = false;
    for (const char c : buf) {
        if (!in_string) {
            in_string = c == '"';
        } else if (escape) {
            escape = false;
        } else if (c == '\\') {
            escape = true;
        } else if (c == '"') {
            in_string = false;
        }
    }
    return in_string;
}

std::optional<std::uint64_t> bracket_at_caret(const PieceTree& text, std::uint64_t caret) {
    // The scans compare single bytes, while a bracket in UTF-16 takes two.
    if (text.encoding().utf16()) return std::nullopt;
    const std::optional<unsigned char> at = byte_at(text, caret);
    // The bracket after the caret wins over the one before it: in ")(" with the caret at 1 the
    // answer is 1, the "(".
    if (at && is_bracket(*at) && !in_string_at(text, caret)) return caret;
    if (caret == 0) return std::nullopt;
    const std::optional<unsigned char> before = byte_at(text, caret - 1);
    if (before && is_bracket(*before) && !in_string_at(text, caret - 1)) return caret - 1;
    return std::nullopt;
}

// Does not test whether the bracket lies in a string, and both scans start as if it did not. The
// offsets passed in this file come from bracket_at_caret and enclosing_bracket, which have settled
// that.
std::optional<std::uint64_t> find_partner_bracket(const PieceTree& text, std::uint64_t offset, std::uint64_t limit,
                                                  const CancelFlag& cancel, const BracketWindows& windows) {
    const std::optional<unsigned char> c = byte_at(text, offset);
    if (!c || !is_bracket(*c)) return std::nullopt;
    if (is_opening(*c)) return partner_forward(text, offset, *c, limit, cancel, windows);
    return partner_backward(text, offset, *c, limit, cancel, windows);
}

// The nearest opening bracket before `offset` that is not closed before it; a bracket at `offset`
// itself is not looked at. In "{(a)b" from offset 4, the ")" raises the depth of its kind, the "("
// lowers it again and the "{" at 0 is the answer.
std::optional<std::uint64_t> enclosing_bracket(const PieceTree& text, std::uint64_t offset, std::uint64_t limit,
                                               const CancelFlag& cancel, const BracketWindows& windows) {
    if (text.encoding().utf16()) return std::nullopt;
    const std::uint64_t hi = std::min(offset, text.len());
    const std::uint64_t lo = offset > limit ? offset - limit : 0;
    // A start inside a string must begin in that state, or the string's opening quote would be
    // taken for a closing one and flip the state for the rest of the line.
    BackwardStrings strings{in_string_at(text, offset)};
    // One count for each kind, so that a stray ")" does not hide a "[" or "{" around the place.
    std::uint64_t depth[3] = {0, 0, 0};
    return scan_backward(text, lo, hi, cancel, windows,
                         [&](std::string_view buf, std::size_t i, std::uint64_t at) -> std::optional<std::uint64_t> {
                             if (!strings.outside(buf, i)) return std::nullopt;
                             const auto c = static_cast<unsigned char>(buf[i]);
                             if (is_closing(c)) {
                                 ++depth[kind_of(c)];
                             } else if (is_opening(c)) {
                                 std::uint64_t& d = depth[kind_of(c)];
                                 if (d == 0) return at;
                                 --d;
                             }
                             return std::nullopt;
                         });
}

TagSpan read_tag(const PieceTree& text, std::uint64_t offset) { return read_tag_named(text, offset, nullptr); }

// A caret counts as on a tag from just before its "<" to just after its ">". Self-closing tags are
// refused, as they have no partner.
TagSpan tag_at_caret(const PieceTree& text, std::uint64_t caret) {
    if (text.encoding().utf16()) return {};
    TagSpan tag;
    // Between two adjoining tags the one on the right wins: in "</a><b>" with the caret at 4, this
    // reads "<b>".
    if (byte_at(text, caret) == static_cast<unsigned char>('<')) {
        tag = read_tag(text, caret);
    } else {
        const std::uint64_t end = std::min(caret, text.len());
        const std::uint64_t from = end > kTagBytes ? end - kTagBytes : 0;
        const MaybeView view = text.read_range(from, end);
        if (!view) return {};
        const std::string_view buf = view->as_chars();
        // The nearest angle bracket before the caret decides: after a "<" the caret may be inside
        // a tag, after a ">" it can only touch the end of one.
        const std::size_t last = buf.find_last_of("<>");
        if (last == std::string_view::npos) return {};
        if (buf[last] == '<') {
            tag = read_tag(text, from + last);
        } else {
            if (from + last + 1 != caret) return {};
            const std::size_t lt = buf.rfind('<', last);
            if (lt == std::string_view::npos) return {};
            tag = read_tag(text, from + lt);
        }
    }
    // Needed although a "<" was found: a ">" at or after the caret is only known once the tag has
    // been read, and both ends of the range are allowed.
    if (tag.kind != TagSpan::kOpenOrClose || tag.tag_start > caret || caret > tag.tag_end) return {};
    return tag;
}

TagSpan find_partner_tag(const PieceTree& text, const TagSpan& tag, std::uint64_t limit, const CancelFlag& cancel,
                         const BracketWindows& windows) {
    if (tag.kind != TagSpan::kOpenOrClose || tag.name_end <= tag.name_start) return {};
    // A TagSpan holds offsets only, so the name is read again from the same text. Names are
    // compared byte for byte: "<Div>" and "</div>" do not pair.
    const std::optional<std::string> name = text.read_vec(tag.name_start, tag.name_end);
    if (!name || name->size() != tag.name_end - tag.name_start) return {};
    if (tag.closing) return partner_tag_backward(text, tag, *name, limit, cancel, windows);
    return partner_tag_forward(text, tag, *name, limit, cancel, windows);
}

BracketMatch find_bracket_pair(const PieceTree& text, std::uint64_t caret, std::uint64_t limit,
                               const CancelFlag& cancel, const BracketWindows& windows) {
    if (const std::optional<std::uint64_t> at = bracket_at_caret(text, caret)) {
        const std::optional<std::uint64_t> partner = find_partner_bracket(text, *at, limit, cancel, windows);
        // A bracket at the caret settles the matter: without a partner the answer is none, and no
        // tag is tried.
        if (!partner) return BracketMatch::none();
        // Always the lower offset first, whichever of the two the caret touches; the tags below
        // are put in the same order.
        return BracketMatch::brackets(std::min(*at, *partner), std::max(*at, *partner));
    }
    const TagSpan tag = tag_at_caret(text, caret);
    if (tag.is_none()) return BracketMatch::none();
    const TagSpan partner = find_partner_tag(text, tag, limit, cancel, windows);
    if (partner.is_none()) return BracketMatch::none();
    const TagSpan& open = tag.closing ? partner : tag;
    const TagSpan& close = tag.closing ? tag : partner;
    return BracketMatch::tags({open.name_start, open.name_end}, {close.name_start, close.name_end});
}

// Tries the bracket at the caret, then the tag there, then the pairs around it from the inside
// out, and takes the first that fold_from_pair accepts.
std::optional<Fold> fold_range_at(const PieceTree& text, std::uint64_t offset, const CancelFlag& cancel,
                                  const BracketWindows& windows) {
    // A pair at the caret that spans no whole line (a call's brackets inside a block) gives way
    // to the block around it.
    if (const std::optional<std::uint64_t> at = bracket_at_caret(text, offset)) {
        if (const auto partner = find_partner_bracket(text, *at, kNoBracketLimit, cancel, windows)) {
            if (auto fold = fold_from_pair(text, std::min(*at, *partner), std::max(*at, *partner))) return fold;
        }
    }
    const TagSpan tag = tag_at_caret(text, offset);
    if (!tag.is_none()) {
        const TagSpan partner = find_partner_tag(text, tag, kNoBracketLimit, cancel, windows);
        if (!partner.is_none()) {
            if (auto fold = fold_from_pair(text, std::min(tag.tag_start, partner.tag_start),
                                           std::max(tag.tag_start, partner.tag_start))) {
                return fold;
            }
        }
    }
    std::uint64_t from = offset;
    // Each round may search far in both directions, so the count bounds the work when many nested
    // pairs give no fold, as in a long run of brackets on one line.
    for (std::uint32_t tried = 0; tried < kMaxEnclosingFoldPairs; ++tried) {
        const std::optional<std::uint64_t> open = enclosing_bracket(text, from, kNoBracketLimit, cancel, windows);
        if (!open) return std::nullopt;
        const std::optional<std::uint64_t> close = find_partner_bracket(text, *open, kNoBracketLimit, cancel, windows);
        // An opening bracket without a partner ends the search; the pairs further out are not
        // tried.
        if (!close) return std::nullopt;
        if (const std::optional<Fold> fold = fold_from_pair(text, *open, *close)) return fold;
        // enclosing_bracket looks only before its offset, so starting from this opening bracket
        // finds the next pair outward and not the same one again.
        from = *open;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> match_bracket_target(const PieceTree& text, std::uint64_t caret, const CancelFlag& cancel,
                                                  const BracketWindows& windows) {
    if (const std::optional<std::uint64_t> at = bracket_at_caret(text, caret)) {
        // Returned even when it is none: neither a tag nor an enclosing bracket is tried in its
        // place.
        return find_partner_bracket(text, *at, kNoBracketLimit, cancel, windows);
    }
    const TagSpan tag = tag_at_caret(text, caret);
    if (!tag.is_none()) {
        const TagSpan partner = find_partner_tag(text, tag, kNoBracketLimit, cancel, windows);
        if (partner.is_none()) return std::nullopt;
        // One past the "<" lies inside the partner tag and touches no neighbour. From there
        // tag_at_caret finds this same tag, so running the command again leads back to the first
        // one.
        return partner.tag_start + 1;
    }
    // With nothing at the caret, the target is the opening bracket around it.
    return enclosing_bracket(text, caret, kNoBracketLimit, cancel, windows);
}

void match_bracket_job(const BracketJobContext& context, const BracketResultSender& send) {
    const std::optional<std::uint64_t> target = match_bracket_target(context.text, context.caret, context.cancel);
    // A cancelled search also returns none; without this test it would be reported as a bracket
    // that has no partner.
    if (context.cancel.is_set()) return;
    if (send) {
        // Sent without a target too, with the first field false. The caret, document and version
        // go along so that the receiver can tell which text the offset belongs to.
        send(BracketJobResult{target.has_value(), target.value_or(0), context.select, context.caret,
                              context.document_id, context.version});
    }
    // Comes after the send, so that the result is already on its way when the notifier's owner
    // wakes.
    notify(context.notifier);
}

void fold_job(const BracketJobContext& context, const FoldResultSender& send) {
    const std::optional<Fold> fold = fold_range_at(context.text, context.caret, context.cancel);
    if (context.cancel.is_set()) return;
    FoldJobResult result;
    // Without a fold the list stays empty, and the result is still sent.
    if (fold) result.folds.push_back(*fold);
    result.document_id = context.document_id;
    result.version = context.version;
    if (send) send(std::move(result));
    notify(context.notifier);
}

// The context and the sender move into the closure, so the worker owns what it uses and the caller
// need not keep either alive.
void spawn_match_bracket_job(BracketJobContext context, BracketResultSender send) {
    spawn_worker(thread_names::match_bracket,
                 [context = std::move(context), send = std::move(send)] { match_bracket_job(context, send); });
}

void spawn_fold_job(BracketJobContext context, FoldResultSender send) {
    spawn_worker(thread_names::fold, [context = std::move(context), send = std::move(send)] { fold_job(context, send); });
}

}  // namespace quorvel
