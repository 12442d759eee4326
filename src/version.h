// The program's own version and the texts built from it, and the reader of version texts that
// release headings and update feeds use ("v1.2", "1.4.0").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Major, minor and patch, compared in that order.
using Version = std::array<std::uint64_t, 3>;

inline constexpr Version kProgramVersion = {0, 13, 0};

// The project's page on the code-hosting site: releases and their notes live under it.
inline constexpr std::string_view kProjectPage = "https://github.com/quorvel/quorvel";

// "0.13.0".
std::string version_text(const Version& version);

// The build's date and number as the about box and the welcome page show them:
// "2026.12.19 (build 712)".
std::string build_version_text();

// Blanks around the text are ignored and one leading "v" or "V" is skipped; one to three
// decimal parts separated by "." (each may start with "+" and must fit in 64 bits), missing
// parts being 0. Anything else gives none.
std::optional<Version> parse_version(std::string_view text);

}  // namespace quorvel
