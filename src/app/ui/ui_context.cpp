#include "app/ui/ui_context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "app/input/chord_match.h"
#include "app/input/clipboard_refusal.h"
#include "app/input/keyboard_handoff.h"
#include "app/ui/take_keyboard.h"
#include "i18n.h"

namespace quorvel {

namespace {

thread_local ImGuiContext* t_context = nullptr;

struct TempMemory {
    std::map<std::string, bool, std::less<>> flags;
    std::map<std::string, Instant, std::less<>> instants;
};

TempMemory& memory_of(ImGuiContext* context) {
    static std::unordered_map<ImGuiContext*, TempMemory> memories;
    return memories[context];
}

}  // namespace

void store_thread_ui_context(ImGuiContext* context) { t_context = context; }
ImGuiContext* thread_ui_context() { return t_context; }

std::optional<unsigned> ctx_memory_flag(ImGuiContext* context) {
    if (!context) return std::nullopt;
    if (context->ActiveId == 0) return std::nullopt;
    // WantTextInput says what the previous frame ended with; a field that took the keyboard in
    // this frame (a panel drawn before the text, its field focused when it opened) is the
    // active text input already, and the keys typed right after opening it are its own.
    const bool field_active_now = context->InputTextState.ID == context->ActiveId;
    if (!context->IO.WantTextInput && !field_active_now) return std::nullopt;
    return unsigned(context->ActiveId);
}

void take_keyboard_here() {
    ImGui::SetKeyboardFocusHere();
    ui_keyboard_handoff().claim(std::uint64_t(ImGui::GetFrameCount()), ctx_memory_flag(ImGui::GetCurrentContext()));
}

bool ctx_viewport_flag(ImGuiContext* context) { return !ctx_memory_flag(context).has_value(); }

bool ctx_field_began_frame_active(ImGuiContext* context) {
    return context && context->ActiveIdPreviousFrame != 0 && context->ActiveIdPreviousFrame == context->InputTextState.ID;
}

bool temp_flag(ImGuiContext* context, std::string_view id) {
    auto& flags = memory_of(context).flags;
    auto it = flags.find(id);
    return it != flags.end() && it->second;
}

void set_temp_flag(ImGuiContext* context, std::string_view id, bool value) {
    memory_of(context).flags.insert_or_assign(std::string(id), value);
}

std::optional<Instant> temp_instant(ImGuiContext* context, std::string_view id) {
    auto& instants = memory_of(context).instants;
    auto it = instants.find(id);
    if (it == instants.end()) return std::nullopt;
    return it->second;
}

void set_temp_instant(ImGuiContext* context, std::string_view id, Instant value) {
    memory_of(context).instants.insert_or_assign(std::string(id), value);
}

std::optional<Instant> zen_hint_started(ImGuiContext* context) { return temp_instant(context, "zen-hint"); }

ListKeys list_navigation_keys(FrameInput& input) {
    ListKeys keys;
    keys.up = consume_chord(input, Chord::of(Key::Up));
    keys.down = consume_chord(input, Chord::of(Key::Down));
    keys.enter = consume_chord(input, Chord::of(Key::Enter));
    keys.escape = consume_chord(input, Chord::of(Key::Escape));
    return keys;
}

ListKeys take_list_keys(FrameInput& input) {
    ListKeys keys;
    // Through the input's own removal, so the toolkit hides the taken keys from the query field
    // and every widget drawn later in the frame: an Enter the list took must not also act there.
    input.remove_if([&](const InputEvent& e) {
        if (e.kind != InputKind::Key || e.modifiers.ctrl || e.modifiers.command) return false;
        const bool list_key = e.key == Key::Up || e.key == Key::Down || e.key == Key::Enter || e.key == Key::Escape;
        if (!list_key) return false;
        if (!e.pressed) return true;  // its release goes with it
        if (e.key == Key::Up) ++keys.up;
        if (e.key == Key::Down) ++keys.down;
        if (e.key == Key::Enter) keys.enter = true;
        if (e.key == Key::Escape) keys.escape = true;
        return true;
    });
    return keys;
}

HistoryButtons mouse_history_buttons(const FrameInput& input) {
    HistoryButtons buttons;
    for (const InputEvent& e : input.events) {
        if (e.kind != InputKind::PointerButton || !e.pressed) continue;
        if (e.button == 3) buttons.back = true;
        if (e.button == 4) buttons.forward = true;
    }
    return buttons;
}

std::vector<std::string> dropped_file_paths(const FrameInput& input) { return input.dropped_files; }

bool window_on_top(ImGuiContext* context, std::string_view name) {
    if (!context) return false;
    // Windows are kept back to front; the last visible root window is on top.
    for (int i = context->Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* w = context->Windows[i];
        if (!w->WasActive || w->Hidden || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)))
            continue;
        return std::string_view(w->Name) == name;
    }
    return false;
}

bool current_window_hidden() {
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    return w && w->Hidden;
}

bool windows_settling(const ImGuiContext* context) {
    if (!context) return false;
    for (const ImGuiWindow* w : context->Windows) {
        if (!w->Active) continue;
        // Child regions are laid out by their window; popups and menus settle like windows.
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup)) continue;
        if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0) return true;
        if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
        if (w->Collapsed) continue;
        // The scroll bar follows the content a frame late: a window whose content now fits (or
        // no longer does) shows or drops it in the next frame.
        if (!(w->Flags & ImGuiWindowFlags_NoScrollbar) && w->ContentSizeExplicit.y == 0) {
            const float content = std::floor(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y) + w->WindowPadding.y * 2;
            const float room = w->SizeFull.y - w->TitleBarHeight() - w->MenuBarHeight();
            const bool needs = (w->Flags & ImGuiWindowFlags_AlwaysVerticalScrollbar) || content > room;
            if (needs != w->ScrollbarY) return true;
        }
        if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) continue;
        // What the next frame fits the window to (as the toolkit measures it when the window
        // begins) against what this frame's size was fitted to.
        const float x = w->ContentSizeExplicit.x != 0
                            ? w->ContentSizeExplicit.x
                            : std::floor(std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - w->DC.CursorStartPos.x);
        const float y = w->ContentSizeExplicit.y != 0
                            ? w->ContentSizeExplicit.y
                            : std::floor(std::max(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - w->DC.CursorStartPos.y);
        if (std::abs(x - w->ContentSizeIdeal.x) >= 1 || std::abs(y - w->ContentSizeIdeal.y) >= 1) return true;
    }
    return false;
}

std::optional<std::string> set_clipboard_through_ui(const std::string& text) {
    ImGuiContext* ui = thread_ui_context();
    if (!ui) return std::nullopt;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    std::optional<std::string> refused = put_on_clipboard(text);
    ImGui::SetCurrentContext(previous);
    return refused;
}

std::string clipboard_refused_text(const std::string& reason) {
    return translate_format("The text could not be put on the clipboard: {reason}", {{"reason", reason}});
}

std::optional<std::string> copy_through_ui_or_refusal(const std::string& text) {
    const std::optional<std::string> refused = set_clipboard_through_ui(text);
    if (!refused) return std::nullopt;
    return clipboard_refused_text(*refused);
}

}  // namespace quorvel
