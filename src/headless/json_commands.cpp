// jsonl (also called query) and jsondiff: the lines of a JSON Lines, logfmt or column log that
// meet a field query, whole, projected onto some fields or as CSV rows; and the structural
// difference of two JSON files.
#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "decompress/unpacked.h"
#include "headless/commands.h"
#include "headless/output.h"
#include "filter/parallel_lines.h"
#include "input_document.h"
#include "json_diff/flatten.h"
#include "jsonq/query.h"
#include "lines.h"
#include "log/fields.h"
#include "log/formats.h"
#include "table/fields.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Tests the lines of a record log against a field query and writes those kept, and compares two
// JSON files by structure. jsonl_command turns its options into settings, looks at the start of
// the document to choose between JSON records and a detected log format, and only then builds the
// matcher, which needs the format's columns. write_query_lines does the work inside
// run_job_to_output and adds to a counter owned by the command, which becomes the exit code.
// jsondiff_command flattens both documents into temporary copies, compares those, and has to
// remove them on every way out once they exist.
enum class QueryOutput { JsonLines, Csv };

// Filled by jsonl_command and only read during the walk, since the line tests hold it by reference
// on several threads.
struct QuerySettings {
    // Empty without -q; write_query_lines then keeps the lines that are not blank.
    std::optional<FieldQuery> query;
    bool invert = false;
    bool count_only = false;
    // Empty means the whole line is written. Names have no leading dots, and their order is the
    // order of the columns or keys in the output.
    std::vector<std::string> fields;
    QueryOutput output = QueryOutput::JsonLines;
};

// How the lines are read: as records (JSON objects or logfmt pairs) or as a log format's columns.
struct QueryInput {
    // Empty for input that starts with a brace and also when detection recognises no format; the
    // lines are then read as records.
    std::optional<LogFormat> format;
};

// Contains the carriage return, so the empty line of a CRLF file, which arrives as a lone \r,
// counts as blank.
constexpr std::string_view kBlank = " \t\r\n";

// Looks at the first byte that is not blank and parses nothing: an indented {"a":1 is true,
// [{"a":1}] is false, and so is an empty or blank text. It serves both the head of the file and
// single lines.
bool starts_with_brace(std::string_view line) {
    const auto first = line.find_first_not_of(kBlank);
    return first != std::string_view::npos && line[first] == '{';
}

// Keeps order and duplicates but drops empty pieces: " .a, ,b.c" gives "a" and "b.c". A list of
// nothing but commas gives an empty result, which callers see as no fields.
std::vector<std::string> parse_field_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes text.size() because a trailing comma leaves start there: for "a," the
    // second pass takes the empty piece at 2, drops it and breaks.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        // Trimming has to come before the dots are removed, or the dot in " .a" would not be at
        // the front.
        std::string_view piece = utf8::trim_white_space(text.substr(start, end - start));
        while (piece.starts_with('.')) piece.remove_prefix(1);
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Quotes and escapes text as a JSON string on one line, leaving non-ASCII characters as UTF-8. The
// replace handler puts U+FFFD for invalid bytes; the library's default handler would throw on
// them, and log lines can hold any bytes.
std::string json_string_text(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Hands the reader a pointer into input, or null when the lines are records, so input has to
// outlive the call.
std::optional<std::string> record_field_text(const QueryInput& input, std::string_view line, std::string_view name) {
    return log_field_value(input.format ? &*input.format : nullptr, line, name);
}

// Writes the CSV header if there is one, then walks the document once, either writing each kept
// line or just counting it. count is added to, not reset, so the caller starts it at zero.
std::expected<void, std::string> write_query_lines(const QuerySettings& settings, const QueryInput& input,
                                                   const PieceTree& text, const ByteWriter& writer,
                                                   std::uint64_t& count) {
    auto put = [&](std::string_view bytes) -> std::expected<void, std::string> {
        if (auto wrote = writer(bytes); !wrote) return std::unexpected(cli_error_text(wrote.error()));
        return {};
    };
    std::string row;
    // The header goes out before the walk, so a CSV run that keeps no line still writes its column
    // names.
    if (settings.output == QueryOutput::Csv) {
        for (std::size_t i = 0; i < settings.fields.size(); ++i) {
            if (i) row += ',';
            row += csv_quote(settings.fields[i]);
        }
        row += '\n';
        if (auto done = put(row); !done) return done;
    }
    // The tests hold this reader by reference, so it has to stay alive until the walk has
    // returned.
    const FieldValueReader reader = [](std::string_view line, std::string_view key, bool logfmt) {
        return field_value_in_line(line, key, logfmt);
    };
    // The lines are tested on the search threads (each with its own column cursor); the kept
    // ones come back in order with the bytes their test saw (a line longer than the reader's
    // limit is read and tested on its first piece only).
    const RawLineTestFactory make_test = [&]() -> RawLineTest {
        // Each call of the factory makes its own cursor, and copies of the returned test share it
        // and keep it alive. It stays null without a query.
        std::shared_ptr<LogColumnCursor> cursor;
        if (settings.query) cursor = settings.query->column_cursor();
        return [&settings, &reader, cursor](std::string_view line, std::uint64_t, std::string*) {
            bool kept = false;
            if (settings.query) {
                // The inequality works as an exclusive or: a match with -v gives true != true, so
                // the line is dropped, and a miss with -v gives false != true, so it is kept.
                kept = settings.query->matches_line(reader, line, cursor.get()) != settings.invert;
            } else {
                // Without a query, -v inverts "every line" and not "not blank", so it keeps
                // nothing and the command ends with exit code 1.
                kept = !settings.invert && line.find_first_not_of(kBlank) != std::string_view::npos;
            }
            return kept ? LineTestResult::Passes : LineTestResult::Fails;
        };
    };
    // The sink can answer only whether to go on, so the text of a write error waits here until the
    // walk has ended.
    std::optional<std::string> failed;
    // Builds one output row per kept line: the line itself, CSV cells or a JSON object with the
    // chosen fields. The row buffer is cleared and reused, so its memory is not allocated anew for
    // each line.
    const PassingLineBytesSink on_line = [&](std::uint64_t, std::uint64_t, std::string_view line) {
        ++count;
        row.clear();
        if (settings.fields.empty()) {
            // The row gets its own \n below, so the \r of a CRLF line is cut and "abc\r" is
            // written as "abc\n".
            if (line.ends_with('\r')) line.remove_suffix(1);
            row.append(line);
        } else if (settings.output == QueryOutput::Csv) {
            for (std::size_t i = 0; i < settings.fields.size(); ++i) {
                if (i) row += ',';
                // A field the line does not have becomes an empty cell, which keeps the number of
                // columns equal to the header's.
                row += csv_quote(record_field_text(input, line, settings.fields[i]).value_or(""));
            }
        } else {
            // Decided for each line and not once for the file, so an input that mixes JSON and
            // key=value lines has each one read in its own way.
            const bool json_line = starts_with_brace(line);
            row += '{';
            for (std::size_t i = 0; i < settings.fields.size(); ++i) {
                const std::string& name = settings.fields[i];
                if (i) row += ", ";
                row += '"';
                for (const char c : name) {
                    if (c == '"') row += '\\';
                    row += c;
                }
                row += "\": ";
                if (json_line) {
                    // A JSON value goes in as it was found, without new quotes, so numbers and
                    // nested objects keep their type; a missing one is written as null.
                    const auto value = json_raw_value(line, name);
                    row += value ? std::string(value->of(line)) : std::string("null");
                } else {
                    // Values outside JSON are plain text and are always quoted: for the field
                    // status, the line status=200 gives {"status": "200"}.
                    const auto value = record_field_text(input, line, name);
                    row += value ? json_string_text(*value) : std::string("null");
                }
            }
            row += '}';
        }
        row += '\n';
        if (auto done = put(row); !done) {
            failed = done.error();
            // Answering false ends the walk, so a full disk or a closed pipe does not cost a read
            // of the rest of the file.
            return false;
        }
        return true;
    };
    // Used for --count, where no row has to be built and the line's bytes are not needed.
    const PassingLineSink count_line = [&](std::uint64_t, std::uint64_t) {
        ++count;
        return true;
    };
    // Both walks cover the same range with the same tests, so --count gives the number of lines
    // that the writing run would keep.
    const SearchStatus status =
        settings.count_only ? walk_passing_lines(text, 0, text.len(), make_test, nullptr, nullptr, count_line)
                            : walk_passing_line_bytes(text, 0, text.len(), make_test, nullptr, nullptr, on_line);
    // Checked before the status, because a walk that the sink stopped could otherwise be reported
    // as a file that could not be read.
    if (failed) return std::unexpected(*failed);
    if (status != SearchStatus::Done) return std::unexpected(std::string("could not read the file"));
    // The total goes through the same writer as the rows, so -o receives it too.
    if (settings.count_only) return put(fmt::format("{}\n", count));
    return {};
}

}  // namespace

// Checks the options before opening the file, so a mistyped query or --to fails without reading
// anything. Exit code 1 means that no line was kept, which is not an error.
CommandResult jsonl_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kFlags = {"-v", "--invert", "--count"};
    static constexpr std::array<std::string_view, 6> kValues = {"-q", "--query", "--fields", "--to", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    QuerySettings settings;
    // Holds the parsed query until the document has been opened, since the matcher also needs the
    // columns of its log format.
    std::optional<FieldQuery> parsed;
    if (auto text = cli_option_value(*options, {"-q", "--query"})) {
        auto query = parse_field_query(*text);
        if (!query) return command_error(query.error());
        parsed = std::move(*query);
    }
    settings.invert = options->has_any_flag({"-v", "--invert"});
    settings.count_only = options->has_flag("--count");
    if (auto list = cli_option_value(*options, {"--fields"})) settings.fields = parse_field_list(*list);
    if (auto to = cli_option_value(*options, {"--to"})) {
        std::string kind = *to;
        // Lowers ASCII letters only, so --to CSV works; the error text below shows the lowered
        // word.
        for (char& c : kind) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (kind == "csv") {
            // Relies on --fields having been read above. A list such as "," parses to no fields
            // and is refused as well, so the CSV writer has at least one column.
            if (settings.fields.empty()) return command_error("--to csv needs --fields");
            settings.output = QueryOutput::Csv;
        } else if (kind != "jsonl") {
            return command_error(fmt::format("unknown --to {} (jsonl, csv)", kind));
        }
    }
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());
    const PieceTree& text = document->text;
    // The tests look for single bytes such as { and compare field names as bytes, while UTF-16
    // puts a second byte beside each ASCII character.
    if (text.encoding().utf16()) return command_error("JSON Lines must be UTF-8");

    QueryInput input;
    std::string head;
    // Reads at most 4096 bytes, or the whole of a shorter file. They only settle whether log
    // format detection is run.
    const std::uint64_t head_len = std::min<std::uint64_t>(text.len(), 4096);
    if (auto bytes = text.read_range(0, head_len)) head.assign(bytes->as_chars());
    if (!starts_with_brace(head)) {
        // Two levels of result: an error when detection fails, and an empty optional when it ran
        // but found no format, which leaves the lines to be read as records.
        auto format = detect_document_log_format(text);
        if (!format) return command_error(cli_error_text(format.error()));
        input.format = std::move(*format);
    }
    // The columns are passed as shared ownership of an object built from the format, or as null
    // for records.
    if (parsed) {
        std::shared_ptr<const LogColumns> columns;
        if (input.format) columns = std::make_shared<LogFormatColumns>(*input.format);
        settings.query = make_query_matcher(std::move(*parsed), std::move(columns), false);
    }

    std::uint64_t count = 0;
    std::optional<std::filesystem::path> target;
    if (auto v = cli_option_value(*options, {"-o", "--output"})) target = std::filesystem::path(*v);
    // The body refers to the locals above, count among them, so they have to be declared before it
    // and live until run_job_to_output returns.
    OutputBody body = [&](const ByteWriter& writer) { return write_query_lines(settings, input, text, writer, count); };
    if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
    return count == 0 ? 1 : 0;
}

// Takes no options, just two files. Exit code 0 means the same structure and 1 a difference; a
// failure of any step goes through command_error instead.
CommandResult jsondiff_command(const Args& args, CliStream& out) {
    auto options = parse_cli_options(args, {}, {});
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs A and B");
    auto a = open_document_for_command(options->positionals[0]);
    if (!a) return command_error(a.error());
    auto b = open_document_for_command(options->positionals[1]);
    if (!b) return command_error(b.error());
    const CancelFlag cancel;
    auto flat_a = flatten_json_paths(a->text, "a.flat", cancel);
    if (!flat_a) return command_error(cli_error_text(flat_a.error()));
    auto flat_b = flatten_json_paths(b->text, "b.flat", cancel);
    if (!flat_b) {
        // The copy of A exists by now, so this early return has to remove it.
        remove_temp_copy(*flat_a);
        return command_error(cli_error_text(flat_b.error()));
    }
    // Keeps the first write error apart from the comparison's own result, so that the message
    // names the real cause.
    std::optional<IoError> write_error;
    // Output is gathered in 8192 bytes, so a broken stream may show up only in a later write or in
    // the flush.
    BufferedStreamWriter buffered(out, 8192);
    const ByteWriter writer = [&](std::string_view bytes) -> IoStatus {
        auto wrote = buffered.write(bytes);
        if (!wrote && !write_error) write_error = wrote.error();
        return wrote;
    };
    auto result = diff_flattened_json(*flat_a, *flat_b, cancel, writer);
    // Flushed even when the comparison failed, so the differences found up to then still reach the
    // output. An earlier write error is kept over one from here.
    if (auto flushed = buffered.flush(); !flushed && !write_error) write_error = flushed.error();
    // Both copies go before the results are examined, so none of the returns below can leave one
    // behind.
    remove_temp_copy(*flat_a);
    remove_temp_copy(*flat_b);
    // Comes first because a failed write can also end the comparison with an error of its own.
    if (write_error) return command_error(cli_error_text(*write_error));
    if (!result) return command_error(cli_error_text(result.error()));
    if (*result == JsonDiffResult::Cancelled) return command_error("cancelled");
    return *result == JsonDiffResult::Different ? 1 : 0;
}

}  // namespace quorvel
