// The frames a window's content is drawn in, written once: a docked panel, a tool window, a
// modal, a chooser and a notice. A window opens its frame, fills the content and lets the frame
// end; it never calls the toolkit's Begin itself.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/window.h"

namespace quorvel {

// The flags of everything docked in the main window (panels and the central view): no title,
// no moving, nothing remembered by the toolkit, never raised over the dialogs.
inline constexpr ImGuiWindowFlags kDockedFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                 ImGuiWindowFlags_NoSavedSettings |
                                                 ImGuiWindowFlags_NoFocusOnAppearing |
                                                 ImGuiWindowFlags_NoBringToFrontOnFocus;

// The colour behind every window: the frame loop clears each frame with the window colour, so
// the windows at the back of the main window and the views in them need not paint it again
// (a software rasteriser pays for every layer of every pixel). None while the theme's window
// colour is not opaque.
std::optional<std::uint32_t> backdrop_colour();

// The strip a panel of `side` takes of `free` when it is `size` points tall (top, bottom) or wide
// (left, right); never more than `free` holds.
PanelRect panel_strip(const PanelRect& free, PanelSide side, float size);
// What is left of `free` after a panel of `side` took `size` points of it.
PanelRect after_panel(const PanelRect& free, PanelSide side, float size);
// The size a resizable panel is docked at: the dragged size, else its default, at least its
// minimum and at most what is free along its axis (the free space wins when it is smaller).
float resizable_panel_size(std::optional<float> dragged, std::optional<float> default_size, float min_size,
                           float available);
// How thick the drag handle on a resizable panel's free edge is, points.
inline constexpr float kPanelHandle = 5;

// A panel docked where the host placed it (`Panel::dock`): `size` is its own height (top,
// bottom) or width (side panels), used unless the host sized it. A resizable panel gets a drag
// handle on its free edge; the size the user drags to is noted on the panel for the host.
class DockedPanel {
public:
    DockedPanel(const char* name, Panel& panel, float size, ImGuiWindowFlags extra_flags = 0);
    ~DockedPanel();
    DockedPanel(const DockedPanel&) = delete;
    DockedPanel& operator=(const DockedPanel&) = delete;

private:
    Panel& panel_;
    std::string name_;
    PanelRect rect_;
};

// Where a window of `size` at `pos` is moved to lie inside the area: no further than needed,
// its top left corner kept inside when it is larger than the area.
ImVec2 keep_inside(ImVec2 pos, ImVec2 size, ImVec2 area_pos, ImVec2 area_size);

// Whether the window that has the focus is a tool window (noted by its frame in the frame it
// was last drawn): the document then leaves Escape to it, which closes it.
bool tool_window_has_focus();
// Notes the window being drawn as the focused tool window when it has the focus; the frames of
// tool windows call it before they end.
void note_tool_window_focus();

// How a tool window gets its size.
enum class ToolWindowFit {
    Always,  // a form: as large as its content in every frame; the user does not resize it
    First,   // fitted to its content the first time it shows, then the size the user gives it
};

struct ToolWindowOptions {
    ToolWindowFit fit = ToolWindowFit::Always;
    bool close_box = true;  // a close box, and Escape while focused closes it too
    // Off for a window whose unfinished choices one Escape should not throw away: only its close
    // box closes it.
    bool escape_closes = true;
    // The size a window fitted the first time (ToolWindowFit::First) first shows at, points; an
    // axis at 0 takes its content's size.
    ImVec2 first_size{0, 0};
    bool collapsible = false;  // a collapse arrow in its title bar
};

// The toolkit flags of a tool window: a form fits its content in every frame (the user does not
// resize it); only a collapsible one collapses.
ImGuiWindowFlags tool_window_flags(const ToolWindowOptions& options);

// Whether the window being drawn measures its content for its size (the frame it first shows
// in, kept off the screen): a region that otherwise fills the rest of the window has no size of
// its own, so it takes its natural size then and the window is fitted to it.
bool window_measuring();
// While the window measures its content: counts the content as at least `size` (points from its
// top left), for a window whose content has no natural size of its own or arrives later (a
// job's results) and should find room when it does.
void measure_at_least(ImVec2 size);
// Wraps the text that follows at the window's edge, or at `natural_width` from the cursor while
// the window measures its content (text wrapped at the edge of a window that is still to be
// sized would break after every word). Ended by ImGui::PopTextWrapPos.
void push_text_wrap(float natural_width);
// A child region's or a table's size: `natural` while the window measures its content, else
// `fill` (0 or negative fills the rest of the window, as the toolkit reads it).
ImVec2 fill_or_natural(ImVec2 fill, ImVec2 natural);
// The natural height of a list of `rows` rows of one text line each, as selectable rows or table
// rows lay them out, with a bordered child's padding.
float list_rows_height(int rows);
// The width `text` takes in the current font, points.
float text_width(std::string_view text);
// The natural size of a table whose columns hold content `widths` wide (points, without the
// cells' padding), `rows` rows of content `row_height` tall (0: a text line), a header row when
// `header`, and room for the vertical scroll bar.
ImVec2 table_natural_size(const std::vector<float>& widths, int rows, bool header, float row_height = 0);

// A window over the main window, centred when it appears and never larger than it. `title` may
// be outside text (a file name): it is shown whole when the title bar has room, else cut with "…"
// before the close box; `id` keeps the window the same while its title changes. The probe notes
// it under its id (see note_window_rect).
class ToolWindow {
public:
    ToolWindow(std::string_view id, std::string_view title, const ToolWindowOptions& options);
    ~ToolWindow();
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    // Whether the content is to be drawn (not collapsed or clipped away).
    bool visible() const { return visible_; }
    // After the content: whether the user closed the window this frame (its close box, or Escape
    // while the window or one of its children has the focus, unless the options turn that off).
    bool closed() const;

private:
    std::string id_;
    std::string title_;  // as the title bar shows it
    bool open_ = true;
    bool visible_ = false;
    bool close_box_ = true;
    bool escape_closes_ = true;
};

// Whether Escape was pressed in this frame (with any modifiers), wherever the keyboard focus is:
// for the windows that end on Escape while they are open, not only while they have the focus.
// Not while a popup is open (a drop-down or a modal question), which the Escape is for.
bool escape_pressed(const WindowFrame& frame);

// Notes the window being drawn for the probe: "{id}/window", its rectangle, with the main
// window's work area as what it may cover, and "{id}/content", what it laid out, with what it
// shows inside its padding (along an axis it scrolls on, the whole content) as its clip. A
// window reaching out of the main window or content wider than its window shows as cut. With a
// `title` (the text its title bar shows), also "{id}/title", the title's text with the room
// before the close box as its clip.
void note_window_rect(std::string_view id, std::optional<std::string_view> title = std::nullopt);

struct ModalOptions {
    std::optional<float> content_width;   // the content's fixed width, points
    std::optional<ImU32> dim;             // the colour over the main window
};

// A modal window, centred over the main window; the host shows one at a time.
class Modal {
public:
    Modal(const char* id, const ModalOptions& options);
    ~Modal();
    Modal(const Modal&) = delete;
    Modal& operator=(const Modal&) = delete;

    bool visible() const { return visible_; }
    // Escape was pressed this frame (the window decides what it means: Cancel for questions).
    bool escape() const;
    // Closes the modal after this frame.
    void close();

private:
    bool visible_ = false;
    bool dimmed_ = false;
};

// The flags of a notice over the main window: no title, as large as its text, nothing remembered
// by the toolkit, and neither the pointer, the keys nor the focus: they go to what lies under it.
inline constexpr ImGuiWindowFlags kNoticeFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                                 ImGuiWindowFlags_NoSavedSettings |
                                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                                 ImGuiWindowFlags_NoInputs;

// A notice: a line or two over the main window that says what is going on (a hint, the frame
// figures, a wait), placed with its `pivot` (0 to 1 across and down, as the toolkit reads it) at
// `pos` in every frame. `id` names the window.
class NoticeFrame {
public:
    NoticeFrame(const char* id, ImVec2 pos, ImVec2 pivot);
    ~NoticeFrame();
    NoticeFrame(const NoticeFrame&) = delete;
    NoticeFrame& operator=(const NoticeFrame&) = delete;
};

// The flags of a chooser: a list over the text that sizes itself to its content and stays where
// its frame puts it.
inline constexpr ImGuiWindowFlags kChooserFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;

struct ChooserOptions {
    float top = 60;                         // below the main window's top edge, points
    std::optional<float> width;             // a fixed width; else as wide as its content
    float min_width = 0;                    // the least width when it takes its content's
    std::optional<float> max_height_share;  // the most of the main window's height it takes
    std::string_view title;                 // a title bar showing this; empty: none
    bool focus = false;                     // raised and given the focus this frame
    bool passive = false;                   // takes no focus when it appears (it follows a held key)
};

// A chooser: a list, often under a query field, centred at the top of the main window, with no
// title bar unless it has a title. `id` names the window and is the prefix of its items.
class ChooserFrame {
public:
    ChooserFrame(std::string_view id, const ChooserOptions& options);
    ~ChooserFrame();
    ChooserFrame(const ChooserFrame&) = delete;
    ChooserFrame& operator=(const ChooserFrame&) = delete;

    // Whether the content is to be drawn (not clipped away).
    bool visible() const { return visible_; }
    // The query field over the list, named "{id}/query": `focus` gives it the keyboard (the
    // toolkit's copy of a query being typed is dropped first, so a text set from outside shows).
    // True when the user changed the text this frame. The caller sets the field's width.
    bool query(std::string& text, std::string_view hint, bool focus);

private:
    std::string id_;
    bool visible_ = false;
};

}  // namespace quorvel
