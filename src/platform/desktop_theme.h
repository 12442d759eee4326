// The desktop's light or dark preference, as the freedesktop settings portal tells it over the
// session D-Bus (`org.freedesktop.appearance` `color-scheme`: 0 no preference, 1 dark, 2 light).
// A watch runs the thread `desktop-theme`, which alone uses its bus connection: it reads the
// setting once (ReadOne, or Read on an older portal) and then follows the portal's
// SettingChanged signal. The window's thread only reads the last value, so a slow or missing
// portal never holds a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel::platform {

enum class ColourScheme : std::uint8_t { NoPreference = 0, Dark = 1, Light = 2 };

class ColourSchemeWatch {
public:
    // Connects to the session bus named by the environment and starts the reader; `on_change`
    // runs on its thread once the first read is over (answered or not) and after each later
    // change. Without a bus the reader ends at once and the preference stays unknown.
    static std::unique_ptr<ColourSchemeWatch> start(std::function<void()> on_change);
    ~ColourSchemeWatch();  // stops the reader and waits for it
    ColourSchemeWatch(const ColourSchemeWatch&) = delete;
    ColourSchemeWatch& operator=(const ColourSchemeWatch&) = delete;

    // The last preference the portal gave; none until it answers, or when there is no portal.
    std::optional<ColourScheme> scheme() const;
    // Whether the first read is over: until then an unknown preference may still come.
    bool settled() const;

    struct State;

private:
    ColourSchemeWatch() = default;
    std::shared_ptr<State> state_;
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

// The process's watch, started by the first call (later calls keep the first handler) and kept
// to the end of the process.
void watch_colour_scheme(std::function<void()> on_change);
// What the process's watch knows; none before it is started or while the portal is silent.
std::optional<ColourScheme> system_colour_scheme();
// Whether the process's watch has had its first answer, or given up waiting for one.
bool system_colour_scheme_settled();

}  // namespace quorvel::platform
