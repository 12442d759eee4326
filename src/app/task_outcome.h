// What a generic task (a row of the status bar's task list) reports when it ends: done, with the
// text for the status bar and the file it wrote; cancelled; failed, with the text for the error
// window; a result for a tool window (column statistics, groups, JSON fields); a file to open in
// a tab of its own (a merge, a tool's new table, a whole download); a patch's placed edits; an
// external command's output; or a download held back to ask about its free space first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_message.h"
#include "compare/patch_apply.h"  // PatchEdit
#include "json_fields/stats.h"    // JsonFieldsResult
#include "table/grouping.h"       // GroupResult
#include "table/statistics.h"     // ColumnStats

namespace quorvel {

struct TaskOutcome {
    struct Done {
        std::string message;
        std::optional<std::filesystem::path> target;  // the file written
    };
    struct Cancelled {};
    struct Failed {
        std::string text;
    };
    struct ColumnStats {
        ::quorvel::ColumnStats stats;
        std::string source_title;  // the document's title when the task started
    };
    struct Merged {
        std::filesystem::path path;       // the merged output
        std::vector<std::string> inputs;  // the input names, in order
        std::string text;                 // status text
    };
    struct Grouped {
        GroupResult groups;
        std::string source_title;  // the grouped tab's name when the grouping started
    };
    // A tool that wrote a new table.
    struct OpenOutput {
        std::filesystem::path path;
        std::string name;  // the tab's name
        std::string text;  // status text
    };
    struct JsonFields {
        JsonFieldsResult fields;
        std::string name;  // the scanned tab's name
    };
    struct PatchApplied {
        std::string file;                     // the patch's name
        std::vector<PatchEdit> edits;         // ascending, not overlapping
        std::vector<std::string> not_applied; // texts naming the hunks that could not be placed
        std::uint64_t applied = 0;
        std::uint64_t shifted = 0;  // hunks found a few lines away
        std::uint64_t document_id = 0;
        std::uint64_t version = 0;
        std::uint64_t total = 0;  // hunks
    };
    struct OpenDownloaded {
        std::filesystem::path path;
        std::string name;  // the tab's name
        std::uint64_t size = 0;
        // The address a downloaded remote file came from, which the session remembers the tab by.
        std::optional<std::string> remote;
    };
    // An external command that ran on a temporary output file.
    struct CommandFinished {
        enum class Mode : std::uint8_t { Replace = 0, OpenOutput = 1, Report = 2 };
        std::string command;
        std::filesystem::path output;
        std::string stderr_bytes;
        bool exited = false;  // the process exited with a code
        std::int32_t code = 0;
        std::uint64_t document_id = 0;
        std::uint64_t version = 0;
        std::uint64_t start = 0, end = 0;  // the range it worked on
        Mode mode = Mode::Replace;
    };
    // A whole download that stopped before its body to ask the free-space question first.
    struct DownloadHeld {
        std::string address;
        std::string name;
        std::optional<std::uint64_t> size;
        std::uint64_t free = 0;
        std::filesystem::path folder;
    };
    std::variant<Done, Cancelled, Failed, ColumnStats, Merged, Grouped, OpenOutput, JsonFields, PatchApplied,
                 OpenDownloaded, CommandFinished, DownloadHeld>
        value;
};

// Above this size an external command's output is opened as a new document instead of
// replacing the range it ran on.
inline constexpr std::uint64_t kCommandOutputReplaceLimit = 64ull << 20;

// Merged tabs' names are cut to this many characters, the last of them "…".
inline constexpr std::size_t kMergedNameChars = 60;
// A patch's banner names at most this many hunks that could not be placed.
inline constexpr std::size_t kPatchBannerHunks = 10;

// The outcome of kind T that a finished task brings, or null for any other message: what a
// window's `take` asks of the messages it sees.
template <class T>
T* finished_outcome(AppMessage& message) {
    auto* finished = std::get_if<msg::TaskFinished>(&message);
    if (!finished || !finished->outcome) return nullptr;
    return std::get_if<T>(&finished->outcome->value);
}

}  // namespace quorvel
