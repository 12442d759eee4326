// Writers of the lines a filter walk keeps, each a line sink (start, end after the break →
// continue or stop; a stop leaves its error in the writer's slot for the driver):
//  - the command-mode line writer of the table walks: tests the filter's terms on the line first,
//    then prints it as text with an optional "N:" prefix, as raw bytes in the document encoding,
//    or as one JSON record;
//  - the save writer of the filter panel: copies the kept lines' bytes unchanged;
//  - the collect writer of the panel's copy: the same into memory, up to a byte limit.
// All three put a "--" line between groups that are not adjacent when context is in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "snippets.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

// The options of a walk that decide separators.
struct KeptLineOptions {
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    bool invert = false;
    bool whole_entries = false;
    bool uses_context() const { return before > 0 || after > 0 || whole_entries; }
};

// Whether a line was written, and where the last one ended.
struct KeptLineCursor {
    bool written = false;
    std::uint64_t last_end = 0;
    // Whether a line starting at `start` begins a new group that gets a separator line.
    bool starts_group(std::uint64_t start, const KeptLineOptions& options) const;
};

// The command-mode writer of kept table lines.
struct CommandLineWriter {
    KeptLineOptions options;
    std::vector<LineCondition> terms;
    bool json = false;
    bool encoded = false;  // keep the document's encoding
    bool line_numbers = false;
    PieceTree text;
    std::uint64_t content_start = 0;
    ByteWriter out;
    std::string file_name;
    std::uint64_t cache_offset = 0;  // line breaks counted before it
    std::uint64_t cache_line = 0;
    std::optional<IoError> error;
    std::uint64_t lines = 0;
    bool read_failed = false;  // a term test could not read its line
    KeptLineCursor cursor;

    CommandLineWriter(PieceTree text, KeptLineOptions options, ByteWriter out);
    bool push(std::uint64_t start, std::uint64_t end);
};

// Copy of kept lines' bytes into a writer (save) or a buffer (collect).
struct KeptBytesWriter {
    KeptLineOptions options;
    PieceTree text;
    std::uint64_t content_start = 0;
    ByteWriter out;                   // save form
    std::string* buffer = nullptr;    // collect form (when set, `out` is not used)
    std::uint64_t limit = 0;          // collect form: most bytes the buffer may hold
    std::optional<IoError> error;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    KeptLineCursor cursor;
    std::uint64_t piece = 1'048'576;  // bytes copied at once
    std::string scratch;

    // The save writer.
    KeptBytesWriter(PieceTree text, KeptLineOptions options, ByteWriter out);
    // The collect writer.
    KeptBytesWriter(PieceTree text, KeptLineOptions options, std::string& buffer, std::uint64_t limit);
    bool push(std::uint64_t start, std::uint64_t end);

private:
    bool put(std::string_view bytes);
};

// The error of a collect writer whose buffer would outgrow its limit.
IoError collect_limit_error();
bool is_collect_limit_error(const IoError& e);

}  // namespace quorvel
