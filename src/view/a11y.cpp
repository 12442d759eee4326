#include "view/a11y.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n.h"
#include "utf8.h"

namespace quorvel {

namespace {

std::string selection_debug(const std::optional<A11ySelection>& s) {
    if (!s) return "none";
    return fmt::format("anchor {}:{}:{} focus {}:{}:{}", s->anchor.line, s->anchor.run, s->anchor.index, s->focus.line,
                       s->focus.run, s->focus.index);
}

struct TreeOfContext {
    const ImGuiContext* ui = nullptr;
    platform::A11yTree* tree = nullptr;
};
TreeOfContext& tree_of_context() {
    static TreeOfContext current;
    return current;
}

}  // namespace

platform::A11yTree* a11y_tree_of(const ImGuiContext* ui) {
    const TreeOfContext& current = tree_of_context();
    return current.ui == ui ? current.tree : nullptr;
}

void set_a11y_tree(const ImGuiContext* ui, platform::A11yTree* tree) { tree_of_context() = {ui, tree}; }

void A11yLine::push_line_break(std::uint64_t offset, float x) {
    text += '\n';
    character_lengths.push_back(1);
    character_positions.push_back(x);
    character_widths.push_back(0);
    offsets.push_back(offset);
}

A11yLine a11y_line(const VisualLine& row, const RowCells& cells, std::uint32_t first_column, float char_width,
                   float left, float top, float right, float row_height) {
    A11yLine line;
    line.start = row.start;
    line.end = row.end;
    line.rect[0] = left;
    line.rect[1] = top;
    line.rect[2] = right;
    line.rect[3] = top + row_height;
    for (const DisplayCell& cell : cells.cells) {
        std::string ch;
        switch (cell.kind) {
        case CellKind::Tab: ch = "\t"; break;
        case CellKind::Invalid: ch = "\xEF\xBF\xBD"; break;
        case CellKind::ZeroWidth: continue;
        default: utf8::append(ch, cell.code_point); break;
        }
        line.text += ch;
        line.character_lengths.push_back(std::uint8_t(ch.size()));
        line.character_positions.push_back(char_width * (float(cell.column) - float(first_column)));
        line.character_widths.push_back(char_width * float(cell.width));
        line.offsets.push_back(cell.offset);
    }
    if (cells.whole_row && row.row.ending == kRowBreak && row.end == row.row.end)
        line.push_line_break(row.row.end, char_width * (float(cells.end_column) - float(first_column)));
    return line;
}

std::vector<A11yRun> a11y_runs(const A11yLine& line) {
    const std::size_t n = line.character_lengths.size();
    const std::size_t count = std::max<std::size_t>(1, (n + kA11yRunCharacters - 1) / kA11yRunCharacters);
    std::vector<A11yRun> runs(count);
    std::size_t byte = 0;
    for (std::size_t k = 0; k < count; ++k) {
        A11yRun& run = runs[k];
        const std::size_t a = k * kA11yRunCharacters, b = std::min(n, a + kA11yRunCharacters);
        std::size_t bytes = 0;
        for (std::size_t i = a; i < b; ++i) bytes += line.character_lengths[i];
        run.value = line.text.substr(byte, bytes);
        byte += bytes;
        run.character_lengths.assign(line.character_lengths.begin() + long(a), line.character_lengths.begin() + long(b));
        run.character_widths.assign(line.character_widths.begin() + long(a), line.character_widths.begin() + long(b));
        const float first = a < n ? line.character_positions[a] : (n > 0 ? line.character_positions[n - 1] : 0);
        for (std::size_t i = a; i < b; ++i) run.character_positions.push_back(line.character_positions[i] - first);
        run.left = line.rect[0] + first;
        run.right = b > a ? line.rect[0] + line.character_positions[b - 1] + line.character_widths[b - 1] : run.left;
        run.top = line.rect[1];
        run.bottom = line.rect[3];
        if (k > 0) run.previous = k - 1;
        if (k + 1 < count) run.next = k + 1;
    }
    return runs;
}

A11yPosition a11y_position(std::size_t line, const A11yLine& l, std::uint64_t offset) {
    const auto it = std::lower_bound(l.offsets.begin(), l.offsets.end(), offset);
    const std::size_t j = std::size_t(it - l.offsets.begin());
    A11yPosition p;
    p.line = line;
    p.run = j > 0 && j % kA11yRunCharacters == 0 ? j / kA11yRunCharacters - 1 : j / kA11yRunCharacters;
    p.index = j - p.run * kA11yRunCharacters;
    return p;
}

std::optional<A11ySelection> a11y_selection(const std::vector<A11yLine>& lines, std::uint64_t anchor,
                                            std::uint64_t caret) {
    const auto holding = [&](std::uint64_t at) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].start <= at && at <= lines[i].end) return i;
        }
        return std::nullopt;
    };
    const std::optional<std::size_t> caret_line = holding(caret);
    if (!caret_line) return std::nullopt;
    A11ySelection s;
    s.focus = a11y_position(*caret_line, lines[*caret_line], caret);
    const std::optional<std::size_t> anchor_line = holding(anchor);
    s.anchor = anchor_line ? a11y_position(*anchor_line, lines[*anchor_line], anchor) : s.focus;
    return s;
}

std::string a11y_caret_description(const PieceTree& tree, std::uint64_t caret) {
    const LineNumber number = tree.line_of_offset(caret);
    const std::string line = (number.exact ? "" : "~") + fmt::format("{}", number.line + 1);
    std::string col = "?";
    if (number.exact) {
        if (const auto start = tree.line_start(number.line); start && start->exact && caret >= start->offset &&
                                                              caret - start->offset <= kA11yColumnReadLimit) {
            if (const MaybeView bytes = tree.read_range(start->offset, caret))
                col = fmt::format("{}", tree.encoding().display_width(bytes->as_chars(), start->offset) + 1);
        }
    }
    return translate_format("Ln {line}, Col {col}", {{"line", line}, {"col", col}});
}

std::string a11y_view_summary(const std::vector<A11yLine>& lines, const std::string& description,
                              const std::optional<A11ySelection>& selection) {
    std::string first = lines.empty() ? "" : lines.front().text;
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    return fmt::format("{} rows; {}; first: {}; selection {}", lines.size(), description, first,
                       selection_debug(selection));
}

void add_text_area_nodes(platform::A11yTree& tree, const A11yTextArea& area, const std::vector<A11yLine>& lines,
                         const std::optional<A11ySelection>& selection) {
    platform::A11yNode text;
    text.id = "text-view";
    text.role = platform::A11yRole::MultiLineText;
    text.label = area.label;
    text.description = area.description;
    text.read_only = area.read_only;
    text.focused = area.focused;
    text.left = area.left;
    text.top = area.top;
    text.right = area.right;
    text.bottom = area.bottom;
    text.version = area.version;
    const std::size_t parent = tree.add(std::move(text));
    // The node of each line's first run, to give the selection as run nodes.
    std::vector<std::size_t> first_run(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<A11yRun> runs = a11y_runs(lines[i]);
        const std::size_t base = tree.nodes.size();
        first_run[i] = base;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            A11yRun& r = runs[k];
            platform::A11yNode node;
            node.id = fmt::format("a11y-run-{}-{}", i, k);
            node.parent = parent;
            node.role = platform::A11yRole::TextRun;
            node.value = std::move(r.value);
            node.character_lengths = std::move(r.character_lengths);
            node.character_positions = std::move(r.character_positions);
            node.character_widths = std::move(r.character_widths);
            node.left = r.left;
            node.top = r.top;
            node.right = r.right;
            node.bottom = r.bottom;
            if (r.previous) node.previous = base + *r.previous;
            if (r.next) node.next = base + *r.next;
            tree.add(std::move(node));
        }
    }
    if (!selection) return;
    const auto position = [&](const A11yPosition& p) {
        return platform::A11yRunPosition{first_run[p.line] + p.run, p.index};
    };
    tree.nodes[parent].anchor = position(selection->anchor);
    tree.nodes[parent].focus = position(selection->focus);
}

void add_scroll_bar_node(platform::A11yTree& tree, std::string id, float left, float top, float right, float bottom,
                         std::uint64_t view_top, std::uint64_t length) {
    platform::A11yNode bar;
    bar.id = std::move(id);
    bar.role = platform::A11yRole::ScrollBar;
    bar.left = left;
    bar.top = top;
    bar.right = right;
    bar.bottom = bottom;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.current = std::round(100.0 * double(view_top) / double(std::max<std::uint64_t>(length, 1)));
    tree.add(std::move(bar));
}

}  // namespace quorvel
