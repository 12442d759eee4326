// Standard input capture for `quorvel -`: standard input cannot be read at random positions, so
// the `stdin` thread copies it, as it arrives, into "{pid}-stdin/stdin.txt" in the
// unpacked-copies folder, and the window opens that file and follows it as it grows.
#pragma once

#include <unistd.h>

#include <filesystem>

#include "error.h"

namespace quorvel {

inline constexpr std::size_t kStdinReadPiece = 8'192;

// The capture file of this process under `unpacked_folder`.
std::filesystem::path stdin_capture_path(const std::filesystem::path& unpacked_folder);

// Creates the capture folder (private, under the checked per-user base) and the file
// (truncating an older one), and starts the detached `stdin` thread copying `input` into it.
// Gives the file's path, or the system's error when any step fails.
IoResult<std::filesystem::path> start_stdin_capture(const std::filesystem::path& unpacked_folder,
                                                    int input = STDIN_FILENO);

// The thread's body: reads `input` in pieces of up to 8 KiB and writes each to `output` before
// reading again, until the input ends or a read or write fails; closes `output`.
void copy_stream_to_file(int input, int output);

}  // namespace quorvel
