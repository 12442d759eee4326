/*
 * Walks JSON one container level at a time, either in a document through a windowed JsonCursor or
 * by index in text already in memory. list_json_children is the base of the document side:
 * locate_json_array looks through one batch of it, and json_fold_ranges repeats it level by level,
 * feeding the offsets found at one depth into the next. The state between two batches is the
 * ChildCursor, which a caller passes back until is_end(). The in-memory side, json_object_members
 * on top of json_value_end, answers malformed text with an empty optional instead of an error.
 */
#include "json/children.h"

#include <algorithm>

namespace quorvel {
namespace {

bool space(char c) { return is_json_space(static_cast<unsigned char>(c)); }

std::size_t skip_space(std::string_view text, std::size_t i) {
    while (i < text.size() && space(text[i])) ++i;
    return i;
}

// The position after the closing quote of the string whose opening quote is at text[i].
std::optional<std::size_t> string_end(std::string_view text, std::size_t i) {
    // The first step passes the opening quote, and a backslash takes the byte after it along, so
    // an escaped quote does not end the string. For "a\"b" starting at 0, the quote at index 3 is
    // passed over and the result is 6.
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::nullopt;
}

// An empty optional means the text ended where a value should start; it maps to Other, and the
// skip that follows in list_json_children reports the error.
ChildKind kind_of(std::optional<unsigned char> b) {
    if (!b) return ChildKind::Other;
    switch (*b) {
        case '"': return ChildKind::String;
        case '[': return ChildKind::Array;
        case '{': return ChildKind::Object;
        default: return ChildKind::Other;
    }
}

}  // namespace

// A Boundary cursor opens the container at `offset`; with Array or Object, `offset` is ignored and
// reading goes on at the cursor's own position. Passing a finished cursor back therefore lists
// from the first child again, so callers test is_end() before they repeat.
JsonResult<ChildBatch> list_json_children(const PieceTree& tree, std::uint64_t offset, const ChildCursor& from,
                                          std::size_t max, const CancelFlag& cancel, std::size_t window) {
    ChildBatch batch;
    // Set to the end state up front, so every exit other than the full batch below tells the
    // caller that nothing follows.
    batch.next = ChildCursor::fresh();
    bool object = from.container == ChildContainer::Object;
    std::uint64_t ordinal = from.ordinal;
    const bool fresh = from.container == ChildContainer::Boundary;
    JsonCursor cursor(tree, cancel, fresh ? offset : from.offset, window);
    if (fresh) {
        auto f = cursor.fill();
        if (!f) return json_fail(f.error());
        if (!*f || (cursor.byte() != '[' && cursor.byte() != '{')) return batch;
        object = cursor.byte() == '{';
        ordinal = 0;
        cursor.advance();
    }
    const ChildContainer kind = object ? ChildContainer::Object : ChildContainer::Array;
    for (;;) {
        if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
        auto p = cursor.peek();
        if (!p) return json_fail(p.error());
        if (!*p) break;
        if (**p == ',') {
            // After a comma a value must follow: a closing bracket there, or the end of a text
            // cut off after the comma, is the key's or the skip's error.
            cursor.advance();
            if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
        } else if (**p == ']' || **p == '}') {
            break;
        }
        // Checked after the comma and white space are consumed, so the resume offset is the first
        // byte of the next key or value. With [1,2,3] at offset 0 and max 2, the batch holds
        // ordinals 0 and 1 and resumes at offset 5 with ordinal 2. When the closing bracket
        // follows the last child that fits, the loop has already ended and no empty batch is
        // needed.
        if (batch.children.size() >= max) {
            batch.next = ChildCursor{cursor.offset(), ordinal, kind};
            return batch;
        }
        StructureChild child;
        if (object) {
            auto key = cursor.read_key();
            if (!key) return json_fail(key.error());
            if (auto c = cursor.expect_byte(':'); !c) return json_fail(c.error());
            child.name = std::move(*key);
        }
        // White space goes first so that `start` and `kind` describe the value's own first byte;
        // `end` is taken right after the skip and so excludes any space behind the value.
        if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
        auto first = cursor.peek();
        if (!first) return json_fail(first.error());
        child.start = cursor.offset();
        child.kind = kind_of(*first);
        auto skipped = cursor.skip_value_within(kNoLimit);
        if (!skipped) return json_fail(skipped.error());
        child.end = cursor.offset();
        child.ordinal = ordinal++;
        batch.children.push_back(std::move(child));
    }
    return batch;
}

std::optional<std::size_t> json_value_end(std::string_view text, std::size_t start) {
    if (start >= text.size()) return std::nullopt;
    const char c = text[start];
    if (c == '"') return string_end(text, start);
    if (c == '[' || c == '{') {
        std::uint64_t depth = 0;
        for (std::size_t i = start; i < text.size(); ++i) {
            const char b = text[i];
            if (b == '"') {
                auto e = string_end(text, i);
                if (!e) return std::nullopt;
                // Resumes on the closing quote, because the loop's own step then moves past it.
                // Brackets inside strings are thus not counted.
                i = *e - 1;
            } else if (b == '[' || b == '{') {
                ++depth;
            } else if (b == ']' || b == '}') {
                // The scan begins on an opening bracket, so depth is at least 1 at the first
                // closing one and cannot wrap below zero.
                if (--depth == 0) return i + 1;
            }
        }
        return std::nullopt;
    }
    std::size_t i = start;
    while (i < text.size() && !space(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}') ++i;
    // A delimiter where the value should be is no value, which makes json_object_members refuse
    // {"a":,}. A scalar that runs to the end of the text is accepted and ends at text.size().
    if (i == start) return std::nullopt;
    return i;
}

// All or nothing: one malformed member discards those read before it. Repeated keys are kept in
// text order, and {} gives an empty list, which differs from none. For {"a": 12} the single member
// has value_start 6 and value_end 8.
std::optional<std::vector<JsonMember>> json_object_members(std::string_view text) {
    std::size_t i = skip_space(text, 0);
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    i = skip_space(text, i + 1);
    std::vector<JsonMember> members;
    if (i < text.size() && text[i] == '}') return members;
    for (;;) {
        if (i >= text.size() || text[i] != '"') return std::nullopt;
        auto key_end = string_end(text, i);
        if (!key_end) return std::nullopt;
        JsonMember m;
        m.key = decode_json_string(text.substr(i, *key_end - i));
        i = skip_space(text, *key_end);
        if (i >= text.size() || text[i] != ':') return std::nullopt;
        i = skip_space(text, i + 1);
        auto end = json_value_end(text, i);
        if (!end) return std::nullopt;
        m.value_start = i;
        m.value_end = *end;
        members.push_back(std::move(m));
        i = skip_space(text, *end);
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '}') return members;
        if (text[i] != ',') return std::nullopt;
        i = skip_space(text, i + 1);
    }
}

JsonResult<LocatedArray> locate_json_array(const PieceTree& tree, const CancelFlag& cancel, std::size_t window) {
    auto start = json_document_start(tree, cancel);
    if (!start) return json_fail(start.error());
    JsonCursor cursor(tree, cancel, *start, window);
    auto f = cursor.fill();
    if (!f) return json_fail(f.error());
    if (*f && cursor.byte() == '[') return LocatedArray{*start, "$"};
    if (!*f || cursor.byte() != '{') return json_fail(JsonErrorKind::Invalid, "the file is not a JSON array or object");
    // One batch is the whole search, and its resume cursor is not followed. The batch is read
    // completely before its children are looked at, so a syntax error among those members is
    // returned even if an array precedes it.
    auto batch = list_json_children(tree, *start, ChildCursor::fresh(), 1000, cancel, window);
    if (!batch) return json_fail(batch.error());
    for (const StructureChild& c : batch->children) {
        if (c.kind == ChildKind::Array) return LocatedArray{c.start, "$." + c.name.value_or("")};
    }
    return json_fail(JsonErrorKind::NotFound, "no array in the file's top-level object");
}

JsonResult<JsonFolds> json_fold_ranges(const PieceTree& tree, std::uint32_t depth, const CancelFlag& cancel,
                                       std::size_t window) {
    JsonFolds result;
    if (depth == 0) return result;
    auto start = json_document_start(tree, cancel);
    if (!start) return json_fail(start.error());
    // Level 0 is the document's value itself. For {"a":[{},1]}, depth 1 yields the array and depth
    // 2 the empty object in it. A level without containers leaves nothing to list in the next one.
    std::vector<std::uint64_t> level{*start};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::uint32_t d = 1; d <= depth; ++d) {
        ranges.clear();
        bool full = false;
        for (std::uint64_t container : level) {
            ChildCursor from = ChildCursor::fresh();
            do {
                auto batch = list_json_children(tree, container, from, 10'000, cancel, window);
                if (!batch) return json_fail(batch.error());
                for (const StructureChild& c : batch->children) {
                    if (c.kind != ChildKind::Object && c.kind != ChildKind::Array) continue;
                    // Tested before adding, so exactly kJsonFoldCap containers do not count as
                    // truncated; one more does.
                    if (ranges.size() >= kJsonFoldCap) {
                        full = true;
                        break;
                    }
                    ranges.emplace_back(c.start, c.end);
                }
                from = batch->next;
            } while (!full && !from.is_end());
            if (full) break;
        }
        // Not reset by later depths: once a level is cut, the levels below it start from an
        // incomplete list.
        if (full) result.truncated = true;
        level.clear();
        for (const auto& r : ranges) level.push_back(r.first);
    }
    result.folds = json_folds_from_ranges(tree, ranges);
    return result;
}

std::vector<Fold> json_folds_from_ranges(const PieceTree& tree,
                                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    std::vector<Fold> folds;
    for (const auto& [start, end] : ranges) {
        // Range ends are exclusive, so the closing bracket sits at end - 1. Skipping empty ranges
        // first also keeps that subtraction from wrapping at 0.
        if (end <= start) continue;
        if (auto f = fold_from_pair(tree, start, end - 1)) folds.push_back(*f);
    }
    return folds;
}

}  // namespace quorvel
