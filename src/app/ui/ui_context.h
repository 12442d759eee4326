// What the frame reads of the interface toolkit besides widgets: the UI thread's context slot,
// keyboard focus, small per-id values kept between frames, list navigation keys, the pointer's
// back and forward buttons, files dropped on the window, and whether a window is on top.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>
#include <string>

#include "app/input/input_events.h"

struct ImGuiContext;

namespace quorvel {

// The context of the latest frame, for code inside a frame that is not handed it.
void store_thread_ui_context(ImGuiContext* context);
ImGuiContext* thread_ui_context();
// The clipboard, through the UI thread's toolkit context; skipped when none is set there.
// Answers why the clipboard did not take the text, or none when it did.
std::optional<std::string> set_clipboard_through_ui(const std::string& text);
// What the interface says when the clipboard refused a text, `reason` saying why.
std::string clipboard_refused_text(const std::string& reason);
// Puts `text` on the clipboard through the UI thread's context; answers the words that tell a
// refusal, or none when the clipboard took the text, so that a caller says its success only then.
std::optional<std::string> copy_through_ui_or_refusal(const std::string& text);

// The id of the widget with keyboard focus (a text field being edited), or none.
std::optional<unsigned> ctx_memory_flag(ImGuiContext* context);
// True when no widget has keyboard focus.
bool ctx_viewport_flag(ImGuiContext* context);
// True when a text field was being edited as this frame began: the keys of the frame are its
// own, also the Enter or Escape that ends its editing during the frame. The toolkit's
// WantTextInput cannot tell this: it stays set for the whole frame after the one in which a
// field's editing ended, so a key arriving in that next frame would reach no one.
bool ctx_field_began_frame_active(ImGuiContext* context);

bool temp_flag(ImGuiContext* context, std::string_view id);
void set_temp_flag(ImGuiContext* context, std::string_view id, bool value);
using Instant = std::chrono::steady_clock::time_point;
std::optional<Instant> temp_instant(ImGuiContext* context, std::string_view id);
void set_temp_instant(ImGuiContext* context, std::string_view id, Instant value);
// The instant stored under "zen-hint".
std::optional<Instant> zen_hint_started(ImGuiContext* context);

// The list keys of one frame, taken out of the frame's input while a list has them, so that
// neither the text view nor a command sees them. Up and Down count their presses.
struct ListKeys {
    int up = 0;
    int down = 0;
    bool enter = false;
    bool escape = false;
};
// Takes out the presses of Up, Down, Enter and Escape made without modifiers, each once (Up and
// Down are 0 or 1).
ListKeys list_navigation_keys(FrameInput& input);
// Up, Down, Enter and Escape pressed without Ctrl (Shift and Alt do not matter), removed with
// their releases; every press of Up and Down counts.
ListKeys take_list_keys(FrameInput& input);

struct HistoryButtons {
    bool back = false;
    bool forward = false;
};
HistoryButtons mouse_history_buttons(const FrameInput& input);

// The paths of the files dropped on the window in this frame, in drop order.
std::vector<std::string> dropped_file_paths(const FrameInput& input);

// Whether the window named `name` is the topmost layer (no other visible window above it).
bool window_on_top(ImGuiContext* context, std::string_view name);

// Whether the window being drawn (between Begin and End) is kept off the screen this frame, as a
// new window that sizes itself is in its first frame, while it measures what it holds.
bool current_window_hidden();

// Whether a window over the main one has not settled yet: it is kept off the screen while it
// measures what it holds, it is still fitting its size, or it fits its content in every frame
// and what it held in this frame differs from what its size was fitted to. The toolkit shows
// it as it should be only in a later frame, which the loop must then draw without waiting for
// input.
bool windows_settling(const ImGuiContext* context);

}  // namespace quorvel
