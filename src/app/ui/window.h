// A window of the program (a docked panel, a tool window or a modal): one type in one file that
// owns its state. Each frame the host asks whether it is shown, lets it draw from a read-only
// App into its own state, and then lets it carry out what it recorded (`apply`), so that no
// window changes the App while widgets are being drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app_message.h"

namespace quorvel {

struct App;
class Document;
struct SessionState;
struct WindowFrame;

class Window {
public:
    virtual ~Window() = default;

    // The window's name, also the prefix of its named items ("recovery/restore/0").
    virtual std::string_view id() const = 0;
    // Whether it draws this frame.
    virtual bool shown(const App& app) const = 0;
    // Draws from the App into the window's own state (the choices made, where items are), with
    // what it sees of the frame: its input, its list keys, the text layer, the probe.
    virtual void draw(const App& app, WindowFrame& frame) = 0;
    // Carries out what `draw` recorded. Runs every frame, shown or not, after `draw`.
    virtual void apply(App& app) = 0;
    // A worker message the window waits for: true when it took it. After the drain's checks, the
    // route of a kind a window waits for hands the message to that window; a task's outcome is
    // offered to every window in turn before the App applies it. `doc` is the message's
    // document, if any.
    virtual bool take(App& app, Document* doc, AppMessage& message);
    // The window's own lines of the state file, under the keys it declares (StateKey, listed in
    // its feature's record): written into `state.lines` and read back at start-up. A key absent
    // from `state` (a settings file imported) leaves what the window holds.
    virtual void remember(const App& app, SessionState& state) const;
    virtual void restore(App& app, const SessionState& state);
    // The App let the document go (its tab closed or was replaced): the window forgets what it
    // kept of it and stops the jobs it ran for it.
    virtual void forget_tab(std::uint64_t document_id);
    // Whether the window holds the keyboard now: while any window does, command chords, the
    // ribbon's access keys and the back and forward buttons do not run and the central view
    // takes no keys, so that what the user types reaches only the window they are in.
    virtual bool takes_keyboard(const App& app) const;
};

// A feature's state that no panel or dialog shows (its per-tab jobs, its counters), kept in the
// window set so that the feature finds it by type, the session asks it, and it hears of every
// tab that closes. It never draws.
class StateHolder : public Window {
public:
    bool shown(const App&) const override { return false; }
    void draw(const App&, WindowFrame&) override {}
    void apply(App&) override {}
};

// A window docked along one side of the main window: the host places the panels one after the
// other, each taking a strip of what the panels before it left, and the central view takes the
// rest.
enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right };

// Whether a panel of that side takes a height (top, bottom) or a width (left, right).
constexpr bool spans_width(PanelSide side) { return side == PanelSide::Top || side == PanelSide::Bottom; }

// A rectangle of the main window, points.
struct PanelRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PanelRect&) const = default;
};

// Where the host docks a panel this frame.
struct PanelPlace {
    PanelSide side = PanelSide::Top;
    PanelRect free;                    // what the panels before it left of the window
    std::optional<float> size;         // the host's size for a resizable panel; none: the panel's own
    float min_size = 20;               // the smallest size a drag may leave
    bool resizable = false;            // a drag handle on its free edge
    bool separator = true;             // a line along the edge that faces the central view
};

class Panel : public Window {
public:
    void dock(const PanelPlace& place) {
        place_ = place;
        dragged_.reset();
    }
    // Not shown this frame: it takes none of its side.
    void hide() { height_ = 0; }
    PanelSide side() const { return place_.side; }
    const PanelPlace& place() const { return place_; }
    // How much of its side the panel took this frame: a height for top and bottom panels, a width
    // for side panels (0 when not shown).
    float height() const { return height_; }
    // The size the user dragged the panel's edge to this frame, if any.
    std::optional<float> dragged() const { return dragged_; }
    // The switch of a panel the user turns on and off (the search bar, the result lists, the
    // tool panels): its command and its close box set it, its row's show condition reads it.
    // Panels that show for other reasons leave it off.
    bool switched_on() const { return switched_on_; }
    void set_switched_on(bool on) { switched_on_ = on; }

protected:
    friend class DockedPanel;
    PanelPlace place_;
    float height_ = 0;
    std::optional<float> dragged_;
    std::optional<float> drag_start_;  // the size when the current drag began

private:
    bool switched_on_ = false;
};

}  // namespace quorvel
