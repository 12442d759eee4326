#include "app/shell/imgui_platform.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "app/input/chord_match.h"
#include "app/input/clipboard_refusal.h"
#include "app/input/frame_clock.h"
#include "app/input/keyboard_handoff.h"
#include "app/ops/clipboard/clipboard_owner.h"
#include "app/ui/ui_context.h"
#include "app/shell/window_shell.h"

namespace quorvel {

namespace {

constexpr int kNoKey = -1;

int key_from_keycode(SDL_Keycode code) {
    if (code >= SDLK_a && code <= SDLK_z) return int(Key::A) + (code - SDLK_a);
    if (code >= SDLK_0 && code <= SDLK_9) return int(Key::Num0) + (code - SDLK_0);
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return int(Key::Num1) + (code - SDLK_KP_1);
    if (code >= SDLK_F1 && code <= SDLK_F12) return int(Key::F1) + (code - SDLK_F1);
    if (code >= SDLK_F13 && code <= SDLK_F24) return int(Key::F13) + (code - SDLK_F13);
    switch (code) {
    case SDLK_DOWN: return int(Key::Down);
    case SDLK_LEFT: return int(Key::Left);
    case SDLK_RIGHT: return int(Key::Right);
    case SDLK_UP: return int(Key::Up);
    case SDLK_ESCAPE: return int(Key::Escape);
    case SDLK_TAB: return int(Key::Tab);
    case SDLK_BACKSPACE: return int(Key::Backspace);
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return int(Key::Enter);
    case SDLK_SPACE: return int(Key::Space);
    case SDLK_INSERT: case SDLK_HELP: return int(Key::Insert);
    case SDLK_DELETE: return int(Key::Delete);
    case SDLK_HOME: return int(Key::Home);
    case SDLK_END: return int(Key::End);
    case SDLK_PAGEUP: return int(Key::PageUp);
    case SDLK_PAGEDOWN: return int(Key::PageDown);
    case SDLK_COPY: return int(Key::Copy);
    case SDLK_CUT: return int(Key::Cut);
    case SDLK_PASTE: return int(Key::Paste);
    case SDLK_COLON: return int(Key::Colon);
    case SDLK_COMMA: case SDLK_KP_COMMA: return int(Key::Comma);
    case SDLK_BACKSLASH: return int(Key::Backslash);
    case SDLK_SLASH: case SDLK_KP_DIVIDE: return int(Key::Slash);
    case SDLK_KP_VERTICALBAR: return int(Key::Pipe);
    case SDLK_QUESTION: return int(Key::Questionmark);
    case SDLK_EXCLAIM: return int(Key::Exclamationmark);
    case SDLK_LEFTBRACKET: return int(Key::OpenBracket);
    case SDLK_RIGHTBRACKET: return int(Key::CloseBracket);
    case SDLK_KP_LEFTBRACE: return int(Key::OpenCurlyBracket);
    case SDLK_KP_RIGHTBRACE: return int(Key::CloseCurlyBracket);
    case SDLK_BACKQUOTE: return int(Key::Backtick);
    case SDLK_MINUS: case SDLK_KP_MINUS: return int(Key::Minus);
    case SDLK_PERIOD: case SDLK_KP_PERIOD: case SDLK_KP_DECIMAL: return int(Key::Period);
    case SDLK_PLUS: case SDLK_KP_PLUS: return int(Key::Plus);
    case SDLK_EQUALS: case SDLK_KP_EQUALS: return int(Key::Equals);
    case SDLK_SEMICOLON: return int(Key::Semicolon);
    case SDLK_QUOTE: return int(Key::Quote);
    case SDLK_KP_0: return int(Key::Num0);
    case SDLK_AC_BACK: return int(Key::BrowserBack);
    default: return kNoKey;
    }
}

// The punctuation keys of the main block are named by where they sit on a US keyboard,
// whatever the layout prints on them: layouts move these symbols about or put them on a third
// level (a German keyboard types "[" with AltGr+8), so only the position makes every chord on
// them pressable. Shift on a bracket key is the brace the US keyboard prints above it, with
// Shift still held, which is how the brace chords are written.
int key_from_punctuation_position(SDL_Scancode code, bool shift) {
    switch (code) {
    case SDL_SCANCODE_MINUS: return int(Key::Minus);
    case SDL_SCANCODE_EQUALS: return int(Key::Equals);
    case SDL_SCANCODE_LEFTBRACKET: return int(shift ? Key::OpenCurlyBracket : Key::OpenBracket);
    case SDL_SCANCODE_RIGHTBRACKET: return int(shift ? Key::CloseCurlyBracket : Key::CloseBracket);
    case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSHASH: return int(Key::Backslash);
    case SDL_SCANCODE_SEMICOLON: return int(Key::Semicolon);
    case SDL_SCANCODE_APOSTROPHE: return int(Key::Quote);
    case SDL_SCANCODE_GRAVE: return int(Key::Backtick);
    case SDL_SCANCODE_COMMA: return int(Key::Comma);
    case SDL_SCANCODE_PERIOD: return int(Key::Period);
    case SDL_SCANCODE_SLASH: return int(Key::Slash);
    default: return kNoKey;
    }
}

// Layouts without Latin letters still reach letter and digit chords through the key position.
int key_from_scancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return int(Key::A) + (code - SDL_SCANCODE_A);
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return int(Key::Num1) + (code - SDL_SCANCODE_1);
    if (code == SDL_SCANCODE_0) return int(Key::Num0);
    if (code == SDL_SCANCODE_NONUSBACKSLASH) return int(Key::IntlBackslash);
    return kNoKey;
}

Modifiers modifiers_from(Uint16 mod) {
    Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.command = m.ctrl;  // Control is the command modifier here
    return m;
}

int button_index(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

// The key a clipboard event stands for in the toolkit's own shortcut handling.
int clipboard_key(InputKind kind) {
    switch (kind) {
    case InputKind::Copy: return int(Key::C);
    case InputKind::Cut: return int(Key::X);
    case InputKind::Paste: return int(Key::V);
    default: return kNoKey;
    }
}

const char* get_clipboard(void* user) {
    auto* store = static_cast<std::string*>(user);
    // A long text this program put there is read where it is kept: the toolkit would ask the X
    // server for it in one piece.
    if (const std::shared_ptr<const std::string> owned = owned_clipboard_text()) {
        *store = *owned;
        return store->c_str();
    }
    char* text = SDL_GetClipboardText();
    *store = text ? text : "";
    SDL_free(text);
    return store->c_str();
}

void set_clipboard(void*, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length > kLongestToolkitClipboardText) {
        last_clipboard_refusal() = put_text_on_clipboard(std::string(text, length));
        return;
    }
    release_clipboard();
    last_clipboard_refusal().reset();
    if (SDL_SetClipboardText(text) != 0) last_clipboard_refusal() = std::string(SDL_GetError());
}

// Whether a text event is the character of a shortcut chord rather than typing: Ctrl or the
// left Alt held with the key. The right Alt is AltGr on many layouts (a German AltGr+Q types
// "@"), so its text stays unless it is the key's own character, which is what the right Alt of
// a layout without a third level gives.
bool typed_with_shortcut_modifier(Uint16 mod, SDL_Keycode key, const char* text) {
    if ((mod & KMOD_CTRL) || (mod & KMOD_LALT)) return true;
    if (!(mod & KMOD_RALT) || !text[0] || text[1]) return false;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    const int lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return key == SDL_Keycode(lower);
}

void set_ime_position(int x, int y) {
    SDL_Rect rect{x, y, 1, 20};
    SDL_SetTextInputRect(&rect);
}

}  // namespace

std::optional<Key> key_of_press(std::int32_t keycode, int scancode, bool shift) {
    int key = key_from_punctuation_position(SDL_Scancode(scancode), shift);
    if (key == kNoKey) key = key_from_keycode(SDL_Keycode(keycode));
    if (key == kNoKey) key = key_from_scancode(SDL_Scancode(scancode));
    if (key == kNoKey) return std::nullopt;
    return Key(key);
}

ImGuiPlatform::ImGuiPlatform(WindowShell& shell) : shell_(shell) {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "quorvel-sdl2";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.KeyMap[ImGuiKey_Tab] = int(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = int(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = int(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = int(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = int(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = int(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = int(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = int(Key::Home);
    io.KeyMap[ImGuiKey_End] = int(Key::End);
    io.KeyMap[ImGuiKey_Insert] = int(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = int(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = int(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = int(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = int(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = int(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = int(Key::Enter);
    io.KeyMap[ImGuiKey_A] = int(Key::A);
    io.KeyMap[ImGuiKey_C] = int(Key::C);
    io.KeyMap[ImGuiKey_V] = int(Key::V);
    io.KeyMap[ImGuiKey_X] = int(Key::X);
    io.KeyMap[ImGuiKey_Y] = int(Key::Y);
    io.KeyMap[ImGuiKey_Z] = int(Key::Z);
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;
    io.ClipboardUserData = &clipboard_;
    io.ImeSetInputScreenPosFn = set_ime_position;

    const SDL_SystemCursor system_cursors[9] = {
        SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO};
    static_assert(ImGuiMouseCursor_COUNT == 9);
    for (int i = 0; i < 9; ++i) cursors_[i] = SDL_CreateSystemCursor(system_cursors[i]);
    last_time_ = std::chrono::steady_clock::now();
}

ImGuiPlatform::~ImGuiPlatform() {
    for (void* c : cursors_) {
        if (c) SDL_FreeCursor(static_cast<SDL_Cursor*>(c));
    }
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = nullptr;
    io.SetClipboardTextFn = nullptr;
    io.ImeSetInputScreenPosFn = nullptr;
}

EventEffect ImGuiPlatform::handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        return EventEffect::CloseRequest;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return EventEffect::CloseRequest;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            InputEvent e = InputEvent::simple(InputKind::Focus);
            e.pressed = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            pending_.events.push_back(e);
            return EventEffect::Input;
        }
        case SDL_WINDOWEVENT_LEAVE: {
            InputEvent e = InputEvent::simple(InputKind::PointerMoved);
            e.x = e.y = -1e9f;
            pending_.events.push_back(e);
            return EventEffect::Input;
        }
        default:
            return EventEffect::Repaint;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The modifiers as of this key event, for the text event that follows it (the state the
        // window library holds now may already be past the key's release).
        key_mods_ = event.key.keysym.mod;
        if (event.type == SDL_KEYDOWN) last_key_ = event.key.keysym.sym;
        const Modifiers m = modifiers_from(event.key.keysym.mod);
        const std::optional<Key> found = key_of_press(event.key.keysym.sym, event.key.keysym.scancode, m.shift);
        if (!found) return EventEffect::Input;  // modifier keys and keys without a number
        const bool pressed = event.type == SDL_KEYDOWN;
        const Key k = *found;
        if (pressed && m.command && !m.alt && !m.shift && (k == Key::C || k == Key::X || k == Key::V)) {
            InputEvent e = InputEvent::simple(k == Key::C ? InputKind::Copy : k == Key::X ? InputKind::Cut : InputKind::Paste);
            e.modifiers = m;
            e.repeat = event.key.repeat != 0;
            pending_.events.push_back(e);
            return EventEffect::Input;
        }
        pending_.events.push_back(pressed ? InputEvent::key_press(k, m, event.key.repeat != 0)
                                          : InputEvent::key_release(k, m));
        return EventEffect::Input;
    }
    case SDL_TEXTINPUT:
        if (typed_with_shortcut_modifier(key_mods_, last_key_, event.text.text)) return EventEffect::None;
        pending_.events.push_back(InputEvent::typed(event.text.text));
        return EventEffect::Input;
    case SDL_TEXTEDITING: {
        InputEvent e = InputEvent::simple(InputKind::Composition);
        e.text = event.edit.text;
        e.cursor_start = std::uint32_t(std::max(event.edit.start, 0));
        e.cursor_length = std::uint32_t(std::max(event.edit.length, 0));
        pending_.events.push_back(e);
        return EventEffect::Input;
    }
    case SDL_TEXTEDITING_EXT: {
        // A composition longer than the short event holds.
        InputEvent e = InputEvent::simple(InputKind::Composition);
        if (event.editExt.text) {
            e.text = event.editExt.text;
            SDL_free(event.editExt.text);
        }
        e.cursor_start = std::uint32_t(std::max(event.editExt.start, 0));
        e.cursor_length = std::uint32_t(std::max(event.editExt.length, 0));
        pending_.events.push_back(e);
        return EventEffect::Input;
    }
    case SDL_MOUSEMOTION: {
        InputEvent e = InputEvent::simple(InputKind::PointerMoved);
        e.x = float(event.motion.x);
        e.y = float(event.motion.y);
        pending_.events.push_back(e);
        return EventEffect::Input;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int b = button_index(event.button.button);
        if (b < 0) return EventEffect::Input;
        InputEvent e = InputEvent::simple(InputKind::PointerButton);
        e.button = b;
        e.pressed = event.type == SDL_MOUSEBUTTONDOWN;
        e.x = float(event.button.x);
        e.y = float(event.button.y);
        // The modifiers as of the click, from the key events before it: on a slow frame the
        // window library's own state may already be past a Ctrl let go right after the click.
        e.modifiers = modifiers_from(key_mods_);
        e.received = std::chrono::steady_clock::now();
        pending_.events.push_back(e);
        return EventEffect::Input;
    }
    case SDL_MOUSEWHEEL: {
        InputEvent e = InputEvent::simple(InputKind::Wheel);
        float x = event.wheel.preciseX, y = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
        e.x = x;
        e.y = y;
        // Ctrl+wheel zooms the text view, which reads the modifiers from the event itself.
        e.modifiers = modifiers_from(key_mods_);
        pending_.events.push_back(e);
        return EventEffect::Input;
    }
    case SDL_DROPFILE:
        if (event.drop.file) {
            pending_.dropped_files.emplace_back(event.drop.file);
            SDL_free(event.drop.file);
        }
        return EventEffect::Input;
    case SDL_DROPTEXT:
        if (event.drop.file) SDL_free(event.drop.file);  // dropped bytes without a path
        return EventEffect::Input;
    default:
        return EventEffect::None;
    }
}

bool ImGuiPlatform::has_deferred_releases() const {
    return std::any_of(release_next_.begin(), release_next_.end(), [](bool b) { return b; }) ||
           std::any_of(mouse_release_next_.begin(), mouse_release_next_.end(), [](bool b) { return b; });
}

bool ImGuiPlatform::has_held_back_input() const { return !pending_.events.empty(); }

void ImGuiPlatform::take_input(FrameInput& input) {
    input.set_removal_listener({});
    input.modifiers = modifiers_from(Uint16(SDL_GetModState()));
    // A field asked for the keyboard: what arrived since waits, in order, for the frame after the
    // one in which it holds the keyboard. So it does behind a copy or cut still on its way to the
    // clipboard, for the paste or edit typed after it.
    if (ui_keyboard_handoff().hold(std::uint64_t(ImGui::GetFrameCount()) + 1, ctx_memory_flag(ImGui::GetCurrentContext())) ||
        ui_clipboard_jobs().hold()) {
        input.events.clear();
        input.dropped_files.clear();
        return;
    }
    // Typed fast, or on a slow frame, "NEW" and Ctrl+N would else share a frame: its shortcut
    // runs first, so "NEW" would go into the tab that Ctrl+N opens and the shortcut would take
    // the typed "N" for its own letter. The rest waits for the next frame.
    const std::size_t take = events_of_one_frame(pending_.events, shown_input());
    const auto split = pending_.events.begin() + std::ptrdiff_t(take);
    input.events.assign(std::make_move_iterator(pending_.events.begin()), std::make_move_iterator(split));
    pending_.events.erase(pending_.events.begin(), split);
    input.dropped_files = std::move(pending_.dropped_files);
    pending_.dropped_files.clear();
    input.modifiers = modifiers_from(Uint16(SDL_GetModState()));
}

ShownInput ImGuiPlatform::shown_input() const {
    const ImGuiIO& io = ImGui::GetIO();
    ShownInput shown;
    for (int k = 0; k <= kKeyCount; ++k) {
        shown.down[std::size_t(k)] = io.KeysDown[k];
        shown.releasing[std::size_t(k)] = release_next_[std::size_t(k)];
    }
    shown.button_releasing = mouse_release_next_;
    shown.x = mouse_x_;
    shown.y = mouse_y_;
    return shown;
}

void ImGuiPlatform::new_frame(FrameInput& input) {
    ImGuiIO& io = ImGui::GetIO();

    int w = 0, h = 0, pw = 0, ph = 0;
    shell_.size_points(w, h);
    shell_.size_pixels(pw, ph);
    io.DisplaySize = ImVec2(float(w), float(h));
    if (w > 0 && h > 0) io.DisplayFramebufferScale = ImVec2(float(pw) / float(w), float(ph) / float(h));
    const auto at = toolkit_frame_time(std::chrono::steady_clock::now(), last_time_, input.events, pending_.events);
    const float dt = std::chrono::duration<float>(at - last_time_).count();
    io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
    last_time_ = at;

    // Pointer: a press released within the frame stays down until the next one.
    std::array<bool, 5> pressed_now{};
    for (int b = 0; b < 5; ++b) {
        if (mouse_release_next_[b]) mouse_held_[b] = false;
        mouse_release_next_[b] = false;
    }
    for (const InputEvent& e : input.events) {
        if (e.kind == InputKind::PointerMoved) {
            mouse_x_ = e.x, mouse_y_ = e.y;
        } else if (e.kind == InputKind::PointerButton) {
            mouse_x_ = e.x, mouse_y_ = e.y;
            if (e.pressed) {
                mouse_held_[e.button] = true;
                pressed_now[e.button] = true;
            } else if (pressed_now[e.button]) {
                mouse_release_next_[e.button] = true;
            } else {
                mouse_held_[e.button] = false;
            }
        } else if (e.kind == InputKind::Wheel) {
            io.MouseWheel += e.y;
            io.MouseWheelH += e.x;
        }
    }
    io.MousePos = mouse_x_ < -1e8f ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(mouse_x_, mouse_y_);
    for (int b = 0; b < 5; ++b) io.MouseDown[b] = mouse_held_[b];

    feed_keys(input);
    // The toolkit reads the keys of a frame with the modifiers they were pressed with: a chord
    // pressed and let go within one frame (Ctrl+A typed quickly) has its modifier up again by
    // the time the frame starts, and Shift held now for a key still waiting for the next frame
    // is not this frame's (Left would select). Clicks and clipboard events count as presses; a
    // frame without presses has the modifiers held now.
    Modifiers with_keys;
    bool any_press = false;
    for (const InputEvent& e : input.events) {
        const bool press = (e.kind == InputKind::Key || e.kind == InputKind::PointerButton) && e.pressed;
        if (!press && clipboard_key(e.kind) == kNoKey) continue;
        any_press = true;
        with_keys.ctrl = with_keys.ctrl || e.modifiers.ctrl;
        with_keys.shift = with_keys.shift || e.modifiers.shift;
        with_keys.alt = with_keys.alt || e.modifiers.alt;
    }
    if (!any_press) with_keys = input.modifiers;
    io.KeyCtrl = with_keys.ctrl;
    io.KeyShift = with_keys.shift;
    io.KeyAlt = with_keys.alt;
    io.KeySuper = false;

    for (const InputEvent& e : input.events) {
        if (e.kind == InputKind::Text) io.AddInputCharactersUTF8(e.text.c_str());
    }
    chars_fed_ = std::size_t(io.InputQueueCharacters.Size);

    const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor != last_cursor_) {
        last_cursor_ = cursor;
        if (cursor == ImGuiMouseCursor_None || io.MouseDrawCursor) {
            SDL_ShowCursor(SDL_FALSE);
        } else {
            SDL_SetCursor(static_cast<SDL_Cursor*>(cursors_[cursor] ? cursors_[cursor] : cursors_[0]));
            SDL_ShowCursor(SDL_TRUE);
        }
    }

    ImGui::NewFrame();
    current_ = &input;
    input.set_removal_listener([this](const InputEvent& e) { on_removed(e); });
}

void ImGuiPlatform::feed_keys(FrameInput& input) {
    ImGuiIO& io = ImGui::GetIO();
    std::array<bool, kKeyCount + 1> pressed_now{};
    for (int k = 0; k <= kKeyCount; ++k) {
        // A key let go within the last frame is up now; a press consumed in that frame hid it
        // from the toolkit until its release, which has come, so the next press shows again.
        if (release_next_[k]) held_[k] = false, suppressed_[k] = false;
        release_next_[k] = false;
    }
    for (const InputEvent& e : input.events) {
        int k = kNoKey;
        bool pressed = e.pressed;
        if (e.kind == InputKind::Key) {
            k = int(e.key);
        } else if (int ck = clipboard_key(e.kind); ck != kNoKey) {
            k = ck;
            pressed = true;
        }
        if (k == kNoKey) continue;
        if (pressed) {
            held_[k] = true;
            pressed_now[k] = true;
        } else {
            if (pressed_now[k]) release_next_[k] = true;
            else held_[k] = false;
            suppressed_[k] = false;
        }
    }
    for (int k = 0; k <= kKeyCount; ++k) io.KeysDown[k] = held_[k] && !suppressed_[k];
    // Ctrl+Tab is the tab switcher's; the toolkit would draw its own list of windows over it.
    if (input.modifiers.ctrl) io.KeysDown[int(Key::Tab)] = false;
}

void ImGuiPlatform::on_removed(const InputEvent& e) {
    int k = kNoKey;
    if (e.kind == InputKind::Key && e.pressed) k = int(e.key);
    else k = clipboard_key(e.kind);
    if (k != kNoKey) {
        // Hidden from widgets drawn later in this frame and until the key is released.
        ImGuiIO& io = ImGui::GetIO();
        suppressed_[k] = true;
        io.KeysDown[k] = false;
        io.KeysDownDuration[k] = -1.0f;
        return;
    }
    if (e.kind == InputKind::Text) rebuild_characters();
}

void ImGuiPlatform::rebuild_characters() {
    ImGuiIO& io = ImGui::GetIO();
    // A text field that already took the characters has emptied the queue: nothing to hide.
    if (!current_ || std::size_t(io.InputQueueCharacters.Size) != chars_fed_) return;
    io.InputQueueCharacters.resize(0);
    for (const InputEvent& e : current_->events) {
        if (e.kind == InputKind::Text) io.AddInputCharactersUTF8(e.text.c_str());
    }
    chars_fed_ = std::size_t(io.InputQueueCharacters.Size);
}

}  // namespace quorvel
