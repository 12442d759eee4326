// What the line filters keep, written out: the command-mode line writer (text, raw bytes in the
// document encoding, or one JSON record per line; optional line numbers; "--" between groups
// that are not adjacent when context was asked for), the writer of a kept line's raw bytes, the
// raw filter output of command mode (byte-order mark first), and the filter pass of the save path
// that writes the kept lines of a document into the file being saved.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "file/save.h"
#include "filter.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

// The read error of command-mode output.
inline constexpr std::string_view kFileReadError = "could not read the file";

// Whether a writer puts a separator before the line [s, ...): a line was written, it ended below
// s, the run is not inverted and context or whole entries were asked for (before the probe).
bool needs_group_separator(const std::optional<std::uint64_t>& last_end, std::uint64_t s, const FilterSpec& requested);
// "--" in the document encoding followed by the break of the line that ended at `last_end`.
std::string encoded_group_separator(const PieceTree& text, std::uint64_t last_end);

// The state behind write_output_line, owned by the command that runs the filter.
struct OutputLineSink {
    std::optional<std::uint64_t> last_end;
    FilterSpec spec;  // as requested
    bool json = false;
    bool raw = false;
    ByteWriter writer;
    PieceTree text;
    bool line_numbers = false;
    std::uint64_t cache_offset = 0;  // breaks counted before this offset
    std::uint64_t cache_breaks = 0;
    std::uint64_t content_start = 0;
    std::string file_name;
    // Put in front of every written line and group separator, before the line number (the input's
    // name and ":" of a grep over one file); text output only (neither raw nor JSON).
    std::string line_prefix;
    std::optional<IoError> error;
    std::uint64_t lines = 0;
    std::string line;  // the line being formatted, reused

    // A sink over `text` with the content start of its encoding.
    OutputLineSink(PieceTree text, FilterSpec requested, ByteWriter writer);
    OutputLineSink(const OutputLineSink&) = delete;
    OutputLineSink& operator=(const OutputLineSink&) = delete;

    TextPeek peek{&text};  // the block of the lines being written
};

// Writes one line [s, e) (e after its break); false after an error, which stays in the sink.
bool write_output_line(OutputLineSink& sink, std::uint64_t s, std::uint64_t e, bool is_context);

// A KeptLineSink over write_output_line.
KeptLineSink output_line_sink(OutputLineSink& sink);

// The filter run whose kept lines go to write_output_line.
SearchStatus filter_lines_to_output(const PieceTree& text, const Matcher& primary,
                                    const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                    const ProgressPair* progress, OutputLineSink& sink, const FilterTools& tools = {});

// The state behind write_kept_line: the raw bytes of kept lines, separators in the document
// encoding.
struct KeptLineWriter {
    std::optional<std::uint64_t> last_end;
    FilterSpec spec;  // as requested
    PieceTree text;
    ByteWriter writer;
    std::optional<IoError> error;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::uint64_t content_start = 0;
    std::uint64_t piece = 4'194'304;  // bytes copied per write
    std::string buffer;                // reused

    KeptLineWriter(PieceTree text, FilterSpec requested, ByteWriter writer);
    KeptLineWriter(const KeptLineWriter&) = delete;
    KeptLineWriter& operator=(const KeptLineWriter&) = delete;

    // The block of the lines being written: a kept line inside it is written straight from the
    // document's own bytes instead of a read of its own.
    TextPeek peek{&text};
};

bool write_kept_line(KeptLineWriter& state, std::uint64_t s, std::uint64_t e);
KeptLineSink kept_line_sink(KeptLineWriter& state);

// Lines and bytes written by a raw output, or a cancelled run.
struct KeptOutput {
    bool cancelled = false;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const KeptOutput&, const KeptOutput&) = default;
};

// The raw filter output of command mode: the byte-order mark, then every kept line's bytes.
// A stored write error wins; a run that neither finished nor was cancelled gives "Could not read
// the document" (a pattern error gives its own text).
IoResult<KeptOutput> filter_lines_raw(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                      const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                      const ProgressPair* progress, const ByteWriter& out,
                                      const FilterTools& tools = {});

// The test of one line's bytes (without its break) in the save path's filter pass.
using LinePredicate = std::function<bool(std::string_view line)>;

// The filter pass of the save path: the byte-order mark, then the kept lines of the range read
// with a line reader. The cancel flag and progress are looked at every 4,096 lines.
IoResult<KeptOutput> write_filtered_lines(const PieceTree& text, const FilterSpec& spec, const LinePredicate& predicate,
                                          const ByteWriter& out, const CancelFlag& cancel,
                                          const ProgressPair* progress, const FilterTools& tools = {});

// The save operation whose writer is write_filtered_lines (numbers: lines, bytes).
EngineSave filtered_save_op(FilterSpec spec, LinePredicate predicate, FilterTools tools = {});

}  // namespace quorvel
