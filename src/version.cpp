#include "version.h"

#include <charconv>

#include <fmt/format.h>


// Set by the build for this file only, so a new build number recompiles nothing else.
#ifndef QUORVEL_BUILD_DATE
#define QUORVEL_BUILD_DATE "0000.00.00"
#endif
#ifndef QUORVEL_BUILD_NUMBER
#define QUORVEL_BUILD_NUMBER 0
#endif

namespace quorvel {

std::string version_text(const Version& v) { return fmt::format("{}.{}.{}", v[0], v[1], v[2]); }

std::string build_version_text() {
    return fmt::format("{} (build {})", QUORVEL_BUILD_DATE, QUORVEL_BUILD_NUMBER);
}

std::optional<Version> parse_version(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    Version version{};
    for (std::size_t part = 0;; ++part) {
        if (part == version.size()) return std::nullopt;
        const std::size_t dot = text.find('.');
        std::string_view digits = text.substr(0, dot);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version[part]);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (dot == std::string_view::npos) return version;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace quorvel
