// The compare settings as the user chose them (the mask still as typed), shared by every window
// that compares lines, and the two operations over them: the CompareOptions the engines take,
// and a few words naming what is active for headers and status texts.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "compare/compare_options.h"

namespace quorvel {

struct CompareSettings {
    std::string mask;  // as typed; may be empty or carry white space at either end
    bool ignore_white_space = false;
    bool ignore_case = false;
    bool ignore_timestamps = false;
};

// The options for the engines; the message "Mask: {error}" when the trimmed mask does not
// compile. The flags play no part in compiling the mask.
std::expected<CompareOptions, std::string> build_mask_regex(const CompareSettings& settings);

// "white space", "case", "timestamps" and "mask {mask}" for what is active, joined by ", ";
// none when nothing is.
std::optional<std::string> compare_options_text(const CompareSettings& settings);

}  // namespace quorvel
