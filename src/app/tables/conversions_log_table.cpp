/*
 * Turns a log into a comma-separated file on a background task and hands that file back to be
 * opened as a table tab. The start function copies what the task needs from the active document.
 * The job then takes one of two ways: lines of a detected format are parsed from their raw bytes,
 * and other text goes through the logfmt writer, which reads it twice. Both ways end in the same
 * result variant, so cancelling, errors and an empty table are handled in one place after the
 * rows. The counts gathered on the way become the status text.
 */
#include "app/tables/conversions_log_table.h"

#include <algorithm>
#include <unordered_set>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/ops/convert/json_convert_tasks.h"
#include "app/format.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "lines.h"
#include "log/formats.h"
#include "log/parse.h"
#include "table/fields.h"
#include "text/tree.h"
#include "file/paths.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTableOutputBuffer = 8 * 1024 * 1024;
// Progress is stored and the cancel flag read once per this many lines, so a cancel takes effect
// at the next multiple of 4,096 and not at once.
constexpr std::uint64_t kCheckEvery = 4'096;

// Known-format cells are quoted when a reader would misread them or lose a space at an end.
std::string quote_known_cell(std::string_view text) {
    // A comma, quote or line break would otherwise split the cell or the row. The test for empty
    // text must come before front() and back(), which are undefined on an empty view.
    const bool quote = text.find_first_of(",\"\n\r") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside the cell is doubled, so 5" pipe is written as "5"" pipe".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool blank_text(std::string_view line) { return line.find_first_not_of("\t\n\f\r ") == std::string_view::npos; }

// The cells must already be quoted, since they are joined as they are. `row` is the caller's
// buffer, cleared here and kept between calls so that its memory is reused.
IoStatus write_row(const ByteWriter& out, const std::vector<std::string>& cells, std::string& row) {
    row.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) row += ',';
        row += cells[i];
    }
    row += '\n';
    return out(row);
}

// The lines of the text decoded as UTF-8 with bad bytes replaced, in order, until `line` says stop.
template <class Line>
IoStatus for_each_decoded_line(const PieceTree& text, Line&& line) {
    LineReader reader(text, text.encoding().content_start);
    std::string decoded;
    std::uint64_t n = 0;
    while (true) {
        // The reader gives an error, nothing at the end of the text, or a line, so both levels are
        // tested before the line is used.
        auto next = reader.next_line();
        if (!next) return std::unexpected(next.error());
        if (!*next) return {};
        decoded.clear();
        text.encoding().decode_into((*next)->bytes, decoded);
        // Lines are numbered from 1. `decoded` is overwritten by the next line, so a callback must
        // copy what it wants to keep.
        if (!line(decoded, ++n, reader.consumed())) return {};
    }
}

}  // namespace

std::vector<std::string> quote_header_cells(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(csv_quote_trimmed(t));
    return out;
}

std::vector<std::string> logfmt_row_cells(const std::vector<std::string>& columns, const std::vector<RecordField>& pairs) {
    std::vector<std::string> cells;
    cells.reserve(columns.size());
    // Walking the columns and not the pairs gives each row one cell per column: with the columns
    // a, b, c the line "b=2 a=1" gives 1, 2 and an empty cell. A pair whose key has no column is
    // dropped, as happens to keys that first appear after the lines read for the columns.
    for (const std::string& key : columns) {
        const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const RecordField& f) { return f.key == key; });
        cells.push_back(it == pairs.end() ? std::string() : csv_quote_trimmed(it->value));
    }
    return cells;
}

LogfmtTableResult logfmt_table_writer(const PieceTree& text, const ByteWriter& out, const CancelFlag& cancel,
                                      const ProgressPair& progress) {
    std::vector<std::string> columns;
    // The set only answers whether a key is new; the vector keeps the order of first appearance,
    // which becomes the column order.
    std::unordered_set<std::string> seen;
    if (auto read = for_each_decoded_line(text, [&](const std::string& line, std::uint64_t n, std::uint64_t) {
            for (RecordField& f : parse_logfmt(line))
                if (seen.insert(f.key).second) columns.push_back(f.key);
            return n < kLogfmtColumnLines;
        });
        !read) {
        return read.error();
    }
    progress.total.store(text.len());
    std::string row;
    if (auto w = write_row(out, quote_header_cells(columns), row); !w) return w.error();
    LogfmtTableDone done;
    done.cols = columns.size();
    // The callback can only say go on or stop, so a write error or a cancel is kept out here and
    // looked at after the loop; the loop itself reports success in both cases.
    std::optional<IoError> write_error;
    bool cancelled = false;
    auto read = for_each_decoded_line(text, [&](const std::string& line, std::uint64_t n, std::uint64_t consumed) {
        const std::vector<RecordField> pairs = parse_logfmt(line);
        // A row needs at least two pairs: "level=info msg=ok" is written, while "retry=3" alone is
        // left out and counted. Blank lines are dropped without being counted.
        if (pairs.size() < 2) {
            if (!blank_text(line)) ++done.left_out;
        } else if (auto w = write_row(out, logfmt_row_cells(columns, pairs), row); !w) {
            write_error = w.error();
            return false;
        } else {
            ++done.rows;
        }
        if (n % kCheckEvery == 0) {
            progress.done.store(consumed);
            if (cancel.is_set()) {
                cancelled = true;
                return false;
            }
        }
        return true;
    });
    if (!read) return read.error();
    if (write_error) return *write_error;
    if (cancelled) return LogfmtTableCancelled{};
    return done;
}

TaskOutcome log_to_table_job(const PieceTree& text, const fs::path& output, const std::string& title,
                             const CancelFlag& cancel, const ProgressPair& progress) {
    const auto fail = [&](std::string message) {
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Failed{std::move(message)}};
    };
    std::optional<LogFormat> format;
    // The known formats are matched against undecoded bytes further down, so UTF-16 text skips the
    // detection and takes the logfmt way, which decodes each line.
    if (!text.encoding().utf16()) {
        auto detected = detect_document_log_format(text);
        // Nothing is on disk yet, so this failure has no output to remove.
        if (!detected) return TaskOutcome{TaskOutcome::Failed{detected.error().message}};
        format = std::move(*detected);
    }
    if (auto made = create_temp_output_folder(output); !made) return fail(made.error().message);
    auto file = FileWriter::create_new(output, kTableOutputBuffer);
    if (!file) return fail(file.error().message);
    const ByteWriter out = [&](std::string_view bytes) { return file->write(bytes); };

    LogfmtTableResult result;
    if (!format) {
        result = logfmt_table_writer(text, out, cancel, progress);
    } else {
        progress.total.store(text.len());
        LogfmtTableDone done;
        done.cols = format->columns.size();
        std::vector<std::string> cells;
        std::string row, scratch;
        for (const std::string& name : format->columns) cells.push_back(quote_known_cell(name));
        result = done;
        if (auto w = write_row(out, cells, row); !w) {
            result = w.error();
        } else {
            LogLine parser(*format);
            LineReader reader(text, text.encoding().content_start);
            std::uint64_t n = 0;
            while (true) {
                auto next = reader.next_line();
                if (!next) {
                    result = next.error();
                    break;
                }
                if (!*next) {
                    result = done;
                    break;
                }
                const std::string_view line = (*next)->bytes;
                // An outcome that is neither Parsed nor NoMatch writes no row and is not counted
                // as left out.
                const LogParseOutcome parsed = parse_log_line(parser, line);
                if (parsed == LogParseOutcome::Parsed) {
                    cells.clear();
                    for (const LogValue& v : parser.values()) cells.push_back(quote_known_cell(log_field_cell_text(v, line, scratch)));
                    if (auto w = write_row(out, cells, row); !w) {
                        result = w.error();
                        break;
                    }
                    ++done.rows;
                } else if (parsed == LogParseOutcome::NoMatch) {
                    ++done.left_out;
                }
                // Lines that were left out count here too, so a long log without a single match
                // can still be cancelled.
                if (++n % kCheckEvery == 0) {
                    progress.done.store(reader.consumed());
                    if (cancel.is_set()) {
                        result = LogfmtTableCancelled{};
                        break;
                    }
                }
            }
        }
    }
    // The result of the flush is ignored because the file is removed right after it.
    if (std::holds_alternative<LogfmtTableCancelled>(result)) {
        (void)file->flush();
        file->close();
        remove_temp_copy(output);
        return {TaskOutcome::Cancelled{}};
    }
    if (const IoError* error = std::get_if<IoError>(&result)) return fail(error->message);
    const LogfmtTableDone done = std::get<LogfmtTableDone>(result);
    // A file with nothing but a header is reported as a failure. This covers both ways, so a
    // detected format of which no line parsed ends here too.
    if (done.rows == 0) {
        file->close();
        return fail(std::string(translate("This log is in none of the known formats: nginx / Apache, AWS load balancer, "
                                          "IIS, syslog or logfmt (key=value).")));
    }
    // Up to 8 MiB of rows may still wait in the buffer, so a full disk may show only now; success
    // is reported after this step.
    if (auto flushed = file->flush(); !flushed) return fail(flushed.error().message);
    file->close();
    // The last stored value can lie up to 4,095 lines behind the end.
    progress.done.store(text.len());
    std::string status = translate_format("{rows} rows, {cols} columns.",
                                          {{"rows", group_thousands(done.rows)}, {"cols", std::to_string(done.cols)}});
    if (format) status = std::string(translate(log_kind_display_name(format->kind))) + ": " + status;
    if (done.left_out > 0) {
        status += " " + translate_format(format ? "{n} lines in another format were left out."
                                                : "{n} lines without key=value pairs were left out.",
                                         {{"n", group_thousands(done.left_out)}});
    }
    return {TaskOutcome::OpenOutput{output, title, std::move(status)}};
}

void start_log_to_table(App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    const std::string title = doc->tab_name();
    const std::string name = doc->path() ? tab_name_of(*doc->path()) : title;
    // A document without a usable name gives log.csv.
    const std::string stem = name.empty() ? std::string("log") : name_stem(name);
    const fs::path output = temp_output_path(stem + ".csv");
    start_task(app.tasks, std::string(translate("Splitting the log into columns")),
               [text = doc->tree.snapshot(), output, result_title = translate_format("{name} (table)", {{"name", title}}),
                sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                   const ProgressPair progress{task.done, task.total};
                   auto outcome = std::make_shared<TaskOutcome>(log_to_table_job(text, output, result_title, task.cancel, progress));
                   (void)sender.send(msg::TaskFinished{std::move(outcome), task.id});
                   // The window is woken after the message is sent, so that the frame it draws can
                   // find the finished task.
                   notify(repaint);
               });
}

void run_log_to_table(CommandContext& context, Command) { start_log_to_table(context.app); }

}  // namespace quorvel
