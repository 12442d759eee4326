// Unified-diff patches read into file sections and hunks. Anything outside a hunk that is not
// a "--- "/"+++ " header pair is skipped (the headers of version-control tools, comments, text
// between sections); a hunk must be complete, or the whole patch is refused with the line where
// it went wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class HunkLineKind : char { Context = ' ', Removed = '-', Added = '+' };

struct HunkLine {
    std::string text;  // without the marker and the line break, as in the patch
    HunkLineKind kind = HunkLineKind::Context;
    bool no_newline = false;  // a "\" line followed it at the end of its hunk
    friend bool operator==(const HunkLine&, const HunkLine&) = default;
};

struct Hunk {
    std::vector<HunkLine> lines;
    std::uint64_t old_start = 0;  // 1-based; the line after which to insert when old_count is 0
    std::uint64_t old_count = 0;
    std::uint64_t new_start = 0;
    std::uint64_t new_count = 0;
    std::uint64_t header_line = 0;  // 1-based line of the "@@ -" line in the patch
};

struct FilePatch {
    std::string old_path;  // of the "--- " line; empty without a header
    std::string new_path;
    std::vector<Hunk> hunks;
};

// The sections that have hunks, in patch order, or the error text.
std::expected<std::vector<FilePatch>, std::string> parse_patch(std::string_view bytes);

// Whether the last component of `path` ("\" read as "/") is `name`, byte for byte.
bool patch_path_names_file(std::string_view name, std::string_view path);

// The section meant for the document named `name`: the first whose new path names it, else the
// first whose old path does (a deletion's new path is /dev/null); else the only section; else the
// message "{file} changes {n} files, none of them named {name}.".
std::expected<std::size_t, std::string> pick_file_patch(const std::vector<FilePatch>& patches, std::string_view name,
                                                        std::string_view patch_file);

}  // namespace quorvel
