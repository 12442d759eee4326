/*
 * Both writers here take line ranges [start, end) one push at a time and keep their place between
 * calls in a cursor. The command writer tests the line, then builds its separator, number and text
 * in one string and hands that to its output in one call. The byte writer sends the separator and
 * then the line's bytes, piece by piece, through put, which picks the output or the bounded
 * buffer. Pushes must come in ascending order, because the separator test and the line number
 * cache only look forward. A false return ends the run with the reason in error.
 */
#include "filter/kept_lines.h"

#include <algorithm>

#include "codec.h"
#include "lines.h"

namespace quorvel {
namespace {

constexpr std::string_view kCommandReadError = "could not read the file";
constexpr std::string_view kCollectLimit = "out of memory";

std::string encoded_separator(const PieceTree& text, std::uint64_t last_end) {
    return text.encoding().encode("--") + line_break_before(text, last_end);
}

}  // namespace

// Adjacent lines share a boundary: after a line that ended at 40, a line starting at 40 stays in
// the group and one starting at 55 opens a new one.
bool KeptLineCursor::starts_group(std::uint64_t start, const KeptLineOptions& options) const {
    return written && start > last_end && !options.invert && options.uses_context();
}

IoError collect_limit_error() { return IoError::other(std::string(kCollectLimit)); }
// The text is compared as well because read errors made in this file have the same kind.
bool is_collect_limit_error(const IoError& e) { return e.kind == IoErrorKind::Other && e.message == kCollectLimit; }

CommandLineWriter::CommandLineWriter(PieceTree text_in, KeptLineOptions options_in, ByteWriter out_in)
    : options(options_in),
      text(std::move(text_in)),
      content_start(text.encoding().content_start),
      out(std::move(out_in)) {}

bool CommandLineWriter::push(std::uint64_t start, std::uint64_t end) {
    const LineTestResult test = line_passes_conditions(text, terms, start, end);
    // A failed test skips the line like one that does not pass, and the walk goes on; this flag is
    // what tells the two apart afterwards.
    if (test == LineTestResult::ReadFailed || test == LineTestResult::PatternFailed) read_failed = true;
    if (test != LineTestResult::Passes) return true;
    const Encoding& enc = text.encoding();
    std::string bytes_out;
    if (!json && cursor.starts_group(start, options)) {
        bytes_out = encoded ? encoded_separator(text, cursor.last_end) : std::string("--\n");
    }
    cursor.written = true;
    cursor.last_end = end;
    std::string prefix;
    std::uint64_t number = 0;
    if (line_numbers) {
        if (start > cache_offset) {
            // Counted in a copy so that a failed scan leaves cache_line and cache_offset matching
            // each other.
            std::uint64_t counted = cache_line;
            if (!text.count_breaks_scan(cache_offset, start, counted, enc)) {
                error = IoError::other(std::string(kCommandReadError));
                return false;
            }
            cache_line = counted;
            cache_offset = start;
        }
        // With 7 breaks before the last numbered line and 2 more up to start, cache_line is 9 and
        // this line is number 10.
        number = cache_line + 1;
        prefix = std::to_string(number) + ":";
    }
    // Starting at content_start keeps a byte-order mark out of the first line.
    const MaybeView view = text.read_range(std::max(start, content_start), end);
    if (!view) {
        error = IoError::other(std::string(kCommandReadError));
        return false;
    }
    const std::string_view bytes = view->as_chars();
    if (json) {
        std::string line = enc.decode_to_string(bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        bytes_out += "{\"context\":false,\"file\":";
        bytes_out += json_quote_string(file_name);
        bytes_out += ",\"line\":";
        // Without line_numbers nothing is counted and the record carries 0.
        bytes_out += std::to_string(number);
        bytes_out += ",\"offset\":";
        bytes_out += std::to_string(start);
        bytes_out += ",\"text\":";
        bytes_out += json_quote_string(line);
        bytes_out += "}\n";
    } else if (encoded) {
        bytes_out += enc.encode(prefix);
        // The line's own break is part of bytes, so none is added here.
        bytes_out.append(bytes);
    } else {
        bytes_out += prefix;
        // Trimming stops here; otherwise a blank line without a prefix would lose the break of the
        // separator in front of it.
        const std::size_t at = bytes_out.size();
        enc.decode_into(bytes, bytes_out);
        while (bytes_out.size() > at && (bytes_out.back() == '\n' || bytes_out.back() == '\r')) bytes_out.pop_back();
        bytes_out.push_back('\n');
    }
    if (auto written = out(bytes_out); !written) {
        error = written.error();
        return false;
    }
    ++lines;
    return true;
}

KeptBytesWriter::KeptBytesWriter(PieceTree text_in, KeptLineOptions options_in, ByteWriter out_in)
    : options(options_in),
      text(std::move(text_in)),
      content_start(text.encoding().content_start),
      out(std::move(out_in)) {}

KeptBytesWriter::KeptBytesWriter(PieceTree text_in, KeptLineOptions options_in, std::string& buffer_in,
                                 std::uint64_t limit_in)
    : options(options_in),
      text(std::move(text_in)),
      content_start(text.encoding().content_start),
      buffer(&buffer_in),
      limit(limit_in) {}

bool KeptBytesWriter::put(std::string_view bytes) {
    if (buffer) {
        // The limit itself is allowed: with 90 bytes held and a limit of 100, 10 more fit and 11
        // are refused. Pieces of the line appended earlier stay in the buffer.
        if (buffer->size() + bytes.size() > limit) {
            error = collect_limit_error();
            return false;
        }
        buffer->append(bytes);
        return true;
    }
    if (auto written = out(bytes); !written) {
        error = written.error();
        return false;
    }
    return true;
}

bool KeptBytesWriter::push(std::uint64_t start, std::uint64_t end) {
    if (cursor.starts_group(start, options)) {
        const std::string separator = encoded_separator(text, cursor.last_end);
        if (!put(separator)) return false;
        bytes += separator.size();
    }
    cursor.written = true;
    cursor.last_end = end;
    const std::uint64_t from = std::max(start, content_start);
    // Never below from, so to - from cannot wrap when the line ends before the content start.
    const std::uint64_t to = std::max(from, std::min(end, text.len()));
    // A step of 0 would never advance the loop.
    const std::uint64_t step = std::max<std::uint64_t>(piece, 1);
    for (std::uint64_t p = from; p < to;) {
        const std::uint64_t q = std::min(to, p + step);
        const auto [ok, n] = text.read_into(p, q, scratch);
        // A short read counts as a failure, so a line is not silently cut.
        if (!ok || n != q - p) {
            if (!error) error = document_read_error();
            return false;
        }
        if (!put(std::string_view(scratch.data(), n))) return false;
        p = q;
    }
    ++lines;
    bytes += to - from;
    return true;
}

}  // namespace quorvel
