/*
 * Starts the window library, opens one window with its GL context, and undoes both when the shell
 * is destroyed. Opening runs in a fixed order: video driver, GL attributes, window, context,
 * version check, then the icon. The shell object exists as soon as the library is running, so a
 * later failure just drops it and its destructor releases whatever had been made. The size, title
 * and swap methods then work on that window and need it to have opened.
 */
#include "app/shell/window_shell.h"

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fmt/format.h>

#include "app/shell/program_icon.h"
#include "textutil.h"

namespace quorvel {

bool parse_gl_version(const std::string& text, int& major, int& minor) {
    // Plain GL begins with "major.minor"; GL ES has a prefix ("OpenGL ES 3.2").
    std::size_t i = text.find_first_of("0123456789");
    if (i == std::string::npos) return false;
    // From "OpenGL ES 3.2" the scan starts at the 3 and yields 3 and 2; "4.6.0" yields 4 and 6. A
    // lone "7" returns false although major has already been written, so callers must check the
    // result first.
    return std::sscanf(text.c_str() + i, "%d.%d", &major, &minor) == 2;
}

namespace {

// Only drivers that show a window: the library would otherwise fall back to an invisible
// off-screen surface when no display is reachable. A driver named in SDL_VIDEODRIVER wins.
std::expected<void, std::string> start_video() {
    const Uint32 systems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    // An empty variable counts as unset. A named driver gets one attempt, with no fallback to the
    // list below.
    if (const char* chosen = SDL_getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
        if (SDL_Init(systems) != 0) return std::unexpected(std::string(SDL_GetError()));
        return {};
    }
    std::string first_error;
    for (const char* driver : {"x11", "wayland"}) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_Init(systems) == 0) return {};
        // The string copies the message before SDL_Quit can clear it. If both drivers fail, the
        // caller sees the x11 error, not the later wayland one.
        if (first_error.empty()) first_error = SDL_GetError();
        // Clears what the failed attempt may have left initialised, so the next driver starts
        // afresh.
        SDL_Quit();
    }
    return std::unexpected(first_error);
}

// The window library takes the window's class (X11 WM_CLASS, Wayland app id) from these
// variables when its video part starts, and from nowhere else. They are set only for that
// moment: children started later must not inherit our class.
class WindowClassVariables {
public:
    explicit WindowClassVariables(const std::string& app_id) {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // Copied into a string because the setenv below may invalidate the pointer getenv
            // returned.
            if (const char* old = std::getenv(kNames[i])) saved_[i] = old;
            ::setenv(kNames[i], app_id.c_str(), 1);
        }
    }
    ~WindowClassVariables() {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // The optional tells a variable that was unset from one set to an empty string; the
            // first is removed again, the second gets its empty value back.
            if (saved_[i]) {
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    // A copy would restore the environment a second time when it is destroyed.
    WindowClassVariables(const WindowClassVariables&) = delete;
    WindowClassVariables& operator=(const WindowClassVariables&) = delete;

private:
    static constexpr std::array<const char*, 2> kNames{"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"};
    std::array<std::optional<std::string>, 2> saved_;
};

}  // namespace

WindowSize fit_to_screen(WindowSize asked, WindowSize usable) {
    // Each side is limited on its own: 1200x960 on a usable 1366x720 opens at 1200x720.
    if (usable.width > 0) asked.width = std::min(asked.width, usable.width);
    if (usable.height > 0) asked.height = std::min(asked.height, usable.height);
    return asked;
}

std::expected<std::unique_ptr<WindowShell>, std::string> WindowShell::open(const WindowOptions& options) {
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");  // compositions longer than 32 bytes
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    std::expected<void, std::string> started;
    {
        // Lives just for this block, so the variables are restored on success and failure alike
        // before anything else runs.
        const WindowClassVariables window_class(options.app_id);
        started = start_video();
    }
    if (!started) return std::unexpected(started.error());

    // From here the shell answers for shutting the library down, which is why the failure above
    // returns before creating it.
    std::unique_ptr<WindowShell> shell(new WindowShell());
    // GL attributes have to be set before the window is created, since they influence the pixel
    // format it gets.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    WindowSize usable;
    // If the bounds can't be read, usable stays 0x0, which fit_to_screen takes as unknown.
    if (SDL_Rect area{}; SDL_GetDisplayUsableBounds(0, &area) == 0) usable = {area.w, area.h};
    const WindowSize size = fit_to_screen({options.width, options.height}, usable);
    shell->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      size.width, size.height, flags);
    if (!shell->window_) {
        // Taken before the reset, because the destructor calls the library again and could change
        // its error text.
        std::string error = SDL_GetError();
        shell.reset();
        return std::unexpected(error);
    }
    shell->title_ = options.title;
    set_x11_title(shell->window_, options.title);
    shell->context_ = SDL_GL_CreateContext(shell->window_);
    if (!shell->context_) {
        std::string error = SDL_GetError();
        shell.reset();
        return std::unexpected(error);
    }
    SDL_GL_MakeCurrent(shell->window_, shell->context_);
    SDL_GL_SetSwapInterval(1);
    // Needs the context made current above; without one glGetString returns null, which becomes
    // the empty string here.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    shell->gl_version_ = version ? version : "";
    int major = 0, minor = 0;
    // The version asked for is a request, so the one obtained is checked: "1.4" is refused, "2.1"
    // passes.
    if (!parse_gl_version(shell->gl_version_, major, minor) || major < 2) {
        std::string error = fmt::format("the OpenGL version is {}", shell->gl_version_.empty() ? "unknown" : shell->gl_version_);
        shell.reset();
        return std::unexpected(error);
    }
    if (options.with_icon) {
        // The surface borrows these pixels without copying them, so the vector must outlive it.
        // Each pixel takes 4 bytes, hence the row pitch of kIconSize * 4.
        std::vector<std::uint8_t> icon = program_icon_rgba();
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), kIconSize, kIconSize, 32,
                                                                  kIconSize * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(shell->window_, surface);
            SDL_FreeSurface(surface);
            shell->has_icon_ = true;
        }
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    return shell;
}

WindowShell::~WindowShell() {
    // The context goes before its window, and the library last. The null checks matter for a shell
    // that open gave up halfway.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void WindowShell::size_points(int& w, int& h) const { SDL_GetWindowSize(window_, &w, &h); }
// Differs from the size in points on a high-density display: at a scale of 2, 1200 points are 2400
// pixels.
void WindowShell::size_pixels(int& w, int& h) const { SDL_GL_GetDrawableSize(window_, &w, &h); }

void WindowShell::set_title(const std::string& title) {
    // Compares the unescaped titles, so title_ must keep the text as given and not the escaped
    // form.
    if (title == title_) return;
    title_ = title;
    // A file name may hold a line feed or a NUL: the title bar shows them as escapes.
    const std::string shown = one_row_text(title);
    SDL_SetWindowTitle(window_, shown.c_str());
    set_x11_title(window_, shown);
}

bool WindowShell::is_fullscreen() const {
    // The desktop flag includes the plain fullscreen bit, so the test is for any shared bit, which
    // covers both modes.
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

// With the swap interval of 1 set in open, this may wait for the display's next refresh.
void WindowShell::swap() { SDL_GL_SwapWindow(window_); }

}  // namespace quorvel
