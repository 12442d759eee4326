/*
 * Turns the leading blanks of the visible rows into vertical guide lines. An IndentGuides object
 * serves one frame: the constructor fetches the indent step, add_row records one entry per row
 * from top to bottom, and draw converts the entries to depths, then to segments, then to lines.
 * Drawing has to wait for all rows, because a blank row's depth also depends on the rows below it.
 * The step comes from guess_indent_unit by way of a cache kept in the document.
 */
#include "view/indent_guides.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/document/document.h"
#include "view/highlight/paint.h"

namespace quorvel {

// Counts how far each line is indented beyond the previous non-blank one and returns the commonest
// increase. Indents of 0, 4, 8, 4, 8 give three increases of 4, so the result is 4; decreases are
// not counted.
std::uint32_t guess_indent_unit(std::string_view bytes) {
    std::uint64_t tab_lines = 0, space_lines = 0;
    std::map<std::uint32_t, std::uint64_t> steps;
    bool remembered = false;
    std::uint32_t previous = 0;
    std::size_t from = 0;
    while (from < bytes.size()) {
        std::size_t lf = bytes.find('\n', from);
        if (lf == std::string_view::npos) lf = bytes.size();
        const std::string_view line = bytes.substr(from, lf - from);
        from = lf + 1;
        std::size_t n = 0;
        while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
        bool blank = true;
        for (std::size_t k = n; k < line.size() && blank; ++k) {
            const char c = line[k];
            blank = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        }
        // Blank lines leave `previous` alone, so an indent is still measured across them. Past
        // this point the line has at least one byte, which makes line[0] valid.
        if (blank) continue;
        if (line[0] == '\t') {
            ++tab_lines;
            // A tab's width in columns is unknown here, so the next line must not be compared with
            // this one.
            remembered = false;
            continue;
        }
        if (n >= 1) ++space_lines;
        // Increases of 1 or of more than 8 are ignored as alignment rather than indentation.
        if (remembered && n >= previous + 2 && n <= previous + 8) ++steps[std::uint32_t(n - previous)];
        previous = std::uint32_t(n);
        remembered = true;
    }
    if (tab_lines > space_lines || steps.empty()) return 4;
    std::uint32_t best = 4;
    std::uint64_t count = 0;
    for (const auto& [step, c] : steps) {
        // The map runs from small to large steps and the test is strict, so the smaller step wins
        // a tie.
        if (c > count) {
            best = step;
            count = c;
        }
    }
    return best;
}

// One pass down and one pass up find the nearest content on each side. A blank row between indents
// 8 and 4 gets 4; with content on one side only it takes that indent, and with none it gets 0.
std::vector<std::uint32_t> fill_blank_depths(const std::vector<GuideEntry>& entries) {
    const std::size_t n = entries.size();
    std::vector<std::uint32_t> depths(n, 0);
    std::vector<std::optional<std::uint32_t>> above(n), below(n);
    std::optional<std::uint32_t> last;
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].has_content) last = entries[i].indent;
        above[i] = last;
    }
    last.reset();
    for (std::size_t i = n; i-- > 0;) {
        if (entries[i].has_content) last = entries[i].indent;
        below[i] = last;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].has_content) {
            depths[i] = entries[i].indent;
        } else if (above[i] && below[i]) {
            depths[i] = std::min(*above[i], *below[i]);
        } else {
            depths[i] = above[i].value_or(below[i].value_or(0));
        }
    }
    return depths;
}

std::vector<GuideSegment> guide_segments(const std::vector<std::uint32_t>& depths, std::uint32_t step,
                                         const GuideGeometry& g) {
    std::vector<GuideSegment> out;
    const std::uint32_t unit = std::max<std::uint32_t>(step, 1);
    const std::uint32_t deepest = depths.empty() ? 0 : *std::max_element(depths.begin(), depths.end());
    // Rounds up, so a depth of 6 with a step of 4 gives two levels, at columns 0 and 4. A depth of
    // exactly 4 gives only column 0, which keeps guides off the text's own column.
    const std::uint32_t levels = (deepest + unit - 1) / unit;
    const float ppp = g.pixels_per_point > 0 ? g.pixels_per_point : 1;
    for (std::uint32_t k = 0; k < levels; ++k) {
        const std::uint32_t c = k * unit;
        // Snaps the line to the centre of a physical pixel so that it stays sharp. At one pixel
        // per point, 42.5 stays 42.5 and 42.8 becomes 43.5 only after the half point is added.
        const float x =
            (std::round((g.text_left + float(c) * g.char_width - g.hscroll + 0.5f) * ppp - 0.5f) + 0.5f) / ppp;
        if (x < g.text_left) continue;
        for (std::size_t i = 0; i < depths.size();) {
            if (depths[i] <= c) {
                ++i;
                continue;
            }
            // Joins neighbouring rows deeper than `c` into one segment. Depths 4, 8, 8, 4 at c = 4
            // give a single line over rows 1 and 2, ending at the top of row 3.
            std::size_t j = i;
            while (j < depths.size() && depths[j] > c) ++j;
            out.push_back({x, g.first_top + float(i) * g.row_height, g.first_top + float(j) * g.row_height});
            i = j;
        }
    }
    return out;
}

std::uint32_t document_indent_unit(Document& doc) {
    std::optional<IndentStep>& cached = doc.code_view.indent_step;
    if (cached && cached->version == doc.version()) return cached->columns;
    if (!doc.ready()) return 4;
    const MaybeView sample = doc.tree.read_range(0, std::min<std::uint64_t>(doc.tree.len(), kIndentSample));
    if (!sample) return 4;
    cached = IndentStep{guess_indent_unit(sample->as_chars()), doc.version()};
    return cached->columns;
}

// A null paint_ marks the guides as off, and the other methods return at once on it. The document
// is held by reference and must outlive this object.
IndentGuides::IndentGuides(const CodePaint* paint, Document& doc, const TextViewLayout& layout,
                           std::uint32_t first_column, std::uint32_t columns)
    : paint_(paint && paint->guides ? paint : nullptr), doc_(doc), layout_(layout), limit_(first_column + columns) {
    if (!paint_) {
        doc.code_view.guide_segments = 0;
        return;
    }
    step_ = document_indent_unit(doc);
}

void IndentGuides::add_row(std::size_t index, const VisualLine& row, const RowCells& cells, std::uint64_t text_length) {
    // Entry i must describe row i, since draw derives the vertical position from the index.
    // Skipped rows are therefore filled with copies of the last entry, as are wrapped continuation
    // rows below.
    if (!paint_) return;
    while (entries_.size() < index) entries_.push_back(entries_.empty() ? GuideEntry{} : entries_.back());
    if (!(row.start == row.row.start && row.row.first_in_line == 1)) {
        entries_.push_back(entries_.empty() ? GuideEntry{} : entries_.back());
        return;
    }
    for (const DisplayCell& cell : cells.cells) {
        const bool blank = cell.kind == CellKind::Tab || (cell.kind == CellKind::Normal && cell.code_point == ' ');
        const bool mark = cell.offset == 0 && cell.code_point == 0xFEFF;
        if (!blank && !mark) {
            entries_.push_back({true, cell.column});
            return;
        }
    }
    // The empty row at the end of the text counts as content at column 0, so guides do not run
    // down through trailing blank lines.
    if (row.start >= text_length) {
        entries_.push_back({true, 0});
    } else if (!cells.whole_row) {
        // Only blanks were laid out and the row goes on, so its indent is taken to reach the edge
        // of the laid-out columns.
        entries_.push_back({true, limit_});
    } else {
        entries_.push_back({false, 0});
    }
}

void IndentGuides::draw(ImDrawList* list, float hscroll, float char_width, float row_height, float pixels_per_point) {
    if (!paint_) return;
    const GuideGeometry geometry{layout_.text_left, char_width, hscroll, row_height, layout_.text_top, pixels_per_point};
    const std::vector<GuideSegment> segments = guide_segments(fill_blank_depths(entries_), step_, geometry);
    for (const GuideSegment& s : segments)
        list->AddLine(ImVec2(s.x, s.top), ImVec2(s.x, s.bottom), paint_->guide_colour, 1.0f);
    doc_.code_view.guide_segments = std::uint32_t(segments.size());
}

}  // namespace quorvel
