// Command mode: one windowless command run from a script, with its exit code. The 35 command
// words (any number of leading dashes), the option reader every handler shares, the runs of
// filter, count, grep and levels over several files, and the one place errors are reported.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "headless/cli.h"

namespace quorvel {

// The 35 command words, in their stored order.
std::span<const std::string_view> command_mode_words();

// The command word of a first argument (leading dashes removed), when it names one of the 35.
std::optional<std::string> command_word(std::string_view argument);

// Runs the command and removes the temporary copies it unpacked; the exit code.
int run_cli(const std::vector<std::string>& arguments, CliStream& out, CliStream& err);

// Dispatches one command: 0 done, 1 nothing matched (or the inputs differ), 2 error.
int dispatch_command(const std::vector<std::string>& arguments, CliStream& out, CliStream& err);

// The file-name patterns of a --names text: split at ";", "," and spaces.
std::vector<std::string> split_glob_list(std::string_view text);

// The program entries' call: the process's standard streams.
int run_command_mode(const std::vector<std::string>& args);

}  // namespace quorvel
