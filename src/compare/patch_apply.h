// Placing the hunks of one file section in a document: the document is read once, forward,
// keeping only a window of line records (offsets and a hash); each hunk goes at its stated line
// (shifted by how far earlier hunks moved), or at the one place within 4,096 lines where its old
// lines match. Placed hunks become byte edits in ascending order, applied later as one edit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/patch_parse.h"
#include "jobs.h"
#include "text/tree.h"

namespace quorvel {

struct PatchEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string bytes;
    friend bool operator==(const PatchEdit&, const PatchEdit&) = default;
};

struct HunkFailure {
    std::uint64_t index = 0;  // 0-based position of the hunk in its section
    std::uint64_t line = 0;   // the hunk's old_start
    bool ambiguous = false;   // matched more than one place (else none)
    friend bool operator==(const HunkFailure&, const HunkFailure&) = default;
};

struct PatchResult {
    std::vector<PatchEdit> edits;
    std::vector<HunkFailure> failures;
    std::uint64_t applied = 0;
    std::uint64_t moved = 0;  // of those, placed away from their expected line
};

// None when cancelled or when reading the document failed. `line_break` is written after each
// added line (unless it ends its hunk without a newline). In a UTF-16 document the hunk texts
// and the break are converted to its encoding first, so that they match and insert as text.
std::optional<PatchResult> apply_hunks(const PieceTree& document, const std::vector<Hunk>& hunks,
                                       std::string_view line_break, const CancelFlag& cancel,
                                       const ProgressPair* progress);

// What the patch task reports: the result with the document's id and version it was computed on.
struct PatchOutcome {
    std::string patch_file;
    PatchResult result;
    std::uint64_t document_id = 0;
    std::uint64_t document_version = 0;
    std::uint64_t hunk_count = 0;
};

struct PatchJobOutcome {
    enum class Kind { Done, Failed, Cancelled } kind = Kind::Done;
    std::optional<PatchOutcome> outcome;  // Done
    std::string message;                  // Failed: "Reading the document failed."
};

struct PatchJob {
    PieceTree document;  // a snapshot
    std::vector<Hunk> hunks;
    std::string line_break;
    std::string patch_file;
    std::uint64_t document_id = 0;
    std::uint64_t document_version = 0;
    CancelFlag cancel;
    ProgressPair progress;
};

// The body of the "Applying {file}" task, up to the message to the App.
PatchJobOutcome apply_patch_job(const PatchJob& job);

}  // namespace quorvel
