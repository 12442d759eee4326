// The unpacked copies that one command made of its input files. A command's thread remembers
// each copy as its input is opened; after the command's handler has returned, the dispatcher
// takes the list and removes every copy, whatever the command's outcome.
#pragma once

#include <filesystem>
#include <vector>

namespace quorvel {

// Appends `copy` to the calling thread's list.
void remember_temp_copy(const std::filesystem::path& copy);

// The calling thread's list, in the order remembered; the list is empty afterwards.
std::vector<std::filesystem::path> take_temp_copies();

// Takes the calling thread's list and removes each copy with remove_temp_copy.
void remove_remembered_temp_copies();

}  // namespace quorvel
