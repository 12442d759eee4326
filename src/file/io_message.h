// One sentence for the user about an operating-system error on a path: what opening files,
// writing settings and outputs, loading fonts and saving recovered or compared text show.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace quorvel {

// In use by another process, not found, access denied, or the path and the error's own text.
std::string io_error_message(const IoError& error, const std::filesystem::path& path);

}  // namespace quorvel
