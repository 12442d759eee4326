/*
 * Turns the line diff's changes between two flattened JSON documents into per-path differences.
 * Both public diff functions run the same diff_json, whose callback gets a byte offset and a line
 * count for each side, reads those lines back and pairs them by path. A false from the callback
 * stops the diff: either the sink declined, or a read failed and context.error holds the message.
 */
#include "compare/json_changes.h"

#include <algorithm>
#include <cstring>

#include "encoding.h"

namespace quorvel {
namespace {

constexpr std::size_t kLineWindow = 1'048'576;

std::string as_utf8(std::string_view bytes) { return Encoding{}.decode_to_string(bytes); }

// Pairs the old lines of one change with its new lines by path and hands on what differs:
// every old line in order (removed or changed), then the new lines no old line claimed.
bool hand_on_change(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines,
                    JsonDiffContext& context) {
    const auto give = [&](JsonChange change) {
        context.changed = true;
        return context.sink(change);
    };
    std::vector<PathValue> entries = parse_path_values(new_lines);
    // Marks new entries already paired, so a path that occurs twice pairs its first old line with
    // its first new line, and the second with the second.
    std::vector<bool> taken(entries.size(), false);
    // Old lines a = 1, b = 2 against new lines b = 3, c = 4 give a removed, b changed from 2 to 3
    // and, from the loop below, c added.
    for (const std::string& line : old_lines) {
        PathValue old = split_path_value(line);
        std::size_t k = 0;
        while (k < entries.size() && (taken[k] || entries[k].path != old.path)) ++k;
        if (k == entries.size()) {
            if (!give({std::move(old.path), std::move(old.value), std::nullopt})) return false;
            continue;
        }
        taken[k] = true;
        if (entries[k].value == old.value) continue;
        if (!give({std::move(old.path), std::move(old.value), entries[k].value})) return false;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (taken[k]) continue;
        if (!give({entries[k].path, std::nullopt, entries[k].value})) return false;
    }
    return true;
}

DiffOutcome diff_json(const CancelFlag& cancel, const ProgressPair* progress, JsonDiffContext& context) {
    const SourceInput a(context.a);
    const SourceInput b(context.b);
    const CompareOptions all_off;
    return compare_streams(a, b, all_off, cancel, progress, [&](const Change& c) {
        auto old_lines = read_lines_at(*context.a, c.start_a, c.deleted);
        if (!old_lines) {
            context.error = old_lines.error().message;
            return false;
        }
        auto new_lines = read_lines_at(*context.b, c.start_b, c.inserted);
        if (!new_lines) {
            context.error = new_lines.error().message;
            return false;
        }
        return hand_on_change(*old_lines, *new_lines, context);
    });
}

}  // namespace

DiffOutcome diff_flat_json(const CancelFlag& cancel, const ProgressPair* progress, JsonDiffContext& context) {
    return diff_json(cancel, progress, context);
}

DiffOutcome diff_json_rows(const CancelFlag& cancel, const ProgressPair* progress, JsonDiffContext& context) {
    return diff_json(cancel, progress, context);
}

// Reads window by window until count lines are complete or the source ends; a zero count, or an
// offset at or past the end, gives an empty list without a read.
IoResult<std::vector<std::string>> read_lines_at(const ByteSource& source, std::uint64_t offset, std::uint64_t count) {
    std::vector<std::string> lines;
    const std::uint64_t length = source.size();
    std::vector<std::uint8_t> window;
    std::string pending;  // the start of a line that goes on in the next window
    for (std::uint64_t pos = offset; lines.size() < count && pos < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kLineWindow, length - pos));
        window.resize(n);
        if (auto read = source.read_exact_at(pos, window); !read) return io_fail(read.error());
        const char* bytes = reinterpret_cast<const char*>(window.data());
        std::size_t k = 0;
        while (k < n && lines.size() < count) {
            const void* lf = std::memchr(bytes + k, '\n', n - k);
            if (lf == nullptr) {
                // The line goes on past this window, so its bytes are kept undecoded: a multi-byte
                // character cut by the window edge must be whole before it is converted.
                pending.append(bytes + k, n - k);
                break;
            }
            const std::size_t stop = static_cast<const char*>(lf) - bytes;
            pending.append(bytes + k, stop - k);
            lines.push_back(as_utf8(pending));
            pending.clear();
            k = stop + 1;
        }
        pos += n;
        // A last line without an LF still counts. When the source ends in an LF nothing is
        // pending, so no extra empty line appears.
        if (pos >= length && lines.size() < count && !pending.empty()) lines.push_back(as_utf8(pending));
    }
    return lines;
}

PathValue split_path_value(std::string_view line) {
    const std::size_t at = line.find(" = ");
    // For x = 1 = 2 the separator is found at 1, so the path is x and the value, taken from 4 on,
    // is 1 = 2.
    if (at == std::string_view::npos) return {std::string(line), {}};
    return {std::string(line.substr(0, at)), std::string(line.substr(at + 3))};
}

std::vector<PathValue> parse_path_values(const std::vector<std::string>& lines) {
    std::vector<PathValue> out;
    out.reserve(lines.size());
    for (const auto& line : lines) out.push_back(split_path_value(line));
    return out;
}

}  // namespace quorvel
