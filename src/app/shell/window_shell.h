// The native window: an SDL2 window (X11) with the program's icon and an OpenGL 2.1-or-newer
// context, created on the main thread; the window library is initialised for its lifetime.
#pragma once

#include <expected>
#include <memory>
#include <string>

struct SDL_Window;

namespace quorvel {

struct WindowOptions {
    std::string title = "Pendrasolve";
    std::string app_id = "pendrasolve";  // the window's class on X11 and app id on Wayland
    int width = 1200;   // inner size in points
    int height = 960;
    bool with_icon = true;
    bool hidden = false;  // tests may keep the window unmapped
};

class WindowShell {
public:
    // Opens the window and its GL context. The error is the window library's or GL's text.
    static std::expected<std::unique_ptr<WindowShell>, std::string> open(const WindowOptions& options);
    ~WindowShell();
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    SDL_Window* sdl_window() const { return window_; }
    void* gl_context() const { return context_; }
    // Inner size in points and in framebuffer pixels.
    void size_points(int& w, int& h) const;
    void size_pixels(int& w, int& h) const;
    void set_title(const std::string& title);
    bool is_fullscreen() const;
    void swap();
    bool has_icon() const { return has_icon_; }
    // The GL_VERSION string of the context.
    const std::string& gl_version() const { return gl_version_; }

private:
    WindowShell() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool has_icon_ = false;
    std::string gl_version_;
    std::string title_;
};

// Writes the window's title properties on X11 (_NET_WM_NAME and WM_NAME) from the UTF-8 title;
// does nothing on other window systems.
void set_x11_title(SDL_Window* window, const std::string& title);

// The size a new window opens at: the asked size, made no larger than the screen's usable area
// (a side of 0 or less means the area is unknown and leaves that side as asked). Without it a
// screen smaller than the default gets a window whose menus and status bar lie off the screen
// wherever no window manager fits it.
struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};
WindowSize fit_to_screen(WindowSize asked, WindowSize usable);

// Parses the leading "major.minor" of a GL_VERSION string; false when it has none.
bool parse_gl_version(const std::string& text, int& major, int& minor);

}  // namespace quorvel
