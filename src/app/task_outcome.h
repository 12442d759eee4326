// What a generic task ("task" thread) reports with TaskFinished when it ends: done (with the
// text for the status bar), stopped, or failed (with the text of the error window).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

struct TaskOutcome {
    enum class Kind : std::uint8_t { Done, Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string message;
    std::optional<std::filesystem::path> target;  // Done: the file written
};

}  // namespace quorvel
