// Command mode: one windowless command run from a script, with its exit code.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Runs the command named by args[0] (dashes allowed before the word) with the rest of `args`,
// writing to standard output and standard error; returns 0 done, 1 nothing matched, 2 error.
int run_command_mode(const std::vector<std::string>& args);

}  // namespace quorvel
