// The interface themes and the colour sets of highlighted code: one byte each, kept in the state
// file and chosen by the theme commands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

enum class UiTheme : std::uint8_t { Dark = 0, Light = 1, HighContrastDark = 2, HighContrastLight = 3 };

enum class CodeTheme : std::uint8_t {
    Auto = 0,  // One Dark on a dark interface, One Light on a light one
    OneDark = 1,
    OneLight = 2,
    Monokai = 3,
    GitHubDark = 4,
    GitHubLight = 5,
    SolarizedDark = 6,
    SolarizedLight = 7,
};
inline constexpr std::size_t kCodeThemeCount = 8;
inline constexpr std::size_t kUiThemeCount = 4;

}  // namespace quorvel
