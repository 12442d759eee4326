/*
 * Turns one JSON document into sorted "path = value" lines in a temporary file, and compares two
 * such files into change lines. A Flattener first passes over the whole value to learn its end and
 * depth, then works through a stack of items: a leaf or an empty container writes its line, while
 * other containers normally push their children in reverse so that the first child is popped next.
 * Output goes through a ByteWriter over the temporary file, and the first failure ends the run and
 * removes that file. The comparison feeds each reported change to a JsonChangeWriter, whose line
 * count decides between Same and Different.
 */
#include "json_diff/flatten.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "codec.h"
#include "decompress/unpacked.h"
#include "file.h"
#include "file/file_writer.h"
#include "json/children.h"
#include "json/cursor.h"

namespace quorvel {
namespace {

constexpr std::size_t kFlattenBatch = 10'000;
constexpr std::size_t kWriteBuffer = 8'388'608;
// Leaves longer than this are streamed through a cursor instead of read at once.
constexpr std::uint64_t kLeafReadLimit = 1'048'576;

// The bytes dropped outside strings. Form feed is accepted on top of the four white space
// characters of the JSON grammar.
bool flat_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// One step of a path, sharing its parent's steps.
struct PathNode {
    // Null for a first step below the root. Releasing the last item of a branch can release its
    // whole chain of parents, one nested destructor call per step, which kFlattenDepthLimit keeps
    // short.
    std::shared_ptr<const PathNode> parent;
    JsonPathStep step;
};
using SharedPath = std::shared_ptr<const PathNode>;

// The chain runs from the deepest step up to the root, so the steps are collected backwards and
// then reversed. A null path, the root value, gives no steps.
std::vector<JsonPathStep> steps_of(const SharedPath& path) {
    std::vector<JsonPathStep> steps;
    for (const PathNode* n = path.get(); n; n = n->parent.get()) steps.push_back(n->step);
    std::reverse(steps.begin(), steps.end());
    return steps;
}

SharedPath child_path(const SharedPath& parent, JsonPathStep step) {
    return std::make_shared<const PathNode>(PathNode{parent, std::move(step)});
}

struct WorkItem {
    SharedPath path;
    // Byte offsets of the value in the document, end excluded. The range may carry white space
    // around the value, which leaf() trims.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    ChildKind kind = ChildKind::Other;
    std::optional<ChildCursor> resume;  // an array whose listing goes on from here
};

// Only the first byte counts: numbers, true, false and null all become Other, which run() handles
// as a leaf just like a string.
ChildKind kind_of_byte(unsigned char b) {
    switch (b) {
        case '"': return ChildKind::String;
        case '[': return ChildKind::Array;
        case '{': return ChildKind::Object;
        default: return ChildKind::Other;
    }
}

JsonError io_error(const IoError& e) { return JsonError::write_failed(e); }

// Keeps references to the text, the cancel flag and the writer, so all three must outlive it. An
// error return leaves the lines written so far in the output, and cleaning up is left to the
// caller.
class Flattener {
public:
    Flattener(const PieceTree& text, const CancelFlag& cancel, const ProgressPair* progress, const ByteWriter& out)
        : text_(text), cancel_(cancel), progress_(progress), out_(out) {}

    JsonResult<void> run() {
        if (progress_) progress_->total.store(text_.len());
        auto start = json_document_start(text_, cancel_);
        if (!start) return json_fail(start.error());
        JsonCursor cursor(text_, cancel_, *start);
        auto first = cursor.peek();
        if (!first) return json_fail(first.error());
        // The first byte is dereferenced again when the root item is pushed, so an absent one has
        // to end the run here.
        if (!*first) return json_fail(JsonError::read_failed());
        // Only white space may follow the top-level value: a second record would otherwise be
        // left out of the comparison.
        auto skipped = cursor.skip_value_within(kNoLimit);
        if (!skipped) return json_fail(skipped.error());
        const std::uint64_t end = cursor.offset();
        // Tested before any line is written and before any listing starts, since each level of
        // nesting means reading its text once more. A depth of exactly 1000 still passes.
        if (cursor.deepest_skipped() > kFlattenDepthLimit) {
            return json_fail(JsonErrorKind::Invalid,
                             fmt::format("the JSON is nested deeper than {} levels", kFlattenDepthLimit));
        }
        if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
        auto after = cursor.peek();
        if (!after) return json_fail(after.error());
        if (*after) return json_fail(JsonErrorKind::Syntax, "more text after the JSON value");

        stack_.push_back({nullptr, *start, end, kind_of_byte(**first), std::nullopt});
        while (!stack_.empty()) {
            WorkItem item = std::move(stack_.back());
            stack_.pop_back();
            if (cancel_.is_set()) return json_fail(JsonError::cancelled());
            // Members are visited in key order, not document order, so this position can move
            // backwards during a run.
            if (progress_) progress_->done.store(item.start);
            JsonResult<void> r;
            switch (item.kind) {
                case ChildKind::Array: r = array(item); break;
                case ChildKind::Object: r = object(item); break;
                default: r = leaf(item); break;
            }
            if (!r) return r;
        }
        return {};
    }

private:
    // With stream_value() and line_end() this writes a line in three parts, for values too large
    // to hold in memory. The result must have the same shape as a line from write_flat_line().
    JsonResult<void> line_start(const SharedPath& path) {
        const std::string head = flat_path_text(steps_of(path)) + " = ";
        if (auto w = out_(head); !w) return json_fail(io_error(w.error()));
        return {};
    }
    JsonResult<void> line_end() {
        if (auto w = out_("\n"); !w) return json_fail(io_error(w.error()));
        return {};
    }

    // The value's compacted text streamed from its first byte.
    JsonResult<void> stream_value(std::uint64_t start) {
        JsonCursor cursor(text_, cancel_, start);
        return cursor.copy_value(out_);
    }

    JsonResult<void> leaf(const WorkItem& item) {
        // The length includes any white space around the value. A range of exactly 1,048,576 bytes
        // is still read at once; one byte more is streamed.
        if (item.end - item.start > kLeafReadLimit) {
            if (auto h = line_start(item.path); !h) return h;
            if (auto v = stream_value(item.start); !v) return v;
            return line_end();
        }
        auto bytes = text_.read_range(item.start, item.end);
        if (!bytes) return json_fail(JsonError::read_failed());
        std::string_view v = bytes->as_chars();
        while (!v.empty() && flat_space(v.front())) v.remove_prefix(1);
        while (!v.empty() && flat_space(v.back())) v.remove_suffix(1);
        if (auto w = write_flat_line(out_, flat_path_text(steps_of(item.path)), v); !w) {
            return json_fail(io_error(w.error()));
        }
        return {};
    }

    // Lists one batch of elements per call. Indices are in numeric order, so [2] comes before
    // [10], and each path takes the ordinal from the listing, which must therefore keep counting
    // across batches.
    JsonResult<void> array(const WorkItem& item) {
        const ChildCursor from = item.resume.value_or(ChildCursor::fresh());
        auto batch = list_json_children(text_, item.start, from, kFlattenBatch, cancel_);
        if (!batch) return json_fail(batch.error());
        // An empty batch means an empty array only on the first listing. On a resumed one it just
        // means that no elements are left, and a "[]" line would be wrong.
        if (!item.resume && batch->children.empty()) {
            if (auto w = write_flat_line(out_, flat_path_text(steps_of(item.path)), "[]"); !w) {
                return json_fail(io_error(w.error()));
            }
            return {};
        }
        // The rest of the array goes below this batch's children on the stack, so they and
        // everything inside them are written before the listing goes on. Pushed after them, it
        // would be popped first and break the index order.
        if (!batch->next.is_end()) stack_.push_back({item.path, item.start, item.end, ChildKind::Array, batch->next});
        for (auto it = batch->children.rbegin(); it != batch->children.rend(); ++it) {
            stack_.push_back({child_path(item.path, JsonPathStep::of_index(it->ordinal)), it->start, it->end, it->kind,
                              std::nullopt});
        }
        return {};
    }

    // Unlike an array, an object needs all its members before the first can be written, because
    // they are sorted by key. The members are therefore gathered over as many batches as it takes,
    // up to the limit.
    JsonResult<void> object(const WorkItem& item) {
        std::vector<StructureChild> members;
        ChildCursor from = ChildCursor::fresh();
        for (;;) {
            auto batch = list_json_children(text_, item.start, from, kFlattenBatch, cancel_);
            if (!batch) return json_fail(batch.error());
            for (auto& c : batch->children) members.push_back(std::move(c));
            if (batch->next.is_end()) break;
            // Reached only when more members follow. With full batches of 10,000, the test first
            // holds at 110,000 members; an object whose listing ends within that batch is still
            // sorted.
            if (members.size() > kFlattenObjectLimit) {
                // Too many members to sort in memory: the object is one line holding its whole
                // compacted text, so any difference in it still shows at this path.
                if (auto h = line_start(item.path); !h) return h;
                if (auto v = stream_value(item.start); !v) return v;
                return line_end();
            }
            from = batch->next;
        }
        if (members.empty()) {
            if (auto w = write_flat_line(out_, flat_path_text(steps_of(item.path)), "{}"); !w) {
                return json_fail(io_error(w.error()));
            }
            return {};
        }
        // The stable sort keeps members with the same key in document order, so duplicates come
        // out in a repeatable order under the same path. Each child of an object must have a name
        // here.
        std::stable_sort(members.begin(), members.end(),
                         [](const StructureChild& a, const StructureChild& b) { return *a.name < *b.name; });
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            stack_.push_back({child_path(item.path, JsonPathStep::of_key(*it->name)), it->start, it->end, it->kind,
                              std::nullopt});
        }
        return {};
    }

    const PieceTree& text_;
    const CancelFlag& cancel_;
    const ProgressPair* progress_;
    const ByteWriter& out_;
    std::vector<WorkItem> stack_;
};

}  // namespace

std::string compact_json_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    bool in_string = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            out.push_back(c);
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string: in "a\" b" the space is kept. A backslash as the very last byte is copied
            // alone.
            if (c == '\\' && i + 1 < bytes.size()) {
                out.push_back(bytes[++i]);
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (flat_space(c)) continue;
        if (c == '"') in_string = true;
        out.push_back(c);
    }
    return out;
}

std::string flat_path_text(const std::vector<JsonPathStep>& steps) {
    bool plain = true;
    for (const JsonPathStep& s : steps) {
        if (!s.is_key()) continue;
        // One control character or backslash in any key sends the whole path through the slower
        // loop below; otherwise json_path_text() is used unchanged.
        for (char c : s.key) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != '\\';
    }
    if (plain) return json_path_text(steps);
    std::string out = "$";
    for (const JsonPathStep& s : steps) {
        const std::string one = json_path_text({s});
        // Each step is rendered alone as a path of its own. Indices and dotted keys are kept minus
        // the leading "$", so "$.a" adds ".a"; only bracketed keys are rebuilt with escapes.
        if (!s.is_key() || one.size() < 2 || one[1] == '.') {
            out.append(one, 1);
            continue;
        }
        out += "[\"" + json_escape(s.key) + "\"]";
    }
    return out;
}

IoStatus write_flat_line(const ByteWriter& writer, std::string_view path_text, std::string_view value) {
    std::string line(path_text);
    line += " = ";
    line += compact_json_text(value);
    line += '\n';
    return writer(line);
}

JsonResult<std::filesystem::path> flatten_json_paths(const PieceTree& text, std::string_view name,
                                                     const CancelFlag& cancel, const ProgressPair* progress) {
    if (text.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON must be UTF-8");
    const std::filesystem::path path = temp_output_path(std::string(name));
    if (auto made = create_temp_output_folder(path); !made) return json_fail(io_error(made.error()));
    auto file = FileWriter::create_new(path, kWriteBuffer);
    if (!file) return json_fail(io_error(file.error()));
    const ByteWriter out = [&](std::string_view bytes) { return file->write(bytes); };
    Flattener flattener(text, cancel, progress, out);
    JsonResult<void> r = flattener.run();
    if (r) {
        // Buffered bytes may reach the disk only now, so a failed flush counts as a failed run and
        // the file is removed.
        if (auto f = file->flush(); !f) r = json_fail(io_error(f.error()));
    }
    if (!r) {
        // Closed before removal, because some systems refuse to delete a file that is still open.
        file->close();
        remove_temp_copy(path);
        return json_fail(r.error());
    }
    file->close();
    return path;
}

bool JsonChangeWriter::write_json_change(const JsonChange& change) {
    std::string line;
    if (change.old_value && change.new_value) {
        line = fmt::format("{}: {} -> {}\n", change.path, *change.old_value, *change.new_value);
    } else if (change.new_value) {
        line = fmt::format("{}: added {}\n", change.path, *change.new_value);
    } else if (change.old_value) {
        line = fmt::format("{}: removed {}\n", change.path, *change.old_value);
    } else {
        // A change with neither value writes nothing, is not counted and lets the diff go on.
        return true;
    }
    if (auto w = writer_(line); !w) {
        error_ = w.error();
        return false;
    }
    ++lines_;
    return true;
}

JsonResult<JsonDiffResult> diff_flattened_json(const std::filesystem::path& a, const std::filesystem::path& b,
                                               const CancelFlag& cancel, const ByteWriter& writer) {
    auto source_a = open_source(a, false);
    if (!source_a) return json_fail(io_error(source_a.error()));
    auto source_b = open_source(b, false);
    if (!source_b) return json_fail(io_error(source_b.error()));
    JsonChangeWriter lines(writer);
    JsonDiffContext context;
    context.a = *source_a;
    context.b = *source_b;
    context.sink = [&](const JsonChange& change) { return lines.write_json_change(change); };
    const DiffOutcome outcome = diff_flat_json(cancel, nullptr, context);
    // Cancellation is a result here, not an error, and it wins over a write error. The write error
    // is in turn tested before the read failure, so a diff stopped by the writer reports the
    // writer's own text.
    if (outcome == DiffOutcome::Cancelled) return JsonDiffResult::Cancelled;
    if (lines.error()) return json_fail(io_error(*lines.error()));
    if (outcome == DiffOutcome::ReadFailed || context.error) {
        return json_fail(JsonErrorKind::ReadFailed, "could not read the flattened files");
    }
    return lines.lines() > 0 ? JsonDiffResult::Different : JsonDiffResult::Same;
}

}  // namespace quorvel
