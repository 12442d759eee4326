// Saving the text of a recovery journal to a file of the user's choice without opening it in a
// tab: the whole text when the journal still fits its file (or has none), else only the runs the
// user typed. Written through a temporary file beside the target, compressed by the target's
// name, and put in place by one atomic replace; the target is untouched until then, and the
// journal is deleted only once its text is safely saved.
#pragma once

#include <filesystem>
#include <string>

#include "jobs.h"
#include "recovery/journal.h"

namespace quorvel {

inline constexpr std::string_view kJournalDamaged = "The journal is damaged; nothing could be restored.";

struct RecoveredTextSave {
    std::filesystem::path folder;  // the journal folder
    RecoveredJournal journal;
    std::filesystem::path target;
    ProgressPair progress;  // bytes written of the text's length (full text only)
    CancelFlag cancel;
};

struct RecoveredTextOutcome {
    enum class Kind : std::uint8_t { Done, Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string message;            // Done and Failed
    std::filesystem::path target;   // Done
};

// The file name proposed for the save dialog: "{name} (recovered)" for a journal with a file
// name, else "{title}.txt".
std::string proposed_recovered_name(const RecoveredJournal& journal);

// The body of the "Saving the recovered text" task.
RecoveredTextOutcome save_recovered_text(const RecoveredTextSave& job);

}  // namespace quorvel
