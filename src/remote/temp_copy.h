// Temporary copies of remote files (and other job outputs that are opened later): each is a file
// in a folder of its own, "<pid>-remote-<n>", inside the unpacked-copies folder, so that removing
// the copy removes its folder and the start-up cleanup finds leftovers. `n` counts the copies made
// by this process, from 0.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/owned_fd.h"
#include "remote/address.h"

namespace quorvel {

struct TempFile {
    std::filesystem::path path;
    platform::OwnedFd file;  // open for writing, positioned at the start
};

// Creates `name` empty (truncating a file of that name) in a new copy folder. A failure is the
// system's own text. Only the last component of `name` is used.
std::expected<TempFile, std::string> create_temp_file(std::string_view name);

// The file name a copy of the remote file gets: the last part of its path (a web address without
// its query and fragment and trailing "/"), made safe by sanitize_name_for_file; "remote.txt"
// when nothing is left.
std::string remote_copy_name(const RemoteAddress& address);

std::expected<TempFile, std::string> create_remote_temp_file(const RemoteAddress& address);

}  // namespace quorvel
