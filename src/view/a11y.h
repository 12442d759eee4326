// What screen readers are given of the text view: one multi-line text area whose children are
// the visible rows as text runs of at most 255 characters, with each character's length,
// position, width and document offset, the caret's "Ln, Col" description and the selection as
// (run, index) positions. Built from the rows the view lays out; only the visible text exists.
// The view turns them into the nodes of the frame's accessibility tree (platform/a11y_nodes.h),
// which exists only in frames in which an assistive client listens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/a11y_nodes.h"
#include "text/rows.h"
#include "view/text_rows.h"

inline constexpr std::size_t kA11yRunCharacters = 255;
inline constexpr std::uint64_t kA11yColumnReadLimit = 131'072;

struct ImGuiContext;

namespace quorvel {

// The accessibility tree being filled in this frame of `ui`, or null when none is (no assistive
// client listens: then nothing of the accessibility nodes is built). UI thread only.
platform::A11yTree* a11y_tree_of(const ImGuiContext* ui);
void set_a11y_tree(const ImGuiContext* ui, platform::A11yTree* tree);

struct A11yLine {
    std::string text;
    std::vector<std::uint8_t> character_lengths;
    std::vector<float> character_positions;  // from the text area's left edge
    std::vector<float> character_widths;
    std::vector<std::uint64_t> offsets;
    std::uint64_t start = 0, end = 0;
    float rect[4] = {0, 0, 0, 0};  // left, top, right, bottom

    // Appends the line break: LF, one byte, no width, at `x`.
    void push_line_break(std::uint64_t offset, float x);
};

// The line of one laid-out visual line.
A11yLine a11y_line(const VisualLine& row, const RowCells& cells, std::uint32_t first_column, float char_width,
                   float left, float top, float right, float row_height);

// One run of a line: its characters and their slices (positions relative to its first one).
struct A11yRun {
    std::string value;
    std::vector<std::uint8_t> character_lengths;
    std::vector<float> character_positions;
    std::vector<float> character_widths;
    float left = 0, top = 0, right = 0, bottom = 0;
    std::optional<std::size_t> previous, next;  // runs of the same line
};
std::vector<A11yRun> a11y_runs(const A11yLine& line);

// A position in a line as (run, index in run): the end of a full run stays in that run.
struct A11yPosition {
    std::size_t line = 0, run = 0, index = 0;
    friend bool operator==(const A11yPosition&, const A11yPosition&) = default;
};
A11yPosition a11y_position(std::size_t line, const A11yLine& l, std::uint64_t offset);

struct A11ySelection {
    A11yPosition anchor, focus;
    friend bool operator==(const A11ySelection&, const A11ySelection&) = default;
};
// The selection when the caret is on a visible line; the anchor falls back to the caret when it
// has scrolled out of view.
std::optional<A11ySelection> a11y_selection(const std::vector<A11yLine>& lines, std::uint64_t anchor,
                                            std::uint64_t caret);

// "Ln {line}, Col {col}" of the caret, with "~" before an estimated line and "?" for a column
// that is not read.
std::string a11y_caret_description(const PieceTree& tree, std::uint64_t caret);

// The one-line summary the self-test reads: rows, the description, the first line, the selection.
std::string a11y_view_summary(const std::vector<A11yLine>& lines, const std::string& description,
                              const std::optional<A11ySelection>& selection);

// The text area of a view as the nodes of `tree`: its node "text-view" (role multi-line text,
// label, the caret's description, read-only flag, the selection as run positions) and, as its
// children, run k of line i as "a11y-run-{i}-{k}" with its characters and the runs beside it.
struct A11yTextArea {
    std::string label;
    std::string description;
    bool read_only = false;
    bool focused = false;
    float left = 0, top = 0, right = 0, bottom = 0;
    std::uint64_t version = 0;  // the document's
};
void add_text_area_nodes(platform::A11yTree& tree, const A11yTextArea& area, const std::vector<A11yLine>& lines,
                         const std::optional<A11ySelection>& selection);

// The view's vertical bar as a scroll bar of range 0 to 100: 100 x top / length, rounded.
void add_scroll_bar_node(platform::A11yTree& tree, std::string id, float left, float top, float right, float bottom,
                         std::uint64_t view_top, std::uint64_t length);

}  // namespace quorvel
