// Writing a task's output file the safe way: into a new temporary file beside the target,
// compressed when the target's name asks for it, and put in the target's place in one step only
// when everything was written. A failure or a cancel leaves the target as it was and nothing
// beside it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/task_outcome.h"
#include "error.h"
#include "text/buffer.h"

namespace quorvel {

// What the body that writes the output reports.
struct OutputBodyResult {
    bool cancelled = false;
    std::optional<IoError> error;  // told in the words of describe_save_error for the target
    std::string message;           // the status text of a success
};

// Done with the body's message (and " Compressed to {size}." for a compressed target),
// Cancelled, or Failed with the sentence for the error.
TaskOutcome write_output_beside(const std::filesystem::path& target,
                                const std::function<OutputBodyResult(const ByteWriter& out)>& body);

}  // namespace quorvel
