// The texts of a failed listing or unpacking of an archive or compressed file. An error about
// the file itself (damaged data, a member the archive does not hold) names that file; an error
// of writing the copy (no space, no access) names the unpacked-copies folder, where the user can
// do something about it.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace quorvel {

// For listing an archive or unpacking one of its members: "{archive}: {e}" for damaged data and
// a missing member, else "Could not unpack into {dir}: {e}".
std::string archive_error_message(const std::filesystem::path& archive, const IoError& error);
// For unpacking a compressed file: "{file}: {e}" for damaged data, else "Could not unpack into
// {dir}: {e}".
std::string unpack_error_message(const std::filesystem::path& path, const IoError& error);

}  // namespace quorvel
