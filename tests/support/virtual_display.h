// A private X server (Xvfb) for the programs one test starts: it picks a free display number
// itself, so parallel tests never share one, and it is stopped when the object goes. Tools on
// it (xdotool, xprop, import) are run through `run_on_display`.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace quorvel::test {

class VirtualDisplay {
public:
    // Starts Xvfb with one 1600x1200 screen; null when it is missing or does not start, with
    // the reason in `error`.
    static std::unique_ptr<VirtualDisplay> start(std::string& error);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    // The variables a program needs to draw on this display: DISPLAY, Mesa's software OpenGL,
    // a private XDG_RUNTIME_DIR, and no WAYLAND_DISPLAY.
    EnvironmentChanges environment() const;

private:
    VirtualDisplay() = default;
    std::optional<ChildProcess> server_;
    std::filesystem::path runtime_dir_;
    std::string name_;
};

// Runs a tool on the display to its end (at most `timeout`), as run_child does.
ChildRun run_on_display(const VirtualDisplay& display, const std::vector<std::string>& argv,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace quorvel::test
