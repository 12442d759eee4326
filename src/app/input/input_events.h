// The input of one frame as an ordered list of events that the frame's operations may test and
// consume, in front of the interface toolkit (whose own key state has no event list).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/input/keys.h"

namespace quorvel {

enum class InputKind : std::uint8_t {
    Key,          // key, pressed, repeat, modifiers
    Text,         // text typed (committed, also an IME commit)
    Copy,         // the toolkit's clipboard events, produced from Ctrl+C, Ctrl+X, Ctrl+V
    Cut,
    Paste,
    Composition,  // IME composition in progress: text (empty when it ends)
    PointerMoved, // x, y in points
    PointerButton,// button (0 left, 1 right, 2 middle, 3 back, 4 forward), pressed, x, y
    Wheel,        // x, y in lines
    Focus,        // pressed = window gained focus
};

struct InputEvent {
    InputKind kind = InputKind::Key;
    Key key = Key::Escape;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
    std::string text;
    int button = 0;
    float x = 0;
    float y = 0;
    // Composition: the input method's cursor in the composed text, in characters.
    std::uint32_t cursor_start = 0;
    std::uint32_t cursor_length = 0;
    // When a pointer button event arrived from the window system. The toolkit dates the frame
    // that shows the press by it, so that slow frames do not pull a double click apart.
    std::chrono::steady_clock::time_point received{};

    static InputEvent key_press(Key k, Modifiers m = {}, bool repeat = false) {
        InputEvent e;
        e.kind = InputKind::Key;
        e.key = k;
        e.pressed = true;
        e.repeat = repeat;
        e.modifiers = m;
        return e;
    }
    static InputEvent key_release(Key k, Modifiers m = {}) {
        InputEvent e = key_press(k, m);
        e.pressed = false;
        return e;
    }
    static InputEvent typed(std::string t) {
        InputEvent e;
        e.kind = InputKind::Text;
        e.text = std::move(t);
        return e;
    }
    static InputEvent simple(InputKind k) {
        InputEvent e;
        e.kind = k;
        return e;
    }
};

// The events of one frame in arrival order, the modifiers held at this frame, and the files
// dropped on the window. Removing events tells the listener (the toolkit glue hides a removed
// key from the toolkit's widgets drawn later in the same frame).
class FrameInput {
public:
    std::vector<InputEvent> events;
    Modifiers modifiers;
    std::vector<std::string> dropped_files;

    using RemovalListener = std::function<void(const InputEvent&)>;
    void set_removal_listener(RemovalListener l) { listener_ = std::move(l); }

    // Removes every event for which `pred` is true, keeping the order of the rest; returns how
    // many were removed.
    template <class Pred>
    std::size_t remove_if(Pred pred) {
        std::vector<InputEvent> kept;
        std::vector<InputEvent> removed;
        kept.reserve(events.size());
        for (auto& e : events) {
            if (pred(static_cast<const InputEvent&>(e))) removed.push_back(std::move(e));
            else kept.push_back(std::move(e));
        }
        events = std::move(kept);
        // The listener runs once the list holds only what stays.
        if (listener_) {
            for (const auto& e : removed) listener_(e);
        }
        return removed.size();
    }

    void clear() {
        events.clear();
        dropped_files.clear();
    }

private:
    RemovalListener listener_;
};

}  // namespace quorvel
