// The main window comes back where the user left it: its normal (restored) rectangle and
// whether it was maximized live in "window-placement.json" beside the state file, read when
// the App is built and written once when the window closes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct SDL_Window;

namespace quorvel {

struct SavedPlacement {
    std::array<std::int32_t, 4> normal_rect{};  // left, top, right, bottom
    bool maximized = false;
    bool operator==(const SavedPlacement&) const = default;
};

// The file's JSON: one object with "normal_rect" (four 32-bit integers) and "maximized", each
// exactly once, in either order, other members skipped, only white space after the object.
std::expected<SavedPlacement, std::string> parse_saved_placement(std::string_view bytes);

// The compact one-line form, without a trailing line break:
// {"normal_rect":[104,52,1304,1012],"maximized":false}
std::string saved_placement_json(const SavedPlacement& placement);

// Whether the rectangle is usable (left < right and top < bottom).
bool placement_rect_usable(const SavedPlacement& placement);

// The rectangle moved and cut to fit on one display (each left, top, right, bottom): the one
// holding most of it, else the first; no displays: the rectangle as it is.
std::array<std::int32_t, 4> clamp_rect_to_displays(const std::array<std::int32_t, 4>& rect,
                                                   const std::vector<std::array<std::int32_t, 4>>& displays);

// "window-placement.json" in the folder of the state file.
std::filesystem::path placement_path_for_state_file(const std::filesystem::path& state_file);
// The temporary file beside it: the extension replaced by the process id and ".tmp".
std::filesystem::path placement_temp_path(const std::filesystem::path& placement_path, long pid);

// Reads and checks the file; none when it is missing, not a plain file (opened without waiting,
// so a FIFO never holds the start), unreadable, malformed or its rectangle is empty or inverted.
std::optional<SavedPlacement> read_saved_placement(const std::filesystem::path& path);
// Writes the file through its temporary file and one rename, creating missing folders.
IoStatus write_saved_placement(const std::filesystem::path& path, const SavedPlacement& placement);

// The window's placement as the frame sees it: the last rectangle while the window was neither
// maximized, minimized nor full screen, and whether it is (or will come back) maximized. The
// window library cannot report the normal rectangle of a maximized window, hence the tracking.
struct PlacementTracker {
    std::optional<std::array<std::int32_t, 4>> normal_rect;
    bool maximized = false;

    // One observation of the window's state (rectangle as left, top, width, height).
    void observe(int x, int y, int width, int height, bool is_maximized, bool is_minimized, bool is_fullscreen);
    std::optional<SavedPlacement> placement() const;
};

// What the App keeps so that the exit hook can write the file.
struct PlacementTarget {
    std::filesystem::path path;
    SDL_Window* window = nullptr;
    PlacementTracker tracker;
};

// Asks the window manager for a dark title bar (an X11 window property that some window
// managers honour); does nothing on other window systems.
void set_dark_title_bar(SDL_Window* window);

// Gives the window its dark title bar; then, when `restore` is set and a state file path
// exists, reads the file and applies it to the window, and gives the target for the exit write
// (also when the file was missing or unusable).
std::optional<PlacementTarget> restore_window_placement(SDL_Window* window, bool restore,
                                                        const std::optional<std::filesystem::path>& state_file);
// Notes the window's state into the target's tracker (called every frame).
void note_window_placement(PlacementTarget& target);
// Writes the window's current placement to the target's file.
IoStatus capture_window_placement(PlacementTarget& target);

}  // namespace quorvel
