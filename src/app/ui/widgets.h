// The shared widgets, which carry the rules every window keeps: outside text (file and member
// names, messages) is drawn as text and never parsed as a label; buttons name themselves for
// tests; long lists draw only their visible rows; menus are tables of rows.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/theme.h"

namespace quorvel {

// The packed colour of text with that meaning on the interface theme in use
// (`role_text_colour` with the theme's light or dark background).
std::uint32_t role_text(ColourRole role);

// A label for the toolkit's labelled widgets (tab items, window titles) showing `text` whole, on
// one row (control characters as escapes, see one_row_text):
// the toolkit cuts a label at "##", so an invisible mark goes between two '#' of the text; `id`
// follows after "###" and names the widget whatever the text.
std::string outside_label(std::string_view text, std::string_view id);

// Outside text drawn as it is (no format, no label).
void outside_text(std::string_view text);
// The same, emphasised: drawn a second time one pixel to the right, which reads as bold in the
// widget font (the atlas holds no bold face).
void strong_text(std::string_view text);

// `text` (as it is drawn) as much of it as fits `width` points in the current font: whole when it
// fits, else cut at a character boundary and ended with "…" (only "…" when no character fits).
std::string fitted_text(std::string_view text, float width);

// A selectable row showing outside text on one row (control characters as escapes); the caller
// pushes an id for the row. `width` 0: the row spans the window.
bool outside_row(std::string_view text, bool selected, float width = 0);

// A single-line text field over a string; true when the text changed this frame.
bool text_field(const char* id, std::string& text, const char* hint = nullptr);

struct RowButton {
    std::string_view name;     // the item's name after the row's prefix: "{prefix}/{name}"
    std::string_view text;     // the translated text on the button
    bool enabled = true;
    std::string_view tooltip;  // shown on hover (also while disabled); empty for none
};
struct ButtonRow {
    std::optional<std::size_t> pressed;  // the button pressed this frame
    struct Centre {
        float x = 0, y = 0;
    };
    std::vector<Centre> centres;  // of each button as drawn, window points
};
// Buttons side by side on one line, each noted in the probe.
ButtonRow button_row(std::string_view prefix, std::span<const RowButton> buttons);

// One item of a bar that folds what does not fit (`folding_bar`): a button, a switch when `on`
// is set, a thin "|" between groups, or an item the caller draws itself (`draw`, `width` points
// wide, true when clicked) that becomes a plain entry in the menu.
struct BarItem {
    std::string name;       // "{prefix}/{name}" in the probe, on the bar and in the menu alike
    std::string label;      // on the bar; a symbol may do ("Aa", "◀"); "##…" is not shown
    std::string menu_text;  // in the "⋯" menu; empty: the label
    std::string tooltip;    // on hover, on the bar and in the menu
    std::optional<bool> on;
    bool enabled = true;
    bool separator = false;
    std::function<bool()> draw;
    float width = 0;
};
struct FoldingBar {
    std::optional<std::size_t> pressed;  // the item clicked on the bar or chosen in the menu
    std::size_t folded = 0;              // how many items are in the menu
    bool settling = false;               // the menu is measuring itself: one more frame is wanted
};
// Draws `items` on the current line (after the last item, unless `line_start`), left to right,
// as many as fit before the right edge of the window's content less `keep` points, the room of
// what is drawn after them and never folds (a close box). The others go, in their order, into a
// menu behind a "⋯" button named "{prefix}/more". `right_aligned`: what fits ends at that edge.
FoldingBar folding_bar(std::string_view prefix, std::span<const BarItem> items, float keep = 0,
                       bool right_aligned = false, bool line_start = false);
// The width of the "⋯" button a folding bar ends with when it folds, points.
float folding_more_width();
// Goes on on the current line when an item of `width` points fits before the window's right
// edge, else starts a new line: a row of controls wraps instead of cutting its last ones.
void same_line_if_room(float width);
// The same, with what follows (`width` points wide) ending at the right edge: buttons kept at the
// right end of a row of text, or of the next row when the text leaves them no room.
void at_row_end(float width);

// A busy mark one text line high: a ring of eight dots, the bright one going round once a
// second (the frame's running-work checks repaint it while the work runs); stays on the line.
void spinner();

// The width of a button showing `label` ("##…" not counted), points.
float button_width(std::string_view label);

// A list of `count` rows of one text line each of which only the visible ones are drawn.
void clipped_list(std::size_t count, const std::function<void(std::size_t)>& row);

// While it lives, the current (child) window draws in the monospace widget font at the editor's
// `font_points`, but at most `largest_points`: for result rows whose right-aligned line numbers
// must line up. Without a monospace face the widgets' own font stays.
class MonospaceRows {
public:
    MonospaceRows(float font_points, float largest_points);
    ~MonospaceRows();
    MonospaceRows(const MonospaceRows&) = delete;
    MonospaceRows& operator=(const MonospaceRows&) = delete;

private:
    bool pushed_ = false;
};

// One row of a menu: an entry that runs `choose`, or a separator.
struct MenuRow {
    std::string_view name;   // the item's name after the menu's prefix: "{prefix}/{name}"
    std::string_view title;  // translated; empty: a separator
    std::string_view shortcut;
    bool enabled = true;
    bool checked = false;
    bool check_box = false;
    std::function<void()> choose;
};
// Draws the rows into the current menu, each noted in the probe; runs the chosen row's `choose`
// after all are drawn.
void draw_menu(std::string_view prefix, std::span<const MenuRow> rows);

// Inside a modal's content: the left button went down this frame outside the modal and outside
// any menu it opened (the dimmed backdrop), which dismisses a modal that is not a question.
bool clicked_outside_modal();

}  // namespace quorvel
