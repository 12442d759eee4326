// The three frames a window's content is drawn in, written once: a docked panel, a tool window
// and a modal. A window opens its frame, fills the content and lets the frame end; it never
// calls the toolkit's Begin itself.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/ui/window.h"

namespace quorvel {

// The flags of everything docked in the main window (panels and the central view): no title,
// no moving, nothing remembered by the toolkit, never raised over the dialogs.
inline constexpr ImGuiWindowFlags kDockedFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                 ImGuiWindowFlags_NoSavedSettings |
                                                 ImGuiWindowFlags_NoFocusOnAppearing |
                                                 ImGuiWindowFlags_NoBringToFrontOnFocus;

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

struct ToolWindowOptions {
    std::optional<ImVec2> first_size;  // the size the first time it shows (else it fits its content)
    bool close_box = true;             // a close box, and Escape while focused closes it too
};

// A window over the main window, centred when it appears. `title` may be outside text (a file
// name): it is shown whole; `id` keeps the window the same while its title changes.
class ToolWindow {
public:
    ToolWindow(std::string_view id, std::string_view title, const ToolWindowOptions& options);
    ~ToolWindow();
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    // Whether the content is to be drawn (not collapsed or clipped away).
    bool visible() const { return visible_; }
    // After the content: whether the user closed the window this frame (its close box, or Escape
    // while the window or one of its children has the focus).
    bool closed() const;

private:
    bool open_ = true;
    bool visible_ = false;
    bool close_box_ = true;
};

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
