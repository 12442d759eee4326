#include "app/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace quorvel {

namespace {

bool display_named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool show_message_box(const std::string& title, const std::string& text, bool is_error) {
    // Without a display the box cannot open, and trying would only add the helper program's
    // own complaint to what was already printed.
    if (!display_named("DISPLAY") && !display_named("WAYLAND_DISPLAY")) return false;
    const Uint32 flags = is_error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    return SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}

void print_message(const std::string& text, bool is_error) {
    std::FILE* out = is_error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    show_message_box("Pendrasolve", text, is_error);
}

}  // namespace quorvel
