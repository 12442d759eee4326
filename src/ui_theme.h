// The interface themes: one byte, kept in the state file and chosen by the theme commands.
#pragma once

#include <cstdint>

namespace quorvel {

enum class UiTheme : std::uint8_t { Dark = 0, Light = 1, HighContrastDark = 2, HighContrastLight = 3 };

}  // namespace quorvel
