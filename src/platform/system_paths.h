// Where the system keeps temporary files and programs. These are facts of the running system,
// not engine settings: they are read from the environment each time they are asked for (as every
// program on the system does, and as the children we start will see them), and only here, so
// that no engine reads the environment itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel::platform {

// $TMPDIR when set and not empty, else /tmp.
std::filesystem::path system_temp_folder();

// The first executable regular file `name` in a folder of $PATH (an empty entry is the current
// folder); none when PATH does not hold one.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace quorvel::platform
