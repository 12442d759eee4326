// Our glue between the window library and the interface toolkit's old key IO: window events
// become the frame's ordered input events (keys with OS repeats, text, IME composition and
// commits, clipboard events from Ctrl+C/X/V, pointer, wheel, dropped files); before each frame
// the remaining events are fed to the toolkit, and an event consumed during the frame is hidden
// from the toolkit's widgets drawn after that. Also the clipboard, cursors and the IME position.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/input/chord_match.h"
#include "app/input/input_events.h"
#include "app/input/keys.h"

union SDL_Event;

namespace quorvel {

class WindowShell;

// The key of a press from the window library's key code (what the layout prints on the key),
// its scan code (where the key sits) and whether Shift is held: punctuation keys by their US
// position, with Shift on a bracket key giving the brace; other keys by the layout, letters and
// digits by position when the layout has no Latin letters. None for keys without a number.
std::optional<Key> key_of_press(std::int32_t keycode, int scancode, bool shift);

// The event of the window library translated for the frame: what it adds to the frame's input.
enum class EventEffect { None, Input, CloseRequest, Repaint };

class ImGuiPlatform {
public:
    // Creates nothing: the toolkit context must be current.
    explicit ImGuiPlatform(WindowShell& shell);
    ~ImGuiPlatform();
    ImGuiPlatform(const ImGuiPlatform&) = delete;
    ImGuiPlatform& operator=(const ImGuiPlatform&) = delete;

    // Adds one window event to the pending input of the next frame.
    EventEffect handle_event(const SDL_Event& event);
    // Moves the input that arrived since the last frame into `input`: what one frame takes
    // (events_of_one_frame), given what the toolkit saw in the last one.
    void take_input(FrameInput& input);
    // Feeds `input` to the toolkit's IO (display size, time, pointer, keys, characters), starts
    // the toolkit frame and installs the removal listener on `input`.
    void new_frame(FrameInput& input);

    // A key or pointer press that ran and released within one frame is still seen by the
    // toolkit: its release is held back to the next frame.
    bool has_deferred_releases() const;
    // Input that take_input left for the next frame (what was typed after a shortcut).
    bool has_held_back_input() const;

private:
    void feed_keys(FrameInput& input);
    ShownInput shown_input() const;
    void on_removed(const InputEvent& e);
    void rebuild_characters();

    WindowShell& shell_;
    FrameInput pending_;
    FrameInput* current_ = nullptr;
    std::array<bool, kKeyCount + 1> held_{};        // our view: physically down
    std::array<bool, kKeyCount + 1> suppressed_{};  // hidden from the toolkit until released
    std::array<bool, kKeyCount + 1> release_next_{};
    std::array<bool, 5> mouse_held_{};
    std::array<bool, 5> mouse_release_next_{};
    float mouse_x_ = -1e9f, mouse_y_ = -1e9f;
    float wheel_x_ = 0, wheel_y_ = 0;
    std::chrono::steady_clock::time_point last_time_{};
    int last_cursor_ = -1;
    std::size_t chars_fed_ = 0;
    std::string clipboard_;
    std::uint16_t key_mods_ = 0;  // the window library's modifier bits of the last key event
    std::int32_t last_key_ = 0;   // the key code of the last key press
    void* cursors_[9] = {};
};

}  // namespace quorvel
