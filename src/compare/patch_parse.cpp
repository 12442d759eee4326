/*
 * Reads a patch in one forward pass over views of its lines, with a single index that moves either
 * past a header pair, past a whole hunk, or past one line that is neither. A hunk joins the
 * section opened last, and its body is measured by the counts in its "@@" line, not by what the
 * lines look like. The number and range helpers answer nullopt for text they can't read, which
 * makes the line ordinary text to skip, while a fault inside a hunk body ends the parse with an
 * error. Choosing a section afterwards compares only the last components of the paths.
 */
#include "compare/patch_parse.h"

#include <fmt/core.h>

#include <optional>

#include "encoding.h"
#include "i18n.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The views point into `bytes`, which must outlive them. There is always at least one line, and a
// final line feed leaves an empty one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> split_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

// The line must hold at least the 4 bytes of its marker, which the caller has checked. Whatever
// follows the first tab is dropped, then blanks at both ends.
std::string header_path(std::string_view line) {
    std::string text = Encoding{}.decode_to_string(line.substr(4));
    if (const auto tab = text.find('\t'); tab != std::string::npos) text.erase(tab);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so v * 10 + digit cannot wrap: with v at 1844674407370955161
        // a digit of 5 still fits, giving UINT64_MAX, and a 6 is refused.
        if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

struct Range {
    std::uint64_t start = 0;
    std::uint64_t count = 1;
};

// "12,3" gives start 12 and count 3, and "12" alone means a count of 1; "12," is refused because
// its count is empty.
std::optional<Range> parse_range(std::string_view s) {
    const std::size_t comma = s.find(',');
    const auto start = parse_number(s.substr(0, comma));
    if (!start) return std::nullopt;
    if (comma == std::string_view::npos) return Range{*start, 1};
    const auto count = parse_number(s.substr(comma + 1));
    if (!count) return std::nullopt;
    return Range{*start, *count};
}

struct HunkHeader {
    Range old_range;
    Range new_range;
};

std::optional<HunkHeader> parse_hunk_header(std::string_view line) {
    if (!line.starts_with("@@ -") || !utf8::is_valid(line)) return std::nullopt;
    const std::string_view s = line.substr(4);
    const std::size_t close = s.find(" @@");
    if (close == std::string_view::npos) return std::nullopt;
    // Searched only before the closing " @@", so a " +" in the text after it is not taken for the
    // new range. For "@@ -1,2 +1,3 @@", `close` is 8 and `plus` is 3, leaving "1,2" and the 3
    // bytes "1,3".
    const std::size_t plus = s.substr(0, close).find(" +");
    if (plus == std::string_view::npos) return std::nullopt;
    const auto old_range = parse_range(s.substr(0, plus));
    const auto new_range = parse_range(s.substr(plus + 2, close - plus - 2));
    if (!old_range || !new_range) return std::nullopt;
    return HunkHeader{*old_range, *new_range};
}

}  // namespace

std::expected<std::vector<FilePatch>, std::string> parse_patch(std::string_view bytes) {
    const std::vector<std::string_view> lines = split_lines(bytes);
    std::vector<FilePatch> sections;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (line.starts_with("--- ") && i + 1 < lines.size() && lines[i + 1].starts_with("+++ ")) {
            sections.push_back(FilePatch{header_path(line), header_path(lines[i + 1]), {}});
            i += 2;
            continue;
        }
        const auto header = parse_hunk_header(line);
        if (!header) {
            ++i;
            continue;
        }
        // A patch that starts with a hunk gets a section with empty paths, which can be picked
        // only as the sole section.
        if (sections.empty()) sections.push_back(FilePatch{});
        Hunk hunk;
        hunk.old_start = header->old_range.start;
        hunk.old_count = header->old_range.count;
        hunk.new_start = header->new_range.start;
        hunk.new_count = header->new_range.count;
        hunk.header_line = i + 1;
        std::uint64_t old_read = 0, new_read = 0;
        std::size_t k = i + 1;
        // Going by counts keeps a removed line "-- x", which appears as "--- x", from being read
        // as a file header. With -1,2 +1,3 the lines " a", "-b", "+c", "+d" bring the counts to 2
        // and 3, and the loop stops.
        while (old_read < hunk.old_count || new_read < hunk.new_count) {
            if (k >= lines.size()) return std::unexpected(fmt::format("line {}: the patch ends inside a hunk", i + 1));
            const std::string_view body = lines[k];
            // A wholly empty line stands for an unchanged blank line that lacks its leading space.
            const char marker = body.empty() ? ' ' : body.front();
            const std::string_view text = body.empty() ? body : body.substr(1);
            switch (marker) {
                case ' ':
                    hunk.lines.push_back({std::string(text), HunkLineKind::Context, false});
                    ++old_read;
                    ++new_read;
                    break;
                case '-':
                    hunk.lines.push_back({std::string(text), HunkLineKind::Removed, false});
                    ++old_read;
                    break;
                case '+':
                    hunk.lines.push_back({std::string(text), HunkLineKind::Added, false});
                    ++new_read;
                    break;
                case '\\':
                    break;
                default:
                    return std::unexpected(fmt::format("line {}: a hunk ends early ({} of {} old lines, {} of {} new)",
                                                       k + 1, old_read, hunk.old_count, new_read, hunk.new_count));
            }
            ++k;
        }
        // The counts are already full when the "\" line after the last body line comes, so it is
        // taken here. A hunk with both counts 0 has no line to mark.
        while (k < lines.size() && !lines[k].empty() && lines[k].front() == '\\') {
            if (!hunk.lines.empty()) hunk.lines.back().no_newline = true;
            ++k;
        }
        sections.back().hunks.push_back(std::move(hunk));
        i = k;
    }
    // Done once all hunks are attached, so section indices refer to the list without the empty
    // ones.
    std::erase_if(sections, [](const FilePatch& p) { return p.hunks.empty(); });
    if (sections.empty()) return std::unexpected(std::string("no hunks (\"@@ -1,2 +1,3 @@\") in the patch"));
    return sections;
}

bool patch_path_names_file(std::string_view name, std::string_view path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    const std::size_t slash = p.rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
    // An empty path, or one ending in a slash, names no file, even when `name` is empty too.
    if (last.empty()) return false;
    return last == name;
}

std::expected<std::size_t, std::string> pick_file_patch(const std::vector<FilePatch>& patches, std::string_view name,
                                                        std::string_view patch_file) {
    // Every new path first: a section that renames the document to another name comes after one
    // that makes or changes a file of the document's name.
    for (std::size_t k = 0; k < patches.size(); ++k) {
        if (patch_path_names_file(name, patches[k].new_path)) return k;
    }
    for (std::size_t k = 0; k < patches.size(); ++k) {
        if (patch_path_names_file(name, patches[k].old_path)) return k;
    }
    if (patches.size() == 1) return 0;
    return std::unexpected(translate_format("{file} changes {n} files, none of them named {name}.",
                                            {{"file", patch_file}, {"n", std::to_string(patches.size())}, {"name", name}}));
}

}  // namespace quorvel
