// Process-wide signal settings made at start-up.
#pragma once

namespace quorvel {

// A write to a closed pipe then fails with EPIPE instead of ending the process.
void ignore_sigpipe();

}  // namespace quorvel
