/*
 * Kept lines reach a ByteWriter along two paths: write_output_line formats them for display, and
 * write_kept_line copies their raw bytes. Both first decide on a group separator from last_end,
 * then move last_end, so lines must arrive in ascending order. The sink functions wrap these two
 * as callbacks for the filter walk. filter_lines_raw drives the raw path with a matcher, while
 * write_filtered_lines reads the document itself and asks a predicate; both write the byte-order
 * mark first and count it in the bytes. A writer that fails stores its error in its state and
 * returns false, and the drivers look there first for the cause.
 */
#include "filter/output.h"

#include <algorithm>

#include <fmt/format.h>

#include "codec.h"
#include "lines.h"

namespace quorvel {
namespace {

void trim_line_break(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

IoError file_read_error() { return IoError::other(std::string(kFileReadError)); }

// Writes the bytes before the content start (the byte-order mark); their count.
IoResult<std::uint64_t> write_byte_order_mark(const PieceTree& text, const ByteWriter& out) {
    const std::uint64_t mark = std::min(text.encoding().content_start, text.len());
    // An input without a mark causes no write at all.
    if (mark == 0) return 0;
    const MaybeView view = text.read_range(0, mark);
    if (!view) return io_fail(document_read_error());
    if (auto written = out(view->as_chars()); !written) return io_fail(written.error());
    return mark;
}

}  // namespace

bool needs_group_separator(const std::optional<std::uint64_t>& last_end, std::uint64_t s, const FilterSpec& requested) {
    // With a last line that ended at 120, a line starting at 120 is adjacent and gets no
    // separator, while one starting at 180 does.
    return last_end && *last_end < s && !requested.invert &&
           (requested.before > 0 || requested.after > 0 || requested.whole_entries);
}

std::string encoded_group_separator(const PieceTree& text, std::uint64_t last_end) {
    return text.encoding().encode("--") + line_break_before(text, last_end);
}

// The peek member points at this object's own text, which is why the sink cannot be copied.
OutputLineSink::OutputLineSink(PieceTree text_in, FilterSpec requested, ByteWriter writer_in)
    : spec(std::move(requested)),
      writer(std::move(writer_in)),
      text(std::move(text_in)),
      content_start(text.encoding().content_start) {}

bool write_output_line(OutputLineSink& sink, std::uint64_t s, std::uint64_t e, bool is_context) {
    const Encoding& enc = sink.text.encoding();
    // One buffer for every line of the run: a filter keeping millions of lines would otherwise
    // allocate a few strings for each.
    std::string& out = sink.line;
    out.clear();
    if (!sink.json && needs_group_separator(sink.last_end, s, sink.spec)) {
        if (!sink.raw) out += sink.line_prefix;
        // Both branches become a string_view, in the raw case into a temporary string that lives
        // only to the end of this statement, so the append must stay in the same expression.
        out += sink.raw ? encoded_group_separator(sink.text, *sink.last_end) : std::string_view("--\n");
    }
    // Moved only after the separator test and the separator's break have used the old value.
    sink.last_end = e;
    std::uint64_t number = 0;
    if (sink.line_numbers) {
        if (s > sink.cache_offset) {
            // Kept lines mostly lie close together: the breaks between them are counted in the
            // block already looked at, without a copy; a longer stretch is read in windows.
            if (const auto between = sink.peek.bytes(sink.cache_offset, s)) {
                sink.cache_breaks += count_line_breaks(enc, *between, sink.cache_offset);
            } else if (!sink.text.count_breaks_scan(sink.cache_offset, s, sink.cache_breaks, enc)) {
                sink.error = file_read_error();
                return false;
            }
            // cache_breaks now covers everything before s, so the offset has to follow, or the
            // next line would count this stretch twice.
            sink.cache_offset = s;
        }
        number = sink.cache_breaks + 1;
    }
    const std::uint64_t from = std::max(s, sink.content_start);
    // Declared outside the branch because bytes may point into it until the line is appended
    // below.
    MaybeView view;
    std::optional<std::string_view> peeked = sink.peek.bytes(from, e);
    // An empty range needs no read; bytes is then empty and text output still gets its line break.
    if (!peeked && from < e) {
        view = sink.text.read_range(from, e);
        if (!view) {
            sink.error = file_read_error();
            return false;
        }
        peeked = view->as_chars();
    }
    const std::string_view bytes = peeked.value_or(std::string_view());
    const auto number_text = [&] {
        const fmt::format_int digits(number);
        std::string text(digits.data(), digits.size());
        // Context lines are marked "12-" and matches "12:", as grep does.
        text.push_back(is_context ? '-' : ':');
        return text;
    };
    if (sink.json) {
        std::string line = enc.decode_to_string(bytes);
        trim_line_break(line);
        // Command-mode records keep their members in name order.
        out += is_context ? "{\"context\":true,\"file\":" : "{\"context\":false,\"file\":";
        out += json_quote_string(sink.file_name);
        out += ",\"line\":";
        out += std::to_string(number);
        out += ",\"offset\":";
        out += std::to_string(s);
        out += ",\"text\":";
        out += json_quote_string(line);
        out += "}\n";
    } else if (sink.raw) {
        // The number is encoded like the document so that the output does not mix encodings.
        if (sink.line_numbers) out += enc.encode(number_text());
        out.append(bytes);
    } else {
        out += sink.line_prefix;
        if (sink.line_numbers) {
            // Formatted straight into the reused buffer, without the string that number_text would
            // build for each line.
            const fmt::format_int digits(number);
            out.append(digits.data(), digits.size());
            out.push_back(is_context ? '-' : ':');
        }
        // Marks where the line's own text begins, so that trimming a blank line cannot reach into
        // the prefix or a separator's break.
        const std::size_t at = out.size();
        enc.decode_into(bytes, out);
        while (out.size() > at && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        out.push_back('\n');
    }
    if (auto written = sink.writer(out); !written) {
        sink.error = written.error();
        return false;
    }
    ++sink.lines;
    return true;
}

KeptLineSink output_line_sink(OutputLineSink& sink) {
    // The callback holds a reference, so the sink must outlive it.
    return [&sink](std::uint64_t s, std::uint64_t e, bool is_context) { return write_output_line(sink, s, e, is_context); };
}

SearchStatus filter_lines_to_output(const PieceTree& text, const Matcher& primary,
                                    const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                    const ProgressPair* progress, OutputLineSink& sink, const FilterTools& tools) {
    return filter_lines(text, primary, sink.spec, conditions, cancel, progress, output_line_sink(sink), tools);
}

KeptLineWriter::KeptLineWriter(PieceTree text_in, FilterSpec requested, ByteWriter writer_in)
    : spec(std::move(requested)),
      text(std::move(text_in)),
      writer(std::move(writer_in)),
      content_start(text.encoding().content_start) {}

// Writes the separator if one is due, then the line's bytes unchanged, break included. A line no
// longer than one piece that lies in the peeked block is written without a copy; the rest goes
// through buffer. The counts of lines and bytes grow only once the whole line is out, so after a
// failure they leave out the part already written.
bool write_kept_line(KeptLineWriter& state, std::uint64_t s, std::uint64_t e) {
    if (needs_group_separator(state.last_end, s, state.spec)) {
        const std::string separator = encoded_group_separator(state.text, *state.last_end);
        if (auto written = state.writer(separator); !written) {
            state.error = written.error();
            return false;
        }
        state.bytes += separator.size();
    }
    state.last_end = e;
    const std::uint64_t from = std::max(s, state.content_start);
    // Cut to the document's length but never below from, so the subtraction below cannot wrap.
    const std::uint64_t to = std::max(from, std::min(e, state.text.len()));
    // At least 1, since a piece of 0 would keep the copy loop from advancing.
    const std::uint64_t piece = std::max<std::uint64_t>(state.piece, 1);
    if (to - from <= piece) {
        if (const std::optional<std::string_view> bytes = state.peek.bytes(from, to)) {
            if (auto written = state.writer(*bytes); !written) {
                state.error = written.error();
                return false;
            }
            ++state.lines;
            state.bytes += to - from;
            return true;
        }
    }
    // With the default piece of 4,194,304 bytes, a line of 10,000,000 goes out as two full pieces
    // and one of 1,611,392.
    for (std::uint64_t p = from; p < to;) {
        const std::uint64_t n = std::min(piece, to - p);
        // Sized to this piece exactly, because the whole buffer is passed to the writer.
        state.buffer.resize(static_cast<std::size_t>(n));
        if (!state.text.copy_range(p, std::span<char>(state.buffer.data(), state.buffer.size()))) {
            if (!state.error) state.error = document_read_error();
            return false;
        }
        if (auto written = state.writer(state.buffer); !written) {
            state.error = written.error();
            return false;
        }
        p += n;
    }
    ++state.lines;
    state.bytes += to - from;
    return true;
}

KeptLineSink kept_line_sink(KeptLineWriter& state) {
    // The context flag is dropped: context lines are copied and counted like matches.
    return [&state](std::uint64_t s, std::uint64_t e, bool) { return write_kept_line(state, s, e); };
}

IoResult<KeptOutput> filter_lines_raw(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                      const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                      const ProgressPair* progress, const ByteWriter& out, const FilterTools& tools) {
    const IoResult<std::uint64_t> mark = write_byte_order_mark(text, out);
    if (!mark) return io_fail(mark.error());
    KeptLineWriter state(text, spec, out);
    // A 3-byte mark followed by 100 bytes of lines is reported as 103.
    state.bytes = *mark;
    std::string pattern_error;
    FilterTools run_tools = tools;
    // The run reports into a local string, so the pattern's text is at hand here even when the
    // caller passed no error slot; it is handed on below if there is one.
    run_tools.error = &pattern_error;
    const SearchStatus status =
        filter_lines(text, primary, spec, conditions, cancel, progress, kept_line_sink(state), run_tools);
    if (state.error) return io_fail(*state.error);
    if (status == SearchStatus::Done) return KeptOutput{false, state.lines, state.bytes};
    if (status == SearchStatus::Cancelled) return KeptOutput{true, state.lines, state.bytes};
    if ((status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed) && !pattern_error.empty()) {
        if (tools.error) *tools.error = pattern_error;
        return io_fail(IoError::other(pattern_error));
    }
    return io_fail(document_read_error());
}

// Reads the document piece by piece and always works one line behind: a line is tested when its
// first piece arrives, but written only when the next line or the end of the document shows where
// it ends. Cancellation is a normal result with the counts so far, not an error.
IoResult<KeptOutput> write_filtered_lines(const PieceTree& text, const FilterSpec& spec, const LinePredicate& predicate,
                                          const ByteWriter& out, const CancelFlag& cancel,
                                          const ProgressPair* progress, const FilterTools& tools) {
    const IoResult<std::uint64_t> mark = write_byte_order_mark(text, out);
    if (!mark) return io_fail(mark.error());
    KeptLineWriter state(text, spec, out);
    state.bytes = *mark;
    // Range, inversion and context follow the probed spec, while the writer above keeps the
    // requested one for its separators.
    const FilterSpec probed = probe_spec(text, spec, tools.has_timestamp);
    const std::uint64_t len = text.len();
    const std::uint64_t b = probed.range ? std::min(probed.range->end, len) : len;
    // The end is cut to the document first and the start to that end, so a <= b <= len. In a
    // document of 600 bytes the range 500 to 900 becomes 500 to 600, and 700 to 900 becomes empty
    // at 600.
    const std::uint64_t a = probed.range ? std::min(probed.range->start, b) : 0;
    if (progress) progress->total.store(len);
    std::optional<ContextFilter> context;
    if (filter_uses_context(probed)) context.emplace(probed, text, a, b, tools.has_timestamp);
    const KeptLineSink sink = kept_line_sink(state);
    // With context in use, matches pass through the context filter, which calls the same sink;
    // otherwise they are written directly.
    const auto keep = [&](std::uint64_t s, std::uint64_t e) {
        return context ? context->emit_match(s, e, sink) : write_kept_line(state, s, e);
    };
    const auto stopped = [&]() -> IoResult<KeptOutput> {
        if (state.error) return io_fail(*state.error);
        // A stop without a stored write error is reported as a failed read.
        return io_fail(document_read_error());
    };

    const std::uint64_t content_start = std::min(text.encoding().content_start, len);
    LineReader reader(text, content_start);
    std::uint64_t read_lines = 0;
    // The line whose end is not known yet (when `open`): its start and whether it is kept. Plain
    // fields rather than an optional: g++ 12 takes the optional's value for uninitialised here.
    bool open = false;
    std::uint64_t open_start = 0;
    bool open_kept = false;
    std::uint64_t open_piece_end = 0;  // end of its bytes handed out so far
    bool reached_end = false;
    for (;;) {
        // Counts every result of the reader, pieces of long lines included, so one huge line
        // cannot hold off cancellation.
        if (read_lines > 0 && read_lines % 4'096 == 0) {
            if (cancel.is_set()) return KeptOutput{true, state.lines, state.bytes};
            if (progress) progress->done.store(content_start + reader.consumed());
        }
        IoResult<std::optional<LinePiece>> next = reader.next_line();
        if (!next) return io_fail(document_read_error());
        ++read_lines;
        const std::optional<LinePiece>& line = *next;
        // A piece that begins exactly where the last one ended continues the line, since a new
        // line would begin after a break. After 500 bytes from offset 1,000, a piece at 1,500 is a
        // continuation and one at 1,501 is a new line.
        if (line && open && line->offset == open_piece_end) {
            open_piece_end += line->bytes.size();  // the next piece of a long line
            continue;
        }
        // Taking the next line's start as the end includes the break; the last line ends at the
        // document's length.
        const std::uint64_t next_start = line ? line->offset : len;
        // This comes before the range check below, so the last line inside the range is written
        // before the loop ends.
        if (open && open_kept && !keep(open_start, next_start)) return stopped();
        open = false;
        if (!line) break;
        // Only the start decides: a line that begins before b is kept whole even if it ends after
        // it.
        if (line->offset >= b) {
            reached_end = true;
            break;
        }
        if (line->offset < a) continue;
        open = true;
        open_start = line->offset;
        open_piece_end = line->offset + line->bytes.size();
        // Tested on the first piece alone; later pieces of a long line share its verdict.
        // Inversion turns the answer around.
        open_kept = predicate(line->bytes) != probed.invert;
    }
    (void)reached_end;
    // Trailing context after the last match is still due when the loop ends.
    if (context && !context->flush_after_context(std::min(b, len), sink)) return stopped();
    if (state.error) return io_fail(*state.error);
    return KeptOutput{false, state.lines, state.bytes};
}

EngineSave filtered_save_op(FilterSpec spec, LinePredicate predicate, FilterTools tools) {
    EngineSave op;
    op.kind = EngineSaveKind::FilteredLines;
    // The operation owns its spec, predicate and tools, so it can run after the caller's copies
    // are gone.
    op.run = [spec = std::move(spec), predicate = std::move(predicate), tools = std::move(tools)](
                 const PieceTree& doc, const ByteWriter& out, const CancelFlag& cancel,
                 const ProgressPair* progress) {
        SaveOpOutcome outcome;
        IoResult<KeptOutput> done = write_filtered_lines(doc, spec, predicate, out, cancel, progress, tools);
        if (!done) {
            outcome.error = done.error();
        } else {
            // A cancelled run still reports the lines and bytes written up to then.
            outcome.cancelled = done->cancelled;
            outcome.numbers = {done->lines, done->bytes, 0};
        }
        return outcome;
    };
    return op;
}

}  // namespace quorvel
