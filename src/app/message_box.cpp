#include "app/message_box.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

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
    std::vector<std::string> args = {"zenity", is_error ? "--error" : "--info", "--no-markup", "--title", title,
                                     "--text", text};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // 0: OK, 1: closed by the person; anything else means no dialog was shown.
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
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
    show_message_box("Pendrasolve", text, is_error);
}

}  // namespace quorvel
