// The about box ("About Pendrasolve": the version and build, and a link to the program's maker
// that opens in the web browser) and the licence window ("Third-party
// licenses": the licences of the libraries the program is built with), each opened by its
// command and closed by its close box or Escape.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/side/about_commands.h"
#include "app/ui/window.h"
#include "version.h"

namespace quorvel {

struct App;
class FrameInput;

// Who makes the program, as the about box names them, and their web address.
inline constexpr std::string_view kMakerName = "The Quorvel developers";
inline constexpr std::string_view kMakerAddress = kProjectPage;

class AboutWindow : public Window {
public:
    std::string_view id() const override { return "about"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App&) override;

    void open() { open_ = true; }
    void close() { open_ = false; }
    bool is_open() const { return open_; }
    // The address the maker's link asked for in the last frame, opened by apply.
    const std::optional<std::string>& address_to_open() const { return address_to_open_; }

private:
    bool open_ = false;
    std::optional<std::string> address_to_open_;
};

class LicensesWindow : public Window {
public:
    std::string_view id() const override { return "licenses"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App&) override {}

    void open() { open_ = true; }
    void close() { open_ = false; }
    bool is_open() const { return open_; }

private:
    bool open_ = false;
    std::vector<std::string_view> lines_;  // of the licence text, split once
};

// The licence texts of the libraries the program is built with (generated at build time).
std::string_view third_party_licenses_text();

// The frame's Escape for the two windows, wherever the keyboard focus is (unless a window that
// takes the keyboard is open): one press closes the licence window when it is open, else the
// about box; the press is taken out of the input.
void close_about_windows_on_escape(App& app, FrameInput& input);

// The about box's line: "Version {v}" with the build's date and number.
std::string about_version_line();

}  // namespace quorvel
