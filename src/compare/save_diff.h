// The body of the "Saving the diff" task: the comparison of a document with a file written as a
// unified diff into a chosen output file, compressed when its name asks for it, through a
// temporary file beside it and one atomic replace. A failure or a cancel leaves the output
// untouched and no temporary file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "compare/diff_input.h"
#include "compare/line_diff.h"
#include "file/io_message.h"

namespace quorvel {

struct SaveDiffJob {
    PieceTree document;                 // a snapshot
    std::string document_name;          // its display path, or its tab title
    std::filesystem::path other_path;
    SharedSource other_source;          // already opened (the saved-file comparison), or null
    bool document_is_old = true;        // set: A = the document, B = the file
    CompareOptions options;
    std::filesystem::path output;
    ProgressPair progress;
    CancelFlag cancel;
};

struct SaveDiffOutcome {
    enum class Kind { Done, Failed, Cancelled } kind = Kind::Failed;
    std::string message;          // Done and Failed
    std::filesystem::path output; // Done
};

SaveDiffOutcome save_diff(const SaveDiffJob& job, const DiffSizes& sizes = {});


}  // namespace quorvel
