// The accessibility nodes of one frame, as plain data: what the view and the panels fill while
// they draw (only in frames in which an assistive client listens) and what the accessibility
// bridge (platform/a11y_bridge.h) publishes on the desktop's accessibility bus. A node is named
// by a stable id, so that a client keeps its place while the same id shows the same thing.
// Beside them: the text a client reads from a text node (characters, their boxes, the caret and
// the selection as character offsets), computed from the nodes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform {

enum class A11yRole : std::uint8_t {
    MultiLineText,  // the text area of the view: its children are its runs
    TextRun,        // up to 255 characters of one visual line
    ScrollBar,      // a numeric range and value
    Status,         // a live status text
    Button,
    MenuItem,
    TextField,
    Label,
    ColumnHeader,  // a table's header cell: a selectable label, selected or not
    Table,         // the table grid: it holds the keyboard and its header cells
};

inline constexpr std::size_t kNoA11yNode = ~std::size_t(0);

// A position in a text area: (the run's node, the character index in that run).
struct A11yRunPosition {
    std::size_t run = kNoA11yNode;
    std::size_t index = 0;
    friend bool operator==(const A11yRunPosition&, const A11yRunPosition&) = default;
};

struct A11yNode {
    std::string id;
    std::size_t parent = kNoA11yNode;  // the node holding it; none: a child of the window
    A11yRole role = A11yRole::Label;
    std::string label;
    std::string description;
    std::string value;  // the text of a run, a status or a field
    bool read_only = false;
    bool focused = false;
    bool polite = false;  // a live region whose changes are read without interrupting
    bool selected = false;  // a column header: its column is selected
    float left = 0, top = 0, right = 0, bottom = 0;  // window coordinates
    // A run: each character's UTF-8 length, left edge (from the run's first one) and width.
    std::vector<std::uint8_t> character_lengths;
    std::vector<float> character_positions;
    std::vector<float> character_widths;
    std::size_t previous = kNoA11yNode, next = kNoA11yNode;  // the runs beside it on its line
    // A text area: its caret (focus) and the selection's other end (anchor).
    std::optional<A11yRunPosition> anchor, focus;
    // A field: its caret and the selection's other end, as character indexes in its value.
    std::optional<std::size_t> caret, caret_anchor;
    // A text area: the version of the text it shows. Characters that change while the version
    // stays are the view moving over the text (scrolled), not an edit.
    std::uint64_t version = 0;
    // A live status: the number of the message it shows; a new number is a new message to be
    // read, also when its words are those of the last one.
    std::uint64_t message = 0;
    // A scroll bar.
    double minimum = 0, maximum = 0, current = 0;
};

struct A11yTree {
    std::string window_title;
    float window_x = 0, window_y = 0;  // the window's place on the screen
    float window_width = 0, window_height = 0;
    std::vector<A11yNode> nodes;

    std::size_t add(A11yNode node) {
        nodes.push_back(std::move(node));
        return nodes.size() - 1;
    }
};

// One character's box in window coordinates.
struct A11yBox {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const A11yBox&, const A11yBox&) = default;
};

// The text of a text node as a client reads it. A text area's text is its runs' characters in
// order, with a line break between visual lines whose text has none of its own (a row cut at
// the view's edge or wrapped), so that a client's lines are the screen's rows.
struct A11yText {
    std::string utf8;                    // valid UTF-8 without NUL (a NUL reads as U+FFFD)
    std::vector<std::size_t> byte_of;    // the byte where each character starts, and the end
    std::vector<A11yBox> boxes;          // one per character
    std::vector<std::size_t> line_starts;  // the character where each visual line starts
    std::optional<std::size_t> caret;
    std::optional<std::pair<std::size_t, std::size_t>> selection;  // start < end, characters

    std::size_t characters() const { return boxes.size(); }
    // The characters [start, end) as UTF-8 (clamped).
    std::string slice(std::size_t start, std::size_t end) const;
};

A11yText a11y_text_of(const A11yTree& tree, std::size_t node);

}  // namespace quorvel::platform
