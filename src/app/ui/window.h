// A window of the program (a docked panel, a tool window or a modal): one type in one file that
// owns its state. Each frame the host asks whether it is shown, lets it draw from a read-only
// App into its own state, and then lets it carry out what it recorded (`apply`), so that no
// window changes the App while widgets are being drawn.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/app_message.h"

namespace quorvel {

struct App;
class Document;
struct SessionState;

class Window {
public:
    virtual ~Window() = default;

    // The window's name, also the prefix of its named items ("recovery/restore/0").
    virtual std::string_view id() const = 0;
    // Whether it draws this frame.
    virtual bool shown(const App& app) const = 0;
    // Draws from the App into the window's own state (the choices made, where items are).
    virtual void draw(const App& app) = 0;
    // Carries out what `draw` recorded. Runs every frame, shown or not, after `draw`.
    virtual void apply(App& app) = 0;
    // A worker message the window waits for: true when it took it (the drain offers each
    // message, after its checks, to the windows first). `doc` is the message's document, if any.
    virtual bool take(App& app, Document* doc, AppMessage& message);
    // The window's own fields of the state file: written into `state` and read back at start-up.
    virtual void remember(const App& app, SessionState& state) const;
    virtual void restore(App& app, const SessionState& state);
};

// A window docked along one side of the main window: the host places the panels of one side one
// after the other and the central view takes what is left.
enum class PanelSide : std::uint8_t { Top, Bottom };

class Panel : public Window {
public:
    // Where the host docks the panel this frame: its distance from its side, points.
    void dock(PanelSide side, float offset) {
        side_ = side;
        offset_ = offset;
    }
    // Not shown this frame: it takes none of its side.
    void hide() { height_ = 0; }
    PanelSide side() const { return side_; }
    // How much of its side the panel took this frame (0 when not shown).
    float height() const { return height_; }

protected:
    PanelSide side_ = PanelSide::Top;
    float offset_ = 0;
    float height_ = 0;
};

}  // namespace quorvel
