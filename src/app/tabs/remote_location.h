// Where a file read in place over ssh lives, kept beside the byte source that reads it: the
// searches of a tab showing that source run on the server. A source that has gone drops its entry.
#pragma once

#include <optional>

#include "file.h"
#include "remote/address.h"

namespace quorvel {

// Notes that `source` reads the file at `address` (UI thread).
void note_ssh_location(const SharedSource& source, const RemoteAddress::Ssh& address);
// The ssh location of the source, or none when it reads no file over ssh.
std::optional<RemoteAddress::Ssh> ssh_location(const ByteSource* source);

}  // namespace quorvel
