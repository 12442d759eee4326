/*
 * Turns each record delivered by a table walk into one output row, fixing the column names at the
 * first record so later rows share them. export_table_writer drives the work: table_export_scan
 * calls its step for a record, the step collects the wanted cells, and write_row formats them.
 * JSON, JSON Lines and Markdown text gathers in one buffer that put hands to the output in blocks,
 * while a workbook writes through the output itself. The step can only answer false to stop, so
 * the reason is kept in variables beside it and sorted out after the walk.
 */
#include "table/export.h"

#include <memory>

#include "codec.h"
#include "table/fields.h"
#include "table/rewrites.h"
#include "table/xlsx_writer.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// Text is handed on once at least this many bytes have gathered, so a long row can make a larger
// block.
constexpr std::size_t kTextBuffer = 8192;

std::string column_name(std::size_t n) { return "column" + std::to_string(n); }

// The search resumes after the inserted text. Without that, doubling the backslash in a\b would
// match its own output again and never end. The searched text must not be empty, since an empty
// match is found everywhere and the loop would not finish.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

std::optional<ExportFormat> export_format_from_word(std::string_view word) {
    if (word == "json") return ExportFormat::Json;
    if (word == "jsonl") return ExportFormat::JsonLines;
    if (word == "md" || word == "markdown") return ExportFormat::Markdown;
    if (word == "xlsx") return ExportFormat::Xlsx;
    return std::nullopt;
}

std::string_view export_extension(ExportFormat format) {
    switch (format) {
    case ExportFormat::Json: return "json";
    case ExportFormat::JsonLines: return "jsonl";
    case ExportFormat::Markdown: return "md";
    case ExportFormat::Xlsx: return "xlsx";
    }
    // Reached only by a value outside the four enumerators, which the enum's integer type can
    // hold.
    return "json";
}

// The fields set the number of pairs: with headers a and b, three fields give the keys a, b and
// column3, while headers beyond the fields are left out.
std::vector<std::string> json_row_pairs(const std::vector<std::string>& fields, const std::vector<std::string>& headers) {
    std::vector<std::string> out;
    out.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        out.push_back(json_quote_string(i < headers.size() ? headers[i] : column_name(i + 1)) + ": " +
                      json_quote_string(fields[i]));
    return out;
}

std::string markdown_cell(std::string_view text) {
    // The order matters. Backslashes are doubled first, or the one added before a pipe would be
    // doubled too; CR LF is replaced before its parts, so one line break does not become two.
    std::string s = replace_all(std::string(text), "\\", "\\\\");
    s = replace_all(std::move(s), "|", "\\|");
    s = replace_all(std::move(s), "\r\n", "<br>");
    s = replace_all(std::move(s), "\r", "<br>");
    return replace_all(std::move(s), "\n", "<br>");
}

std::vector<std::string> markdown_row_cells(const std::vector<std::string>& headers, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(markdown_cell(i < headers.size() ? headers[i] : column_name(i + 1)));
    return out;
}

WalkOutcome table_export_scan(const PieceTree& table, const Dialect& dialect, const CancelFlag& cancel,
                              const ProgressPair* progress, const std::function<bool(const WalkRecord&)>& step,
                              std::uint64_t window) {
    return for_each_record(table, dialect, 0, table.len(), cancel, progress, step, window);
}

std::expected<TableExportDone, TableExportFailure> export_table_writer(const ByteWriter& output, const PieceTree& table,
                                                                       const TableExportOptions& options,
                                                                       const CancelFlag& cancel,
                                                                       const ProgressPair* progress,
                                                                       std::uint64_t window) {
    std::string text;
    std::optional<IoError> error;
    // A failed output is remembered in error and answered with false, which the callers inside the
    // walk pass up to end it. The buffer is emptied only after a successful write.
    const auto put = [&](std::string_view bytes) {
        text += bytes;
        if (text.size() < kTextBuffer) return true;
        if (auto s = output(text); !s) {
            error = s.error();
            return false;
        }
        text.clear();
        return true;
    };
    const auto write_failure = [&](const IoError& e) {
        return std::unexpected(TableExportFailure{TableExportFailureKind::WriteFailed, e.message, e});
    };
    std::unique_ptr<XlsxWriter> workbook;
    if (options.format == ExportFormat::Xlsx) {
        workbook = std::make_unique<XlsxWriter>(output);
        if (auto s = workbook->open(); !s) return write_failure(s.error());
    } else if (options.format == ExportFormat::Json) {
        // One byte cannot fill the buffer, so this call does not reach the output and its answer
        // needs no test.
        put("[");
    }

    TableExportDone done;
    // Unset until the first record has been seen. Afterwards it supplies the JSON keys and,
    // without a column list, the least width of a row.
    std::optional<std::vector<std::string>> headers;
    std::vector<std::string> fields;
    std::vector<std::uint64_t> column_list;
    CellReader cells(table, options.dialect);
    CellReads reads;
    bool read_failed = false;
    bool too_many_fields = false;
    std::string line;
    // The JSON formats need headers to be set, which the step does before its first call. data is
    // false only for a workbook's header row, which is written but not counted.
    const auto write_row = [&](const std::vector<std::string>& row, bool data) {
        switch (options.format) {
        case ExportFormat::Json:
        case ExportFormat::JsonLines: {
            // The separator goes before an object, chosen by the rows already counted, so no comma
            // is left hanging after the last one. This relies on rows growing only once a row has
            // been accepted.
            line = options.format == ExportFormat::Json ? (done.rows == 0 ? "\n  {" : ",\n  {") : "{";
            const auto pairs = json_row_pairs(row, *headers);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                if (i > 0) line += ", ";
                line += pairs[i];
            }
            line += options.format == ExportFormat::Json ? "}" : "}\n";
            if (!put(line)) return false;
            break;
        }
        case ExportFormat::Markdown:
            line = "| ";
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i > 0) line += " | ";
                line += markdown_cell(row[i]);
            }
            line += " |\n";
            if (!put(line)) return false;
            break;
        case ExportFormat::Xlsx: {
            // A row left out is not reported as an error, so an unchanged row count is the only
            // sign of it here. The walk still goes on.
            const std::uint64_t before = workbook->sheet_rows();
            if (auto s = workbook->write_xlsx_row(row); !s) {
                error = s.error();
                return false;
            }
            if (data && workbook->sheet_rows() == before) return true;  // no room: left out, not counted
            break;
        }
        }
        if (data) ++done.rows;
        return true;
    };
    const WalkOutcome walked = table_export_scan(
        table, options.dialect, cancel, progress,
        [&](const WalkRecord& r) {
            if (r.too_many_fields) {
                too_many_fields = true;
                return false;
            }
            column_list.clear();
            if (options.columns) {
                column_list = *options.columns;
            } else {
                // A short record is widened to the header: with three headers, two fields still
                // give three columns, and five fields give five.
                const std::size_t n = std::max(r.fields.size(), headers ? headers->size() : 0);
                for (std::size_t i = 0; i < n; ++i) column_list.push_back(i);
            }
            fields.clear();
            for (const std::uint64_t c : column_list) {
                fields.emplace_back(cells.text(r.fields, c, r.window, r.window_start, reads));
                if (reads.read_failed) {
                    read_failed = true;
                    return false;
                }
            }
            // Runs for the first record only. With header on, that record supplies the names and
            // is not exported as data; with header off, names are made up and the same record goes
            // on to write_row.
            if (!headers) {
                headers.emplace();
                if (options.header) {
                    // An empty header cell is named by its place in the row, so name,,city gives
                    // name, column2, city.
                    for (std::size_t i = 0; i < fields.size(); ++i)
                        headers->push_back(fields[i].empty() ? column_name(i + 1) : fields[i]);
                } else {
                    for (std::size_t i = 0; i < fields.size(); ++i) headers->push_back(column_name(i + 1));
                }
                if (options.format == ExportFormat::Markdown) {
                    const auto head = markdown_row_cells(*headers, fields.size());
                    line = "| ";
                    for (std::size_t i = 0; i < head.size(); ++i) {
                        if (i > 0) line += " | ";
                        line += head[i];
                    }
                    line += " |\n|";
                    // Even a row without columns gets one separator cell.
                    for (std::size_t i = 0; i < std::max<std::size_t>(1, fields.size()); ++i) line += " --- |";
                    line += '\n';
                    if (!put(line)) return false;
                } else if (options.format == ExportFormat::Xlsx) {
                    // The sheet gets the header cells as read, so an empty one stays empty here,
                    // although headers holds a made-up name for it.
                    if (!write_row(options.header ? fields : *headers, false)) return false;
                }
                if (options.header) return true;
            }
            return write_row(fields, true);
        },
        window);
    // Tested first because a failed write also stops the walk, and the tests below could then name
    // another cause.
    if (error) return write_failure(*error);
    if (walked == WalkOutcome::Cancelled) return std::unexpected(TableExportFailure{TableExportFailureKind::Cancelled, {}});
    if (too_many_fields)
        return std::unexpected(TableExportFailure{TableExportFailureKind::TooManyFields, std::string(kExportTooManyFields)});
    if (read_failed || walked != WalkOutcome::Done)
        return std::unexpected(TableExportFailure{TableExportFailureKind::ReadFailed, std::string(kCouldNotReadDocument)});
    // A workbook has its own ending and leaves nothing in text, so it returns before the flush.
    if (workbook) {
        if (auto s = workbook->close(); !s) return write_failure(s.error());
        done.truncated = workbook->truncated();
        return done;
    }
    // Without rows this closes the bracket at once and the file holds []; otherwise the bracket
    // gets a line of its own. The put may reach the output, hence the second look at error.
    if (options.format == ExportFormat::Json) put(done.rows > 0 ? "\n]\n" : "]\n");
    if (error) return write_failure(*error);
    if (!text.empty()) {
        if (auto s = output(text); !s) return write_failure(s.error());
    }
    return done;
}

}  // namespace quorvel
