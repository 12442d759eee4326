// The program's window icon: a 256 by 256 RGBA picture drawn by the program itself.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

inline constexpr int kIconSize = 256;

// Row-major RGBA bytes, kIconSize * kIconSize * 4 of them, top row first.
std::vector<std::uint8_t> program_icon_rgba();

}  // namespace quorvel
