/*
 * Splits the text at each LF with the CRs set aside, lets one of two routines build the new text
 * from the bare lines, and puts the CRs back at the end. The style's kind picks the routine: one
 * edits line by line and records an edit for each, the other joins the lines and treats them as a
 * single piece. Both first look for existing comment marks and remove them if found, so the same
 * call comments out and back in. The split lines are views into the caller's text, which must stay
 * alive until the result is built.
 */
#include "view/highlight/comment.h"

#include <algorithm>

namespace quorvel {

namespace {

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool is_blank(std::string_view line) { return std::all_of(line.begin(), line.end(), is_blank_byte); }

std::size_t indent_of(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

struct Line {
    std::string_view content;  // without its CR
    bool cr = false;
};

// Gives at least one line: empty text yields one empty line, and text ending in LF yields an empty
// last line. "a\r\nb" becomes "a" with `cr` set and "b" without.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t lf = text.find('\n', from);
        std::string_view piece = text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
        Line line{piece, false};
        if (!piece.empty() && piece.back() == '\r') {
            line.content.remove_suffix(1);
            line.cr = true;
        }
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        from = lf + 1;
    }
    return lines;
}

// Takes the prefix out only when every line that is not blank has it after its indentation; a
// single line without it makes all of them gain one.
CommentToggled toggle_lines(const std::vector<Line>& lines, std::string_view prefix) {
    bool all_blank = true;
    bool all_commented = true;
    std::vector<std::string_view> contents;
    for (const Line& l : lines) {
        contents.push_back(l.content);
        if (is_blank(l.content)) continue;
        all_blank = false;
        if (l.content.substr(indent_of(l.content)).substr(0, prefix.size()) != prefix) all_commented = false;
    }
    const bool comment_in = !all_blank && all_commented;
    // When every line is blank the blank ones must count, or no line would lower the UINT64_MAX
    // start value.
    const std::uint64_t indent = comment_in ? 0 : min_indent(contents, all_blank, UINT64_MAX);
    CommentToggled out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.text += '\n';
        const std::string_view c = lines[i].content;
        CommentEdit edit;
        // A blank line among others stays as it is, but its zero edit is still stored so that
        // `edits` keeps one entry per line.
        if (!all_blank && is_blank(c)) {
            out.text += c;
        } else if (comment_in) {
            const std::size_t w = indent_of(c);
            std::size_t removed = prefix.size();
            // One space after the prefix goes with it: "  // x" with "//" gives w = 2, removed = 3
            // and the text "  x".
            if (w + removed < c.size() && c[w + removed] == ' ') ++removed;
            out.text += c.substr(0, w);
            out.text += c.substr(w + removed);
            edit = CommentEdit{w, removed, 0};
        } else {
            const std::size_t at = std::min<std::size_t>(indent, c.size());
            out.text += c.substr(0, at);
            out.text += prefix;
            out.text += ' ';
            out.text += c.substr(at);
            edit = CommentEdit{at, 0, prefix.size() + 1};
        }
        if (lines[i].cr) out.text += '\r';
        out.edits.push_back(edit);
    }
    return out;
}

CommentToggled toggle_block(const std::vector<Line>& lines, std::string_view open, std::string_view close) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i].content;
    }
    const std::string_view t(joined);
    std::size_t a = 0, b = t.size();
    while (a < b && is_blank_byte(t[a])) ++a;
    while (b > a && is_blank_byte(t[b - 1])) --b;
    const std::string_view lead = t.substr(0, a), middle = t.substr(a, b - a), trail = t.substr(b);
    std::string result(lead);
    if (middle.size() >= open.size() + close.size() && middle.starts_with(open) && middle.ends_with(close)) {
        std::string_view inner = middle.substr(open.size(), middle.size() - open.size() - close.size());
        if (inner.starts_with(' ')) inner.remove_prefix(1);
        if (inner.ends_with(' ')) inner.remove_suffix(1);
        result += inner;
    } else {
        result += open;
        result += ' ';
        result += middle;
        result += ' ';
        result += close;
    }
    result += trail;
    bool crlf = lines.size() >= 2;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) crlf = crlf && lines[i].cr;
    CommentToggled out;
    if (!crlf) {
        out.text = std::move(result);
        return out;
    }
    for (const char c : result) {
        if (c == '\n') out.text += '\r';
        out.text += c;
    }
    return out;
}

}  // namespace

std::uint64_t min_indent(const std::vector<std::string_view>& lines, bool count_blank, std::uint64_t start) {
    std::uint64_t least = start;
    for (const std::string_view line : lines) {
        if (!count_blank && is_blank(line)) continue;
        least = std::min<std::uint64_t>(least, indent_of(line));
    }
    return least;
}

CommentToggled toggle_comment(std::string_view text, const CommentStyle& style) {
    const std::vector<Line> lines = split_lines(text);
    if (style.kind == CommentStyle::Kind::Block) return toggle_block(lines, style.open, style.close);
    return toggle_lines(lines, style.prefix);
}

}  // namespace quorvel
