/*
 * Turns JSON path text such as $.a[3] into steps and back, and links such paths with byte offsets
 * in a PieceTree snapshot without building a document tree. Going from path to place, each step
 * scans one container from its start and skips the values that do not match. Going from place to
 * path, a token walk keeps a stack of open containers and stops at the target. The same walk can
 * record its stack and offset at intervals, so that a later lookup may resume from such a
 * checkpoint instead of the content start. The checkpoint, the target and the tree must therefore
 * belong to the same snapshot.
 */
#include "json/path.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/unicode.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Decides whether a key can stand after a dot in path text; other keys go into brackets and
// quotes. An empty key needs the brackets because nothing would follow the dot. A key containing
// U+FFFD is refused as well.
bool is_dot_key(std::string_view key) {
    if (key.empty()) return false;
    std::size_t i = 0;
    while (i < key.size()) {
        const char32_t c = utf8::next(key, i);
        if (c == '-' || c == '_') continue;
        if (c == utf8::kReplacement || !is_name_char(c)) return false;
    }
    return true;
}

// Reads a decimal index with one optional leading plus sign; a lone "+", a blank text, a minus
// sign or a value beyond 64 bits gives none.
std::optional<std::uint64_t> parse_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, since the wrapped result could look valid. With v
        // = 1844674407370955161 the digit 5 still passes and gives the largest 64-bit value, while
        // the digit 6 lowers the bound to 1844674407370955160 and is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// The walk shared by checkpoints and the path at an offset: one token at a time over an
// explicit stack of frames.
class PathWalk {
public:
    // Resumes with a copy of the checkpoint's stack, which must describe exactly the containers
    // open at from.offset; otherwise later closing brackets pop the wrong frames.
    PathWalk(const PieceTree& tree, const CancelFlag& cancel, const JsonCheckpoint& from, std::size_t window)
        : cursor_(tree, cancel, from.offset, window), stack_(from.stack) {}

    // Consumes white space; the offset of the next token, or none at the end of the text.
    JsonResult<std::optional<std::uint64_t>> next_token() {
        if (auto s = cursor_.skip_ws(); !s) return json_fail(s.error());
        // The cursor's byte may be read only after fill() answered true, so byte(), at_key() and
        // step() rely on an offset having been returned here.
        auto f = cursor_.fill();
        if (!f) return json_fail(f.error());
        if (!*f) return std::optional<std::uint64_t>{};
        return std::optional<std::uint64_t>{cursor_.offset()};
    }
    unsigned char byte() const { return cursor_.byte(); }
    // Whether the token at the position is the next key of the innermost object.
    bool at_key() const {
        return !stack_.empty() && stack_.back().is_object && stack_.back().expecting_key && cursor_.byte() == '"';
    }

    // Handles the token at the position; a value is skipped up to `limit`. Answers false when a
    // value's skip stopped at the limit.
    JsonResult<bool> step(std::uint64_t limit) {
        // Kept before anything is consumed, because frames record where a key, element or
        // container begins.
        const std::uint64_t n = cursor_.offset();
        unsigned char b = cursor_.byte();
        // The walk stands where an array element should begin. A comma here means an empty slot,
        // which still counts: in [1,,2] the 2 gets index 2.
        if (!stack_.empty() && !stack_.back().is_object && stack_.back().between_elements) {
            JsonContainerFrame& top = stack_.back();
            if (b == ',') {
                cursor_.advance();
                ++top.index;
                return true;
            }
            // A closing bracket starts no element, so the frame keeps its earlier offset. Any
            // other byte begins the element, and its offset is recorded before the switch consumes
            // it.
            if (b != ']' && b != '}') {
                top.offset = n;
                top.between_elements = false;
            }
        }
        // A string is a key only while the object expects one; otherwise it falls through to the
        // default case as a value. The key stays in the frame after its value and the following
        // comma, so places up to the next key still belong to this member.
        if (b == '"' && !stack_.empty() && stack_.back().is_object && stack_.back().expecting_key) {
            auto key = cursor_.read_key();
            if (!key) return json_fail(key.error());
            stack_.back().key = std::move(*key);
            stack_.back().offset = n;
            return true;
        }
        switch (b) {
            case ':':
                cursor_.advance();
                // From here a string is this member's value, until a comma makes the object expect
                // a key again.
                if (!stack_.empty()) stack_.back().expecting_key = false;
                return true;
            case ',':
                cursor_.advance();
                if (!stack_.empty()) {
                    JsonContainerFrame& top = stack_.back();
                    if (top.is_object) {
                        top.expecting_key = true;
                    } else {
                        ++top.index;
                        top.between_elements = true;
                    }
                }
                return true;
            case '[':
            case '{': {
                // Containers are entered rather than skipped, so places inside them can be
                // resolved and checkpoints can lie within them. Until a first key or element is
                // met, the frame's offset is that of its own bracket.
                cursor_.advance();
                JsonContainerFrame f;
                f.offset = n;
                f.is_object = b == '{';
                f.expecting_key = f.is_object;
                f.between_elements = !f.is_object;
                stack_.push_back(std::move(f));
                return true;
            }
            // Either closing bracket pops the innermost frame whatever its kind, and a surplus one
            // at top level is consumed without effect.
            case ']':
            case '}':
                cursor_.advance();
                if (!stack_.empty()) stack_.pop_back();
                return true;
            default: {
                // Scalars are skipped whole, so false comes from a string that runs past the
                // limit. The cursor then stands inside that string, and no further token may be
                // read from this walk.
                auto skipped = cursor_.skip_value_within(limit);
                if (!skipped) return json_fail(skipped.error());
                return *skipped;
            }
        }
    }

    const std::vector<JsonContainerFrame>& stack() const { return stack_; }

private:
    JsonCursor cursor_;
    // The containers open at the cursor's position, outermost first. It changes in step() together
    // with the cursor, so the pair can be saved as a checkpoint between two steps.
    std::vector<JsonContainerFrame> stack_;
};

// Whether every byte in [from, to) is a space or a tab: the place lies in the indentation of the
// line that goes on at `to`. Read backwards in slices, so that a long run costs no more memory
// than one slice; a failed read answers no.
bool only_blanks_between(const PieceTree& tree, std::uint64_t from, std::uint64_t to) {
    constexpr std::uint64_t kSlice = 65536;
    while (to > from) {
        // The slice nearest `to` comes first and the last one may be shorter: from 10 to 70000 it
        // reads 4464 to 70000, then 10 to 4464. An empty range reads nothing and answers yes.
        const std::uint64_t start = to - std::min(to - from, kSlice);
        const std::optional<std::string> bytes = tree.read_vec(start, to);
        if (!bytes) return false;
        if (bytes->find_first_not_of(" \t") != std::string::npos) return false;
        to = start;
    }
    return true;
}

}  // namespace

// No steps give "$", the whole document; a key a, index 3 and an empty key give $.a[3][""].
std::string json_path_text(const std::vector<JsonPathStep>& steps) {
    std::string out = "$";
    for (const JsonPathStep& s : steps) {
        if (!s.is_key()) {
            out += fmt::format("[{}]", s.index);
        } else if (is_dot_key(s.key)) {
            out += '.';
            out += s.key;
        } else {
            out += "[\"";
            for (char c : s.key) {
                if (c == '"') out += '\\';
                out += c;
            }
            out += "\"]";
        }
    }
    return out;
}

// The leading $ and the first dot are optional, so a.b[0] and $.a.b[0] give the same steps, and a
// blank text or a lone $ gives none. Unquoted keys may hold more than is_dot_key allows: "$.a b"
// names the key "a b".
JsonResult<JsonPath> JsonPath::parse(std::string_view text) {
    std::string_view s = utf8::trim_white_space(text);
    if (!s.empty() && s.front() == '$') s.remove_prefix(1);
    JsonPath path;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '.') {
            ++i;
            // A trailing dot is accepted, so "$.a." means $.a; the next line likewise lets
            // "$.a.[0]" mean $.a[0].
            if (i == s.size()) break;
            if (s[i] == '[') continue;
        }
        if (s[i] == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) {
                return json_fail(JsonErrorKind::Invalid, fmt::format("missing ] after {}", s.substr(0, i)));
            }
            const std::string_view inner = utf8::trim_white_space(s.substr(i + 1, close - i - 1));
            // Quotes make a key even of digits: ["0"] is a key, [0] an index. The size test keeps
            // a lone quote mark from serving as both opening and closing quote.
            if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front()) {
                path.steps.push_back(JsonPathStep::of_key(std::string(inner.substr(1, inner.size() - 2))));
            } else if (auto index = parse_index(inner)) {
                path.steps.push_back(JsonPathStep::of_index(*index));
            } else {
                return json_fail(JsonErrorKind::Invalid, fmt::format("not an index: [{}]", inner));
            }
            i = close + 1;
            continue;
        }
        const std::size_t end = std::min(s.find_first_of(".[", i), s.size());
        // Reached when a dot follows a dot, as in "$..a"; an empty key has to be written [""].
        if (end == i) return json_fail(JsonErrorKind::Invalid, "empty key");
        path.steps.push_back(JsonPathStep::of_key(std::string(s.substr(i, end - i))));
        i = end;
    }
    return path;
}

// Narrows `current` from the top-level value to the wanted one, a level per step, then skips that
// value to learn its end. In {"a":[10,20]} the path $.a[1] moves it from 0 to 5 to 9, and the
// range is 9 up to but not including 11. With no steps the range is the top-level value.
JsonResult<JsonValueRange> find_json_path(const PieceTree& tree, const std::vector<JsonPathStep>& steps,
                                          const CancelFlag& cancel, std::size_t window) {
    auto top = json_document_start(tree, cancel);
    if (!top) return json_fail(top.error());
    std::uint64_t current = *top;
    for (std::size_t l = 0; l < steps.size(); ++l) {
        const JsonPathStep& step = steps[l];
        JsonCursor cursor(tree, cancel, current, window);
        // No white space needs skipping, as `current` is the first byte of a value, if the text
        // has one there.
        auto f = cursor.fill();
        if (!f) return json_fail(f.error());
        const unsigned char open = step.is_key() ? '{' : '[';
        if (!*f || cursor.byte() != open) {
            // The message names the container that failed, without the current step: for $.a.b
            // where a is 5 it says "$.a is not an object".
            const std::vector<JsonPathStep> before(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(l));
            const std::string where = json_path_text(before);
            return json_fail(JsonErrorKind::Invalid, step.is_key() ? fmt::format("{} is not an object", where)
                                                                   : fmt::format("{} is not an array", where));
        }
        cursor.advance();
        const auto not_found = [&] {
            const std::vector<JsonPathStep> upto(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(l + 1));
            return json_fail(JsonErrorKind::NotFound, fmt::format("{} not found", json_path_text(upto)));
        };
        std::uint64_t count = 0;
        for (;;) {
            if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
            auto p = cursor.peek();
            if (!p) return json_fail(p.error());
            // The end of the text counts like a closing bracket, so a document cut short gives
            // "not found" here.
            if (!*p || **p == ']' || **p == '}') return not_found();
            if (**p == ',') {
                cursor.advance();
                continue;
            }
            bool match = false;
            if (step.is_key()) {
                auto key = cursor.read_key();
                if (!key) return json_fail(key.error());
                if (auto c = cursor.expect_byte(':'); !c) return json_fail(c.error());
                match = *key == step.key;
            } else {
                match = count == step.index;
            }
            // Moves past the white space after a colon, so that a match records the value's own
            // first byte.
            if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
            if (match) {
                current = cursor.offset();
                break;
            }
            auto skipped = cursor.skip_value_within(kNoLimit);
            if (!skipped) return json_fail(skipped.error());
            ++count;
        }
    }
    JsonCursor cursor(tree, cancel, current, window);
    auto skipped = cursor.skip_value_within(kNoLimit);
    if (!skipped) return json_fail(skipped.error());
    return JsonValueRange{current, cursor.offset()};
}

// Replays tokens from the checkpoint up to `target` and reads the path off the open frames. In
// {"a":[10,20]} offset 10 gives $.a[1], with offset 1 for the key and 9 for the element. The
// checkpoint should lie at or before the target: with a later one the walk stops at once and
// answers from the saved stack.
JsonResult<std::vector<std::pair<JsonPathStep, std::uint64_t>>> json_path_at_offset(
    const PieceTree& tree, const JsonCheckpoint& from, std::uint64_t target, const CancelFlag& cancel,
    std::size_t window) {
    PathWalk walk(tree, cancel, from, window);
    for (;;) {
        auto token = walk.next_token();
        if (!token) return json_fail(token.error());
        if (!*token) break;
        if (**token > target) {
            // The caret in the indentation before a member's key (at the start of the key's
            // line, where Go to line puts it) is on that member, not on the one the line before
            // ended with; a place before that line's break still belongs to the previous member.
            if (walk.at_key() && only_blanks_between(tree, target, **token)) {
                // Reads the coming key into the innermost frame in place of the previous member's.
                // With "b" indented by two spaces on the line after {"a":1, a target on those
                // spaces gives $.b, and one on the line break gives $.a.
                if (auto stepped = walk.step(**token); !stepped) return json_fail(stepped.error());
            }
            break;
        }
        // Stops before the closing bracket pops its frame: in {"a":[10,20]} the ] at 11 still
        // gives $.a[1], where stepping over it would leave $.a.
        if (**token == target && (walk.byte() == ']' || walk.byte() == '}')) break;
        auto stepped = walk.step(target);
        if (!stepped) return json_fail(stepped.error());
        if (!*stepped) break;
    }
    std::vector<std::pair<JsonPathStep, std::uint64_t>> path;
    for (const JsonContainerFrame& f : walk.stack()) {
        if (!f.is_object) {
            path.emplace_back(JsonPathStep::of_index(f.index), f.offset);
        } else if (f.key) {
            path.emplace_back(JsonPathStep::of_key(*f.key), f.offset);
        }
    }
    return path;
}

JsonResult<std::vector<JsonPathStep>> json_path_from_start(const PieceTree& tree, std::uint64_t target,
                                                           const CancelFlag& cancel, std::size_t window) {
    JsonCheckpoint start;
    // A walk with an empty stack has to begin at the content start, and the minimum keeps that
    // inside a text shorter than it.
    start.offset = std::min(tree.encoding().content_start, tree.len());
    auto path = json_path_at_offset(tree, start, target, cancel, window);
    if (!path) return json_fail(path.error());
    std::vector<JsonPathStep> steps;
    steps.reserve(path->size());
    for (auto& [step, offset] : *path) steps.push_back(std::move(step));
    return steps;
}

// Lists resume points in strictly rising order, beginning with the content start, so the list is
// never empty on success. Cancelling gives an error and no list; other failures end the walk and
// keep the checkpoints gathered before the broken place.
JsonResult<std::vector<JsonCheckpoint>> build_json_checkpoints(const PieceTree& tree, std::uint64_t interval,
                                                               const CancelFlag& cancel, const ProgressPair* progress,
                                                               std::size_t window) {
    JsonCheckpoint first;
    first.offset = std::min(tree.encoding().content_start, tree.len());
    std::vector<JsonCheckpoint> list{first};
    if (progress) progress->total.store(tree.len());
    // An interval of 0 could record the content start twice.
    interval = std::max<std::uint64_t>(interval, 1);
    PathWalk walk(tree, cancel, first, window);
    std::uint64_t threshold = first.offset + interval;
    for (;;) {
        auto token = walk.next_token();
        if (!token) {
            if (token.error().is_cancelled()) return json_fail(token.error());
            break;
        }
        if (!*token) break;
        const std::uint64_t n = **token;
        if (n >= threshold) {
            // Saved before the token is stepped, so a resumed walk meets this same token with the
            // stack it had here. Checkpoints fall on token starts, so a long string can stretch
            // the gap well beyond the interval.
            list.push_back(JsonCheckpoint{walk.stack(), n});
            if (progress) progress->done.store(n);
            // Counted from the token, not from the old threshold: from 0 with interval 100 and
            // tokens at 98, 105, 190 and 206, checkpoints fall at 0, 105 and 206.
            threshold = n + interval;
        }
        // Without a limit no skip stops early, so only the error needs a look, not the answer.
        auto stepped = walk.step(kNoLimit);
        if (!stepped) {
            if (stepped.error().is_cancelled()) return json_fail(stepped.error());
            break;
        }
    }
    return list;
}

}  // namespace quorvel
