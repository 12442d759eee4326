// The go-to window: one field read as a line, a byte offset or a time. Lines and offsets are
// applied at once; a time is searched for by the "goto-time" job while the window waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/kit/message_route.h"
#include "app/ui/window.h"
#include "jobs.h"

namespace quorvel {

enum class GotoMode : std::uint8_t { Line, ByteOffset, Time };

// What the go-to window shows and waits for.
struct GotoState {
    bool open = false;
    std::string text;
    GotoMode mode = GotoMode::Line;
    std::optional<std::string> error;
    bool focus = false;
    std::optional<CancelFlag> time_cancel;  // the running time search
};

// Opens the window afresh in `mode` (an open one starts over; its running time search stops).
void open_goto_window(App& app, GotoMode mode);

// What the Go button or Enter in the field does with the window's text.
void goto_go(App& app);

// Closes the window and stops its time search.
void close_goto_window(App& app);

class GotoDialog : public Window {
public:
    std::string_view id() const override { return "goto"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The answer of the time search the window waits for: a found line closes the window, none
    // shows why; the answer of an earlier search (of a window closed meanwhile) is stale.
    bool take(App& app, Document* doc, AppMessage& message) override;

    // Whether Escape was pressed this frame (given by the frame before the window draws).

    GotoState& state() { return state_; }
    const GotoState& state() const { return state_; }
    bool is_open() const { return state_.open; }

private:
    GotoState state_;
    std::string text_;
    GotoMode mode_ = GotoMode::Line;
    bool edited_ = false;
    bool focus_taken_ = false;
    struct Go {};
    struct Close {};  // the close box, or Escape
    std::optional<std::variant<Go, Close>> choice_;  // what the last frame chose
};

// A time search's result, for the go-to window (GotoDialog::take).
void take_goto_time_result(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kGotoRoutes[] = {
    route_of<msg::GotoTimeResult>({.name = "GotoTimeResult", .lookup = drain::Lookup::Stored}, take_goto_time_result),  // checked by its window
};

}  // namespace quorvel
