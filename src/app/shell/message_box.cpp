#include "app/shell/message_box.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/system_open.h"

namespace quorvel {

namespace {

bool display_named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The desktop's own dialog through zenity, with the texts as arguments (never a shell line).
// False when zenity is missing or could not show anything, so the caller falls back to the box
// the window library draws itself.
bool show_zenity_box(const std::string& title, const std::string& text, bool is_error) {
    const auto pid = platform::start_program(
        platform::SystemCommand{"zenity", {is_error ? "--error" : "--info", "--no-markup", "--title", title, "--text", text}, {}});
    if (!pid) return false;
    // 0: OK, 1: closed by the person; anything else means no dialog was shown.
    const int code = platform::wait_program(*pid);
    return code == 0 || code == 1;
}

// Whether the text written to `fd` reaches someone: a terminal, a pipe (a pager, a script) or a
// file. A closed stream, the null device or the desktop's log socket reach no one.
bool stream_is_read(int fd) {
    if (::isatty(fd)) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode);
}

}  // namespace

bool show_message_box(const std::string& title, const std::string& text, bool is_error) {
    // Without a display the box cannot open, and trying would only add the helper program's
    // own complaint to what was already printed.
    if (!display_named("DISPLAY") && !display_named("WAYLAND_DISPLAY")) return false;
    if (show_zenity_box(title, text, is_error)) return true;
    const Uint32 flags = is_error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    return SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}

void print_message(const std::string& text, bool is_error) {
    std::FILE* out = is_error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    // Started from a terminal, a pipe or with the output in a file, the text is read there, and
    // a box would hold the terminal or the script until clicked; started from the desktop, the
    // box is all there is.
    if (::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO) || stream_is_read(fileno(out))) return;
    show_message_box("Pendrasolve", text, is_error);
}

}  // namespace quorvel
