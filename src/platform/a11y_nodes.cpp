/*
 * Flattens one accessibility node into a single UTF-8 string with a byte offset and a box for each
 * character, plus line starts, caret and selection. A MultiLineText node joins the values of its
 * TextRun children in tree order; a node of another role uses its own value. Both paths append
 * through the same helper and then close `byte_of` with the total byte length, leaving it one
 * entry longer than `boxes`. Slicing relies on that table to turn character ranges into bytes.
 */
#include "platform/a11y_nodes.h"

#include <algorithm>

namespace quorvel::platform {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Appends the characters of one node's value: each of its given lengths (or, without lengths,
// each UTF-8 character), a NUL as U+FFFD since a client's strings end at one, and an invalid or
// cut sequence as U+FFFD too.
void append_characters(A11yText& out, const A11yNode& node, float base_x) {
    const std::string& v = node.value;
    std::size_t at = 0;
    for (std::size_t c = 0; at < v.size(); ++c) {
        std::size_t length = c < node.character_lengths.size() ? node.character_lengths[c] : 0;
        if (length == 0) {
            const unsigned char lead = static_cast<unsigned char>(v[at]);
            length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
        // Keeps the step inside the value: a final E2 82 asks for 3 bytes, gets 2, and then fails
        // the `wanted` check below. The length is at least 1 here, so the loop advances.
        length = std::min(length, v.size() - at);
        const std::string_view ch(v.data() + at, length);
        bool valid = ch != std::string_view("\0", 1);
        if (valid && length > 1) {
            const unsigned char lead = static_cast<unsigned char>(ch[0]);
            const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            valid = wanted == length && lead < 0xF5;
            for (std::size_t i = 1; valid && i < length; ++i) valid = (static_cast<unsigned char>(ch[i]) & 0xC0) == 0x80;
        } else if (valid) {
            valid = static_cast<unsigned char>(ch[0]) < 0x80;
        }
        // Offsets count output bytes, not input bytes, since a replacement takes three: "a", NUL,
        // "b" gives 0, 1, 4.
        out.byte_of.push_back(out.utf8.size());
        out.utf8.append(valid ? ch : std::string_view(kReplacement));
        A11yBox box;
        if (c < node.character_positions.size()) {
            box.x = base_x + node.character_positions[c];
            box.width = c < node.character_widths.size() ? node.character_widths[c] : 0;
        } else {
            box.x = node.right;
        }
        box.y = node.top;
        box.height = node.bottom - node.top;
        out.boxes.push_back(box);
        at += length;
    }
}

}  // namespace

std::string A11yText::slice(std::size_t start, std::size_t end) const {
    end = std::min(end, characters());
    if (start >= end) return {};
    const std::size_t b0 = byte_of[start];
    const std::size_t b1 = end < byte_of.size() ? byte_of[end] : utf8.size();
    return utf8.substr(b0, b1 - b0);
}

A11yText a11y_text_of(const A11yTree& tree, std::size_t node) {
    A11yText out;
    if (node >= tree.nodes.size()) return out;
    const A11yNode& n = tree.nodes[node];
    if (n.role != A11yRole::MultiLineText) {
        out.line_starts.push_back(0);
        append_characters(out, n, n.left);
        out.byte_of.push_back(out.utf8.size());
        if (n.caret) {
            out.caret = std::min(*n.caret, out.characters());
            // A missing anchor falls back to the caret, which means no selection. Caret 5 with
            // anchor 2 selects 2 to 5.
            const std::size_t anchor = std::min(n.caret_anchor.value_or(*out.caret), out.characters());
            if (anchor != *out.caret)
                out.selection = std::pair{std::min(anchor, *out.caret), std::max(anchor, *out.caret)};
        }
        return out;
    }
    // Where each run's first character lands in the whole text.
    std::vector<std::size_t> run_start(tree.nodes.size(), kNoA11yNode);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const A11yNode& run = tree.nodes[i];
        if (run.parent != node || run.role != A11yRole::TextRun) continue;
        const bool starts_line = run.previous == kNoA11yNode;
        if (starts_line) {
            if (!out.line_starts.empty() && !out.utf8.empty() && out.utf8.back() != '\n') {
                // A row without a break of its own: its line ends here for the client.
                const A11yBox& last = out.boxes.back();
                // The added break gets its own offset and zero-width box, so both tables stay in
                // step with the text.
                out.byte_of.push_back(out.utf8.size());
                out.utf8 += '\n';
                out.boxes.push_back(A11yBox{last.x + last.width, last.y, 0, last.height});
            }
            // Taken after any added break: rows "ab" and "cd" become "ab\ncd", with lines starting
            // at 0 and 3.
            out.line_starts.push_back(out.characters());
        }
        run_start[i] = out.characters();
        append_characters(out, run, run.left);
    }
    out.byte_of.push_back(out.utf8.size());
    if (out.line_starts.empty()) out.line_starts.push_back(0);
    const auto offset = [&](const std::optional<A11yRunPosition>& p) -> std::optional<std::size_t> {
        // Nodes that are not runs of this text kept `kNoA11yNode` above, so a position in one
        // yields no offset. In "ab\ncd", index 1 of the second run gives 3 + 1 = 4.
        if (!p || p->run >= run_start.size() || run_start[p->run] == kNoA11yNode) return std::nullopt;
        return std::min(run_start[p->run] + p->index, out.characters());
    };
    out.caret = offset(n.focus);
    const std::optional<std::size_t> anchor = offset(n.anchor);
    if (out.caret && anchor && *anchor != *out.caret)
        out.selection = std::pair{std::min(*anchor, *out.caret), std::max(*anchor, *out.caret)};
    return out;
}

}  // namespace quorvel::platform
