/*
 * Carries the main window's rectangle and maximized flag from one run to the next through a small
 * JSON file. At start, `restore_window_placement` reads and checks the file, fits the rectangle to
 * the present displays, applies it and returns a `PlacementTarget`. `note_window_placement` then
 * feeds the SDL window's state into that target's tracker, and `capture_window_placement` takes
 * one last observation and writes the result. A file that fails a check counts as no file, while a
 * failed write is reported as an `IoStatus`. Rectangles are kept as edges, whereas SDL works with
 * position and size, so the two forms are converted on the way in and out.
 */
#include "app/shell/placement.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>
#include <nlohmann/json.hpp>
#include <system_error>

#include "state/data_folder.h"
#include "state/state_store.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// A reader of exactly the placement object: nlohmann's event interface tells members apart,
// so a repeated member, a fraction or a value outside 32 bits can be refused.
class PlacementReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> error;
    // Both results stay empty until their value has been read, which lets the caller tell a
    // missing member from a zero or false one.
    std::optional<std::array<std::int32_t, 4>> rect;
    std::optional<bool> maximized;

    bool null() override { return scalar("null"); }
    bool boolean(bool value) override {
        // In the array form `[[104,52,1304,1012],false]` the flag is valid just at position 1,
        // after the rectangle; a second flag finds position 2 and is refused.
        if (depth_ == 1 && top_array_) {
            if (position_ != 1) return fail("the placement array holds its values out of order");
            maximized = value;
            ++position_;
            return true;
        }
        if (depth_ == 1 && member_ == Member::Maximized) {
            maximized = value;
            return true;
        }
        return scalar("a boolean");
    }
    bool number_integer(number_integer_t value) override { return integer(value); }
    // The parser reports non-negative integers here and negative ones through `number_integer`. A
    // value above the signed 64-bit maximum is caught before the cast, which would change it.
    bool number_unsigned(number_unsigned_t value) override {
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return integer_out_of_range();
        return integer(std::int64_t(value));
    }
    // Integers too large for 64 bits also arrive here, as floating point: refused in the rectangle
    // just like 1.5, accepted in a skipped member.
    bool number_float(number_float_t, const string_t&) override { return scalar("a fraction"); }
    bool string(string_t&) override { return scalar("a string"); }
    bool binary(binary_t&) override { return fail("binary data"); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return nested();
    }
    bool key(string_t& name) override {
        // Names inside a skipped value are ignored, so a nested "maximized" neither sets the flag
        // nor counts as a repeat.
        if (depth_ != 1) return true;
        if (name == "normal_rect") return take_member(Member::NormalRect, rect_seen_);
        if (name == "maximized") return take_member(Member::Maximized, maximized_seen_);
        member_ = Member::Other;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            // The array form: exactly the rectangle, then the flag.
            depth_ = 1;
            top_array_ = true;
            return true;
        }
        if (depth_ == 1 && top_array_ && position_ != 0) return fail("the placement array holds its values out of order");
        if (depth_ == 1 && (member_ == Member::NormalRect || top_array_)) {
            depth_ = 2;
            in_rect_ = true;
            values_ = 0;
            return true;
        }
        return nested();
    }
    bool end_array() override {
        if (in_rect_ && depth_ == 2) {
            in_rect_ = false;
            depth_ = 1;
            // Too few numbers show up only here; a fifth one is already refused in `integer`,
            // before it could be written past the end of `current_`.
            if (values_ != 4) return fail("normal_rect does not hold four numbers");
            rect = current_;
            if (top_array_) ++position_;
            return true;
        }
        if (depth_ == 1 && top_array_) {
            if (position_ != 2) return fail("the placement array does not hold two values");
            depth_ = 0;
            return true;
        }
        return close();
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(fmt::format("not JSON at byte {}: {}", position, e.what()));
    }

private:
    enum class Member { None, NormalRect, Maximized, Other };

    // Keeps the first reason and returns false, which a handler passes on to make the parser stop.
    bool fail(std::string why) {
        if (!error) error = std::move(why);
        return false;
    }
    bool take_member(Member m, bool& seen) {
        if (seen) return fail("a member appears twice");
        seen = true;
        member_ = m;
        return true;
    }
    // Opening a value nested inside a member: only skipped members may hold those.
    bool nested() {
        if (depth_ == 1 && member_ == Member::Other) {
            // `skip_depth_` counts the open arrays and objects of a skipped value while `depth_`
            // stays 3. For `[{}]` it goes 1, 2, 1, 0, and on reaching 0 `close` puts `depth_` back
            // to 1.
            skip_depth_ = 1;
            depth_ = 3;
            return true;
        }
        if (depth_ >= 3) {
            // The placement object itself is one level.
            if (++skip_depth_ + 1 > kMaxNesting) return fail("the placement is nested too deeply");
            return true;
        }
        return fail("unexpected nesting in the placement");
    }
    bool close() {
        if (depth_ >= 3) {
            if (--skip_depth_ == 0) depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            depth_ = 0;
            return true;
        }
        return fail("unbalanced placement");
    }
    // Decides about a value that fits neither wanted member: accepted inside a skipped member,
    // refused elsewhere. The 1 in `{"maximized":1}` ends here as an error.
    bool scalar(const char* what) {
        if (depth_ == 0) return fail("the placement is not an object");
        if (depth_ == 1 && top_array_) return fail(fmt::format("unexpected {} in the placement array", what));
        if (depth_ >= 3 || (depth_ == 1 && member_ == Member::Other)) return true;
        return fail(fmt::format("unexpected {} in the placement", what));
    }
    bool integer(std::int64_t value) {
        if (in_rect_ && depth_ == 2) {
            if (values_ >= 4) return fail("normal_rect holds more than four numbers");
            if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
                return integer_out_of_range();
            current_[values_++] = std::int32_t(value);
            return true;
        }
        return scalar("a number");
    }
    bool integer_out_of_range() {
        if (in_rect_ && depth_ == 2) return fail("a rectangle value does not fit in 32 bits");
        return scalar("a number");
    }

    static constexpr int kMaxNesting = 128;

    int depth_ = 0;  // 0 outside, 1 in the object (or array form), 2 in normal_rect, 3 inside a skipped value
    bool top_array_ = false;
    int position_ = 0;  // values of the array form seen
    int skip_depth_ = 0;
    Member member_ = Member::None;
    bool rect_seen_ = false;
    bool maximized_seen_ = false;
    bool in_rect_ = false;
    std::size_t values_ = 0;
    std::array<std::int32_t, 4> current_{};
};

}  // namespace

// Checks for both values after the parse, because `{}` is well-formed and leaves the reader
// without an error.
std::expected<SavedPlacement, std::string> parse_saved_placement(std::string_view bytes) {
    PlacementReader reader;
    bool ok = false;
    try {
        // Strict: only white space may follow the object.
        ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json, true,
                                       false);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(reader.error.value_or("not a placement"));
    if (!reader.rect) return std::unexpected(std::string("normal_rect is missing"));
    if (!reader.maximized) return std::unexpected(std::string("maximized is missing"));
    return SavedPlacement{*reader.rect, *reader.maximized};
}

// Doubled braces are literal ones to fmt. Nothing needs escaping, as only integers and true or
// false are filled in.
std::string saved_placement_json(const SavedPlacement& p) {
    return fmt::format(R"({{"normal_rect":[{},{},{},{}],"maximized":{}}})", p.normal_rect[0], p.normal_rect[1],
                       p.normal_rect[2], p.normal_rect[3], p.maximized ? "true" : "false");
}

// Compares the edges instead of subtracting them, as right minus left can overflow 32 bits, for
// instance with -2000000000 and 2000000000.
bool placement_rect_usable(const SavedPlacement& p) {
    return p.normal_rect[0] < p.normal_rect[2] && p.normal_rect[1] < p.normal_rect[3];
}

// A state file without a folder part has an empty parent, which gives the bare name, relative to
// the current folder.
fs::path placement_path_for_state_file(const fs::path& state_file) {
    return state_file.parent_path() / "window-placement.json";
}

// Process 4321 gets `window-placement.4321.tmp`. Staying in the same folder lets a rename put it
// in place, and the id keeps two running processes off each other's temporary file.
fs::path placement_temp_path(const fs::path& placement_path, long pid) {
    fs::path temp = placement_path;
    temp.replace_extension(fmt::format(".{}.tmp", pid));
    return temp;
}

// Picks a display, cuts the size to it, then shifts the rectangle inside. On {0,0,1920,1080},
// {1800,900,3000,1800} keeps its 1200 by 900 and becomes {720,180,1920,1080}. Differences are
// taken in 64 bits because two 32-bit edges can lie further apart than 32 bits hold.
std::array<std::int32_t, 4> clamp_rect_to_displays(const std::array<std::int32_t, 4>& rect,
                                                   const std::vector<std::array<std::int32_t, 4>>& displays) {
    if (displays.empty()) return rect;
    const auto overlap = [&](const std::array<std::int32_t, 4>& d) {
        const std::int64_t w = std::min<std::int64_t>(rect[2], d[2]) - std::max<std::int64_t>(rect[0], d[0]);
        const std::int64_t h = std::min<std::int64_t>(rect[3], d[3]) - std::max<std::int64_t>(rect[1], d[1]);
        return w > 0 && h > 0 ? w * h : 0;
    };
    // The display holding most of the rectangle, else the first one.
    std::size_t best = 0;
    for (std::size_t i = 1; i < displays.size(); ++i) {
        // Strictly greater, so a tie, or no overlap at all, leaves the earlier display chosen.
        if (overlap(displays[i]) > overlap(displays[best])) best = i;
    }
    const auto& d = displays[best];
    const std::int64_t display_w = std::int64_t(d[2]) - d[0], display_h = std::int64_t(d[3]) - d[1];
    if (display_w <= 0 || display_h <= 0) return rect;
    const std::int64_t w = std::min<std::int64_t>(std::int64_t(rect[2]) - rect[0], display_w);
    const std::int64_t h = std::min<std::int64_t>(std::int64_t(rect[3]) - rect[1], display_h);
    // With the size already cut, `d[2] - w` is never below `d[0]`; `std::clamp` needs its bounds
    // in that order.
    const std::int64_t left = std::clamp<std::int64_t>(rect[0], d[0], d[2] - w);
    const std::int64_t top = std::clamp<std::int64_t>(rect[1], d[1], d[3] - h);
    return {std::int32_t(left), std::int32_t(top), std::int32_t(left + w), std::int32_t(top + h)};
}

std::optional<SavedPlacement> read_saved_placement(const fs::path& path) {
    // Without waiting: a FIFO under the name would hold the start for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the one read, even if the name is
    // given to another file meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char piece[4096];
    ssize_t n = 0;
    // A read interrupted by a signal is repeated. The loop ends with `n` at 0 for the end of the
    // file or negative for an error.
    while ((n = ::read(fd, piece, sizeof piece)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // `n` still holds the last read's result: after an error the partial text is dropped, not
    // parsed.
    if (n < 0) return std::nullopt;
    auto parsed = parse_saved_placement(text);
    if (!parsed || !placement_rect_usable(*parsed)) return std::nullopt;
    return *parsed;
}

IoStatus write_saved_placement(const fs::path& path, const SavedPlacement& placement) {
    // A bare file name has an empty parent, so there is no folder to make.
    if (path.has_parent_path()) {
        if (auto made = create_private_folder(path.parent_path()); !made) return made;
    }
    return write_file_atomically(path, placement_temp_path(path, long(::getpid())), saved_placement_json(placement));
}

// A window of 1200 by 960 at 104,52 is noted as {104,52,1304,1012}. Maximizing it then changes the
// flag alone, so the rectangle to return to survives; minimized and full-screen frames change
// neither.
void PlacementTracker::observe(int x, int y, int width, int height, bool is_maximized, bool is_minimized,
                               bool is_fullscreen) {
    if (is_fullscreen || is_minimized) return;  // a minimized window comes back as it was
    maximized = is_maximized;
    if (!is_maximized && width > 0 && height > 0) normal_rect = std::array<std::int32_t, 4>{x, y, x + width, y + height};
}

// Empty until a normal rectangle is known: a window seen only maximized has a flag but nothing to
// go back to.
std::optional<SavedPlacement> PlacementTracker::placement() const {
    if (!normal_rect) return std::nullopt;
    return SavedPlacement{*normal_rect, maximized};
}

std::optional<PlacementTarget> restore_window_placement(SDL_Window* window, bool restore,
                                                        const std::optional<fs::path>& state_file) {
    if (!window) return std::nullopt;
    set_dark_title_bar(window);  // whatever the theme, also without a restore
    if (!restore || !state_file) return std::nullopt;
    PlacementTarget target{placement_path_for_state_file(*state_file), window, {}};
    if (auto saved = read_saved_placement(target.path)) {
        // A rectangle far beyond the screens (a damaged file, a display since removed) would
        // make a window the renderer cannot draw: it is brought onto the displays first.
        std::vector<std::array<std::int32_t, 4>> displays;
        // A display whose bounds cannot be had is left out. A negative count, SDL's error result,
        // skips the loop, and an empty list leaves the rectangle as saved.
        for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
            SDL_Rect bounds{};
            if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
                displays.push_back({bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
        }
        saved->normal_rect = clamp_rect_to_displays(saved->normal_rect, displays);
        const auto& r = saved->normal_rect;
        // The order matters: the window first leaves any maximized or minimized state, so that
        // position and size apply to its normal state, and is maximized last.
        SDL_RestoreWindow(window);
        SDL_SetWindowPosition(window, r[0], r[1]);
        SDL_SetWindowSize(window, r[2] - r[0], r[3] - r[1]);
        // Seeds the tracker, since `observe` takes no rectangle from a maximized window; otherwise
        // one restored maximized and closed that way would have no normal rectangle to save.
        target.tracker.normal_rect = r;
        if (saved->maximized) SDL_MaximizeWindow(window);
        target.tracker.maximized = saved->maximized;
    }
    // Also runs when no file was usable, so a window in its normal state gives the tracker a first
    // rectangle at once.
    note_window_placement(target);
    return target;
}

void note_window_placement(PlacementTarget& target) {
    if (!target.window) return;
    const Uint32 flags = SDL_GetWindowFlags(target.window);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(target.window, &x, &y);
    SDL_GetWindowSize(target.window, &w, &h);
    target.tracker.observe(x, y, w, h, (flags & SDL_WINDOW_MAXIMIZED) != 0, (flags & SDL_WINDOW_MINIMIZED) != 0,
                           (flags & SDL_WINDOW_FULLSCREEN) != 0);
}

// The window must still exist, because it is queried once more before the write. Without a known
// rectangle this returns an error and leaves the file on disk as it was.
IoStatus capture_window_placement(PlacementTarget& target) {
    note_window_placement(target);
    auto placement = target.tracker.placement();
    if (!placement) return io_fail(IoError::other("the window's placement is not known"));
    return write_saved_placement(target.path, *placement);
}

}  // namespace quorvel
