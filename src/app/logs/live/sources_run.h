// Running the log-source commands: one listing command to its end under a time-out, the whole
// listing of a kind, and the one-shot read of a log into a temporary file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/logs/live/sources_model.h"
#include "app/task_outcome.h"
#include "jobs/task_list.h"
#include "remote/temp_copy.h"

namespace quorvel {

inline constexpr std::chrono::seconds kListingTimeout{30};
// What one stream of a listing command may print: a listing is one line per container, pod or
// unit; more than this is a broken or hostile server.
inline constexpr std::size_t kListingOutputCap = 64u << 20;

// Runs the command to its end, both outputs read on their own threads; checks every 20 ms and
// kills it once `timeout` has passed ("{name} did not answer in {n} s"). Exit code 0 gives the
// output (invalid UTF-8 replaced); another code the last line of the error output (over ssh with
// the sign-in hint when it tells of a refusal), or "{name} exited with code {n}".
std::expected<std::string, std::string> run_with_timeout(const platform::ProcessCommand& command, std::string_view name,
                                                         std::chrono::milliseconds timeout, bool at_server);

// The whole listing of the request's kind (the listing job's work).
LogListing list_log_sources(const LogListingRequest& request, std::chrono::milliseconds timeout = kListingTimeout);

// The failure message of a command that ended with `code`.
std::string command_failure_message(std::string_view error_output, std::optional<int> code, std::string_view name,
                                    bool at_server);

// The body of a one-shot read: runs the command into the file, which on success is opened in a
// tab named `title`; a failure or a cancel removes the file.
TaskOutcome read_log_once(const platform::ProcessCommand& command, const std::string& title, TempFile& copy,
                          std::string_view name, bool at_server, const TaskEntry& task);

}  // namespace quorvel
