/*
 * Scans JSON text, either the items of one top-level array or one value per line, and gathers
 * statistics for the key paths in its objects. scan_json_fields looks at the first character of
 * the document to choose between the two; both ways end in add_record_fields, which hands a record
 * to collect_object_fields. That method and collect_field_paths call each other to go down into
 * nested values. Counts go into one FieldTable, whose index maps a path to its place in fields,
 * and result_of moves them out at the end.
 */
#include "json_fields/stats.h"

#include <cmath>

#include "json/children.h"
#include "json/convert.h"
#include "json/cursor.h"
#include "lines.h"
#include "log/timestamp.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {
namespace {

bool item_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view s, std::size_t i) {
    while (i < s.size() && item_space(s[i])) ++i;
    return i;
}

// The position after the string whose quote is at s[i], or none.
std::optional<std::size_t> string_end(std::string_view s, std::size_t i) {
    // A backslash takes the next character with it, so the inner quote of "a\"b" does not end the
    // string. A backslash as the last byte runs past the end and gives none.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return std::nullopt;
}

// The raw text of the array's top-level items, as views that stay valid only as long as the bytes
// behind v. [1, "a,b", {"c":[2]}] gives 1, "a,b" and {"c":[2]}. Text that does not start with '['
// gives nothing, and an item without an end stops the list at the items before it.
std::vector<std::string_view> array_items(std::string_view v) {
    std::vector<std::string_view> items;
    std::size_t i = skip_space(v, 0);
    if (i >= v.size() || v[i] != '[') return items;
    i = skip_space(v, i + 1);
    while (i < v.size()) {
        const char c = v[i];
        std::size_t end = i;
        if (c == ']') break;
        if (c == '"') {
            auto e = string_end(v, i);
            if (!e) break;
            end = *e;
        } else if (c == '[' || c == '{') {
            // Both kinds of bracket share one depth, so pairs are counted but not matched by kind.
            // Strings are skipped whole, as a bracket inside one must not count.
            std::uint64_t depth = 0;
            bool closed = false;
            for (std::size_t k = i; k < v.size(); ++k) {
                if (v[k] == '"') {
                    auto e = string_end(v, k);
                    if (!e) break;
                    k = *e - 1;
                } else if (v[k] == '[' || v[k] == '{') {
                    ++depth;
                } else if (v[k] == ']' || v[k] == '}') {
                    if (--depth == 0) {
                        end = k + 1;
                        closed = true;
                        break;
                    }
                }
            }
            if (!closed) break;
        } else {
            while (end < v.size() && !item_space(v[end]) && v[end] != ',' && v[end] != ']' && v[end] != '}') ++end;
            // An empty run, as at the second comma of [1,,2], would leave i where it is and loop
            // forever.
            if (end == i) break;
        }
        items.push_back(v.substr(i, end - i));
        i = skip_space(v, end);
        if (i < v.size() && v[i] == ',') i = skip_space(v, i + 1);
    }
    return items;
}

std::string lossy(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The sink that turns the compact array items of for_each_array_item into records.
class FieldLineSink {
public:
    FieldLineSink(FieldTable& table, const CancelFlag& cancel) : table_(table), cancel_(cancel) {}

    // A call may end in the middle of an item, so the unfinished part waits in pending_ until a
    // later call brings its line feed: {"a": and then 1} with a line feed give one record. The
    // cancel flag is looked at once per call.
    IoStatus write(std::string_view bytes) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t lf = bytes.find('\n', from);
            if (lf == std::string_view::npos) break;
            pending_.append(bytes.substr(from, lf - from));
            add_record_fields(table_, pending_);
            pending_.clear();
            from = lf + 1;
        }
        pending_.append(bytes.substr(from));
        if (cancel_.is_set()) return io_fail(IoError::other("cancelled"));
        return {};
    }
    // Needed after the last write: an item with no line feed behind it is still in pending_.
    void finish() {
        if (!pending_.empty()) add_record_fields(table_, pending_);
        pending_.clear();
    }

private:
    FieldTable& table_;
    const CancelFlag& cancel_;
    std::string pending_;
};

// A NaN never replaces a bound, and a bound taken from a NaN gives way to the next number.
void update_bound(std::optional<double>& bound, double n, bool lower) {
    if (!bound) {
        bound = n;
        return;
    }
    if (std::isnan(n)) return;
    if (std::isnan(*bound) || (lower ? n < *bound : n > *bound)) bound = n;
}

JsonFieldsResult result_of(FieldTable& table) {
    return {std::move(table.fields), table.records, table.not_objects, table.capped};
}

}  // namespace

// Looks at the first character only, so value must start without blanks.
JsonType json_type_of(std::string_view value) {
    if (value.empty()) return JsonType::Number;
    switch (value.front()) {
        case '{': return JsonType::Object;
        case '[': return JsonType::Array;
        case '"': return JsonType::String;
        case 't': case 'f': return JsonType::Boolean;
        case 'n': return JsonType::Null;
        default: return JsonType::Number;
    }
}

void add_record_fields(FieldTable& table, std::string_view line) {
    std::size_t a = 0, b = line.size();
    while (a < b && item_space(line[a])) ++a;
    while (b > a && item_space(line[b - 1])) --b;
    const std::string_view text = line.substr(a, b - a);
    // A blank line counts neither as a record nor as a non-object.
    if (text.empty()) return;
    if (text.front() == '{' && json_object_members(text)) {
        ++table.records;
        collect_object_fields(table, text, "", 0);
        return;
    }
    ++table.not_objects;
}

void collect_object_fields(FieldTable& table, std::string_view object, const std::string& prefix, int level) {
    const auto members = json_object_members(object);
    if (!members) return;
    for (const JsonMember& m : *members) {
        collect_field_paths(table, prefix + m.key, object.substr(m.value_start, m.value_end - m.value_start), level);
    }
}

// Counts one value under its path and goes into objects and arrays while level is at most 1. In
// {"items":[{"id":7}]}, items has level 0, items[] level 1 and items[].id level 2, which is
// recorded but not entered.
void collect_field_paths(FieldTable& table, const std::string& path, std::string_view value, int level) {
    const JsonType type = json_type_of(value);
    auto it = table.index.find(path);
    if (it == table.index.end()) {
        // At the limit a new path is dropped with all that is nested in it, while paths already
        // known keep counting.
        if (table.fields.size() >= kMaxFields) {
            table.capped = true;
            return;
        }
        it = table.index.emplace(path, table.fields.size()).first;
        table.fields.emplace_back();
        table.fields.back().path = path;
    }
    // f refers into table.fields, which the recursive calls further down can grow and so move; it
    // must not be used after them.
    FieldStats& f = table.fields[it->second];
    ++f.count;
    ++f.type_counts[static_cast<std::size_t>(type)];
    if (type == JsonType::String || type == JsonType::Number || type == JsonType::Boolean) {
        // The cut text stands for the value in examples and distinct, so two strings with the same
        // first 60 characters count as one, and so do the number 1 and the string "1".
        const std::string text =
            take_chars(type == JsonType::String ? decode_json_string(value) : lossy(value), kValueTextChars);
        if (type == JsonType::Number) {
            if (auto n = parse_float_text(text)) {
                ++f.numeric_count;
                f.sum.add(*n);
                update_bound(f.min, *n, true);
                update_bound(f.max, *n, false);
            }
        }
        if (f.examples.size() < kMaxExamples &&
            std::find(f.examples.begin(), f.examples.end(), text) == f.examples.end()) {
            f.examples.push_back(text);
        }
        // distinct is complete up to 64 texts; the next new one only sets distinct_capped, so the
        // size is then a lower limit.
        if (!f.distinct.contains(text)) {
            if (f.distinct.size() < kMaxDistinct) f.distinct.insert(text);
            else f.distinct_capped = true;
        }
    }
    if (level > 1) return;
    if (type == JsonType::Object) {
        collect_object_fields(table, value, path + ".", level + 1);
    } else if (type == JsonType::Array) {
        const std::string item_path = path + "[]";
        for (std::string_view item : array_items(value)) collect_field_paths(table, item_path, item, level + 1);
    }
}

JsonResult<JsonFieldsResult> scan_json_fields(const PieceTree& text, const CancelFlag& cancel,
                                              const ProgressPair* progress) {
    if (text.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON must be UTF-8");
    if (progress) progress->total.store(text.len());
    auto start = json_document_start(text, cancel);
    if (!start) return json_fail(start.error());
    auto first = text.read_range(*start, *start + 1);
    if (!first || first->size() != 1) return json_fail(JsonError::read_failed());
    FieldTable table;
    if (first->as_chars()[0] == '[') {
        FieldLineSink sink(table, cancel);
        auto r = for_each_array_item(text, *start, cancel, [&](std::string_view b) { return sink.write(b); }, progress);
        if (!r) {
            // The sink can only report an I/O error, so its own stop is recognised by the message
            // it gives in write.
            if (r.error().is_cancelled() || r.error().message == "cancelled") return json_fail(JsonError::cancelled());
            return json_fail(r.error());
        }
        sink.finish();
        return result_of(table);
    }
    LineReader reader(text, std::min(text.encoding().content_start, text.len()));
    std::uint64_t lines = 0;
    for (;;) {
        if (++lines % 4096 == 0) {
            if (cancel.is_set()) return json_fail(JsonError::cancelled());
            if (progress) progress->done.store(reader.consumed());
        }
        auto line = reader.next_line();
        if (!line) return json_fail(JsonErrorKind::ReadFailed, line.error().message);
        if (!*line) break;
        add_record_fields(table, (*line)->bytes);
    }
    if (progress) progress->done.store(text.len());
    return result_of(table);
}

}  // namespace quorvel
