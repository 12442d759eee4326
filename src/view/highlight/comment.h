// Commenting lines out and back in, on text alone: the line style puts a prefix such as "//"
// or "#" before every line, the block style wraps the lines in an opener and a closer such as
// "<!--" and "-->". The document operation reads the lines, calls this and writes the result
// back as one edit; which style a language uses is decided by its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct CommentStyle {
    enum class Kind : std::uint8_t { Line, Block };
    Kind kind = Kind::Line;
    std::string prefix;  // Line
    std::string open;    // Block
    std::string close;

    static CommentStyle line(std::string p) { return {Kind::Line, std::move(p), {}, {}}; }
    static CommentStyle block(std::string o, std::string c) { return {Kind::Block, {}, std::move(o), std::move(c)}; }
};

// Where one line changed: `removed` bytes at byte `at` of the line gave way to `inserted` bytes.
struct CommentEdit {
    std::uint64_t at = 0;
    std::uint64_t removed = 0;
    std::uint64_t inserted = 0;
    friend bool operator==(const CommentEdit&, const CommentEdit&) = default;
};

struct CommentToggled {
    std::string text;
    std::vector<CommentEdit> edits;  // one per line in the line style; none in the block style
};

// `text` is whole lines separated by LF, each possibly ending in CR.
CommentToggled toggle_comment(std::string_view text, const CommentStyle& style);

// The fewest leading spaces and TABs (bytes) over the lines that are not blank, or over all of
// them when `count_blank`; never above `start`.
std::uint64_t min_indent(const std::vector<std::string_view>& lines, bool count_blank, std::uint64_t start);

}  // namespace quorvel
