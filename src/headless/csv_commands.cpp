// csv and convert: one column tool of the table view applied to a CSV or TSV file (keep, drop or
// reorder columns, sort, keep the rows that meet conditions, one column's statistics, rows per
// value), and a file turned into another kind of data (a table into JSON, JSON Lines, Markdown
// or a workbook; JSON Lines into CSV or one array; an array into JSON Lines; logs into CSV).
// The handlers only read options and operands; the table, JSON and log engines do the work.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "headless/commands.h"
#include "encoding.h"
#include "headless/output.h"
#include "input_document.h"
#include "json/children.h"
#include "json/convert.h"
#include "json/path.h"
#include "log/formats.h"
#include "log/values.h"
#include "log/walk.h"
#include "log/weblog_output.h"
#include "table/column_names.h"
#include "table/conditions.h"
#include "table/delete_columns_output.h"
#include "table/dialect.h"
#include "table/export.h"
#include "table/group_output.h"
#include "table/grouping.h"
#include "table/number_text.h"
#include "table/rewrites.h"
#include "table/row_filter.h"
#include "table/sort.h"
#include "table/statistics.h"
#include "textutil.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 1024 × 1024 × 1024, that is 1 GiB. Only the csv sort operation checks it, and a file of exactly
// this size still passes, as the test is "greater than".
constexpr std::uint64_t kSortLimit = 1'073'741'824;

// An empty result stands for standard output. Besides choosing where the output goes, it decides
// whether copied rows are decoded for standard output and whether a workbook can be written at
// all.
std::optional<fs::path> output_target(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return fs::path(*v);
    return std::nullopt;
}

// Hands the parsed options on whole. --skip, --quote, --header and --no-header are accepted by
// both handlers but read by neither; they reach resolve_cli_dialect this way.
TableCommandOptions table_options(const CliOptions& options) {
    return TableCommandOptions{options.values, options.flags};
}

// Changes only the bytes A to Z and does not depend on the locale, so the bytes of other UTF-8
// characters pass through unchanged. It is used for operator words and format names, never for
// column names or cell values.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The order matters: a cancelled rewrite is reported as such whatever else is set, and an I/O
// error comes before the engine's own message.
std::string rewrite_failure_text(const RewriteFailure& failure) {
    if (failure.kind == RewriteFailureKind::Cancelled) return "cancelled";
    if (failure.io) return cli_error_text(*failure.io);
    return failure.message;
}

// Reduces an engine result to what an output body returns, success or a message; the details of a
// finished rewrite are dropped.
std::expected<void, std::string> rewrite_done(const std::expected<RewriteDone, RewriteFailure>& done) {
    if (!done) return std::unexpected(rewrite_failure_text(done.error()));
    return {};
}

// A column reference whose failure names the table's columns.
std::expected<std::uint64_t, std::string> resolve_column_arg(const PieceTree& tree, const Dialect& dialect,
                                                             std::string_view text) {
    auto column = parse_column_ref(tree, dialect, text);
    if (column) return column;
    // The header is read for the message only after the reference has failed, so a column that
    // resolves costs no second read.
    std::vector<std::string> names;
    read_header_names(tree, dialect, CancelFlag(), nullptr, names);
    return std::unexpected(fmt::format("{}; the columns are {}", column.error(), fmt::join(names, ", ")));
}

std::expected<std::vector<std::uint64_t>, std::string> parse_column_list(const PieceTree& tree,
                                                                         const Dialect& dialect,
                                                                         std::string_view list) {
    // An empty list is one empty reference, which fails like any other name no column has.
    if (list.empty()) {
        auto column = resolve_column_arg(tree, dialect, list);
        if (!column) return std::unexpected(column.error());
        return std::vector<std::uint64_t>{*column};
    }
    return resolve_column_list(tree, dialect, list);
}

// The symbol is searched for anywhere in an operand, with the column in front of it and the value
// behind it. The position of an entry in the table decides only when two symbols start at the same
// place.
struct SymbolOp {
    std::string_view symbol;
    ConditionOp op;
};
// Two-character operators first, so "!=" wins over the "=" inside it at the same place.
constexpr std::array<SymbolOp, 6> kSymbolOps = {{
    {"!=", ConditionOp::IsNot},
    {"!~", ConditionOp::NotContains},
    {"=", ConditionOp::Is},
    {"~", ConditionOp::Contains},
    {">", ConditionOp::Greater},
    {"<", ConditionOp::Less},
}};

// takes_value tells the parser how many operands a condition uses: three with a value, two
// without.
struct WordOp {
    std::string_view word;
    ConditionOp op;
    bool takes_value;
};
// The typed word is lowercased before the comparison, so entries must be lowercase to be found.
// The emptiness tests exist only as words, and NotContains only as the symbol "!~".
constexpr std::array<WordOp, 7> kWordOps = {{
    {"eq", ConditionOp::Is, true},
    {"ne", ConditionOp::IsNot, true},
    {"gt", ConditionOp::Greater, true},
    {"lt", ConditionOp::Less, true},
    {"has", ConditionOp::Contains, true},
    {"empty", ConditionOp::IsEmpty, false},
    {"nonempty", ConditionOp::IsNotEmpty, false},
}};

std::string not_a_condition(std::string_view arg) {
    return fmt::format("not a condition: {} (col=v, col>n, col~v, or col eq v)", arg);
}

// Reads conditions from left to right in two forms that may be mixed: one operand holding a
// symbol, as in "age>30", or separate operands, as in "age gt 30". An operand with a symbol
// anywhere in it is taken as the first form, so a column whose name contains one cannot start the
// second. The first bad condition ends the parse, and no partial list is returned.
std::expected<std::vector<RowCondition>, std::string> parse_where_conditions(const std::vector<std::string>& operands,
                                                                             const PieceTree& tree,
                                                                             const Dialect& dialect) {
    if (operands.empty()) return std::unexpected(std::string("where needs a condition"));
    std::vector<RowCondition> conditions;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const std::string& arg = operands[i];
        std::size_t best = std::string::npos;
        const SymbolOp* found = nullptr;
        for (const SymbolOp& s : kSymbolOps) {
            const std::size_t at = arg.find(s.symbol);
            // The leftmost symbol wins, and on a tie the earlier table entry does. For
            // "status!=200", "!=" is found at 6 and "=" at 7, so the column is "status" and the
            // value "200". For "url=a=b" the split is at 3 and the value is "a=b".
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                found = &s;
            }
        }
        std::string column_text;
        RowCondition condition;
        if (found) {
            column_text = arg.substr(0, best);
            condition.op = found->op;
            // Everything after the symbol is the value, further symbols and spaces included.
            // "city=" gives an empty value, which is accepted here.
            condition.value = arg.substr(best + found->symbol.size());
        } else {
            // Without a symbol the operand can only be a column name, so an operator word has to
            // follow it.
            if (i + 1 >= operands.size()) return std::unexpected(not_a_condition(arg));
            const std::string word = ascii_lower(operands[i + 1]);
            const WordOp* op = nullptr;
            for (const WordOp& w : kWordOps) {
                if (w.word == word) op = &w;
            }
            if (!op) return std::unexpected(not_a_condition(arg));
            column_text = arg;
            condition.op = op->op;
            i += 1;
            // Moving i past the value keeps it from being read as a condition of its own, even if
            // it contains a symbol. For "city empty age gt 30", i goes from 0 to 1 for the word,
            // the loop steps to "age" at 2, and i ends at 4 on "30": two conditions.
            if (op->takes_value) {
                if (i + 1 >= operands.size()) return std::unexpected(fmt::format("{} {} needs a value", arg, word));
                i += 1;
                condition.value = operands[i];
            }
        }
        // Both forms meet here, so an unknown column gives the same message, with the list of
        // columns, whichever way it was written.
        auto column = resolve_column_arg(tree, dialect, column_text);
        if (!column) return std::unexpected(column.error());
        condition.column = *column;
        conditions.push_back(std::move(condition));
    }
    return conditions;
}

// The dialect keeps its delimiter as a single byte, so a character that takes several bytes in
// UTF-8 is refused, as is an empty value. Besides the word "tab", a backslash followed by the
// letter t is understood, since a shell often passes it on in that form.
std::optional<std::uint8_t> delimiter_byte(std::string_view value) {
    if (value == "tab" || value == "\\t") return static_cast<std::uint8_t>('\t');
    if (value.size() == 1) return static_cast<std::uint8_t>(value[0]);
    return std::nullopt;
}

// JSON has no way to write infinity or NaN, so these become null, just like a value that is
// missing.
nlohmann::json json_number_or_null(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

// Builds the whole report as one string, as a JSON record or as lines of text. Without a numeric
// cell the text leaves out the number lines, while the record keeps its keys and gives the mean as
// null.
std::string stats_report(const ColumnStats& stats) {
    if (json_output()) {
        nlohmann::json top = nlohmann::json::array();
        for (const auto& [value, count] : stats.top) top.push_back({{"count", count}, {"value", value}});
        std::optional<double> mean;
        // Computed only when there is a numeric cell, which avoids dividing by zero. The divisor
        // is the number of numeric cells and not of rows: a sum of 30 over 3 numbers in 10 rows
        // gives a mean of 10.
        if (stats.numeric > 0) mean = stats.sum / static_cast<double>(stats.numeric);
        return json_record({
            {"column", stats.name},
            {"distinct", stats.distinct},
            {"empty", stats.empty},
            {"max", json_number_or_null(stats.max)},
            {"mean", json_number_or_null(mean)},
            {"min", json_number_or_null(stats.min)},
            {"numbers", stats.numeric},
            {"rows", stats.rows},
            {"sum", json_number_or_null(stats.sum)},
            {"top", std::move(top)},
        });
    }
    std::string text = fmt::format("column: {}\nrows: {}\nempty: {}\n", stats.name, stats.rows, stats.empty);
    if (stats.numeric > 0) {
        text += fmt::format("numbers: {}\nsum: {}\n", stats.numeric, shortest_number_text(stats.sum));
        if (stats.min && stats.max) {
            text += fmt::format("min: {}\nmax: {}\n", shortest_number_text(*stats.min),
                                shortest_number_text(*stats.max));
        }
        text += fmt::format("mean: {}\n", shortest_number_text(stats.sum / static_cast<double>(stats.numeric)));
    }
    // A plus sign follows the count when distinct_capped is set, so "500+" reads as at least 500.
    text += fmt::format("distinct: {}{}\n", stats.distinct, stats.distinct_capped ? "+" : "");
    for (std::size_t i = 0; i < stats.top.size() && i < kStatsTop; ++i) {
        text += fmt::format("  {}\t{}\n", stats.top[i].first, stats.top[i].second);
    }
    return text;
}

// The table copies of cut, drop, sort and where hold the document's own bytes. Standard output
// gets them without the byte-order mark and decoded to UTF-8; an output file keeps them as they
// are. A UTF-16 unit (or surrogate pair) split between two writes waits for its other half.
class ConsoleTextWriter {
public:
    // Both arguments are kept as references, so the encoding and the writer must outlive this
    // object. run_copying_body meets this by using it only within its own call.
    ConsoleTextWriter(const Encoding& encoding, const ByteWriter& out) : encoding_(encoding), out_(out) {}

    IoStatus write(std::string_view bytes) {
        // The bytes before content_start are counted across calls, as the first write may be
        // shorter than that. With content_start at 3 and writes of 2 and 10 bytes, the first is
        // swallowed whole and the second loses 1 byte.
        if (skip_ < encoding_.content_start) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(encoding_.content_start - skip_, bytes.size()));
            skip_ += n;
            bytes.remove_prefix(n);
        }
        carry_.append(bytes);
        std::size_t whole = carry_.size();
        if (encoding_.utf16()) {
            // An odd byte at the end is half a unit and stays in carry_. With 5 bytes held, whole
            // becomes 4; if the unit in bytes 2 and 3 is 0xD83D, whole drops to 2 and 3 bytes wait
            // for the next write.
            whole -= whole % 2;
            if (whole >= 2) {
                const auto b0 = static_cast<unsigned char>(carry_[whole - 2]);
                const auto b1 = static_cast<unsigned char>(carry_[whole - 1]);
                const unsigned unit = encoding_.kind == EncodingKind::Utf16Le ? (b1 << 8 | b0) : (b0 << 8 | b1);
                // 0xD800 to 0xDBFF are the first halves of surrogate pairs. Decoded without its
                // partner, such a unit would not give the character the pair stands for.
                if (unit >= 0xD800 && unit <= 0xDBFF) whole -= 2;
            }
        }
        decoded_.clear();
        encoding_.decode_into(std::string_view(carry_).substr(0, whole), decoded_);
        carry_.erase(0, whole);
        // A write that only completed the skipped start, or only added to the held bytes, passes
        // nothing on.
        if (decoded_.empty()) return {};
        return out_(decoded_);
    }
    // What is still held at the end (half a unit) is written as the decoder reads it.
    IoStatus finish() {
        // To be called once after the last write; without it the held bytes would be lost. For
        // UTF-16 these are at most 3: one first half of a pair and one odd byte.
        if (carry_.empty()) return {};
        decoded_.clear();
        encoding_.decode_into(carry_, decoded_);
        carry_.clear();
        return out_(decoded_);
    }

private:
    const Encoding& encoding_;
    const ByteWriter& out_;
    std::uint64_t skip_ = 0;
    std::string carry_;
    std::string decoded_;
};

// Runs a body that copies document bytes, decoding them for standard output when needed.
std::expected<void, std::string> run_copying_body(
    const PieceTree& tree, bool to_file, const ByteWriter& writer,
    const std::function<std::expected<void, std::string>(const ByteWriter&)>& body) {
    // UTF-8 without a byte-order mark needs no change, and a file keeps the document's bytes, so
    // in both cases the body gets the real writer with no extra copying.
    if (to_file || (tree.encoding().kind == EncodingKind::Utf8 && tree.encoding().content_start == 0)) {
        return body(writer);
    }
    ConsoleTextWriter console(tree.encoding(), writer);
    const ByteWriter decoding = [&](std::string_view bytes) { return console.write(bytes); };
    // When the body fails, its message is returned and the held bytes are not written, as the
    // output is incomplete anyway.
    if (auto done = body(decoding); !done) return done;
    if (auto wrote = console.finish(); !wrote) return std::unexpected(cli_error_text(wrote.error()));
    return {};
}

std::string operand_needed(std::string_view operation, std::string_view what) {
    return fmt::format("{} needs {}", operation, what);
}

}  // namespace

// Every operation works in the same order: the dialect is settled, operands and columns are
// resolved, and only then is output started, so a mistyped column is reported before anything is
// written. All of them return 0 on success except where, which returns 1 when no row was kept.
CommandResult csv_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kFlags = {"--no-header", "--header", "--desc"};
    static constexpr std::array<std::string_view, 7> kValues = {"-o",          "--output", "--skip", "--quote",
                                                                "--delimiter", "--by",     "--sum"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    const auto& positionals = options->positionals;
    if (positionals.size() < 2) {
        return command_error("needs FILE and an operation (cut, drop, sort, where, stats, group)");
    }
    auto document = open_document_for_command(positionals[0]);
    if (!document) return command_error(document.error());
    const PieceTree& tree = document->text;
    auto guess = resolve_cli_dialect(tree, positionals[0], table_options(*options));
    if (!guess) return command_error(guess.error().message);
    // A copy, so that --delimiter can replace the byte here. Column lookup and all the operations
    // below use this copy and not the one in guess, or they would split the rows differently.
    Dialect dialect = guess->dialect;
    const bool header = guess->header;
    if (auto value = cli_option_value(*options, {"--delimiter"})) {
        const auto byte = delimiter_byte(*value);
        if (!byte) return command_error(fmt::format("the delimiter is one character or tab, not {}", *value));
        dialect.delim = *byte;
    }
    const auto target = output_target(*options);
    const CancelFlag cancel;
    const std::string& operation = positionals[1];
    // The third positional, copied. It is optional here because sort can take its column from
    // --by; each operation that needs it reports its absence itself.
    const std::optional<std::string> operand =
        positionals.size() > 2 ? std::optional<std::string>(positionals[2]) : std::nullopt;

    if (operation == "cut" || operation == "drop") {
        if (!operand) return command_error(operand_needed(operation, "COLUMNS"));
        auto columns = parse_column_list(tree, dialect, *operand);
        if (!columns) return command_error(columns.error());
        const bool cut = operation == "cut";
        OutputBody body = [&](const ByteWriter& output) {
            return run_copying_body(tree, target.has_value(), output,
                                    [&](const ByteWriter& writer) -> std::expected<void, std::string> {
                                        // Both branches get the columns already resolved. cut
                                        // passes them as the ones the new table consists of, drop
                                        // as the ones to leave out.
                                        if (cut) {
                                            return rewrite_done(
                                                rewrite_table(tree, dialect, RewriteColumns{*columns}, writer, cancel));
                                        }
                                        return rewrite_done(drop_columns(tree, dialect, *columns, writer));
                                    });
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return 0;
    }
    if (operation == "sort") {
        // --by wins over a third positional, so "sort age --by name" sorts by name.
        auto key = cli_option_value(*options, {"--by"});
        if (!key) key = operand;
        if (!key) return command_error(operand_needed(operation, "--by COLUMN"));
        // Checked before the column is looked up and before any output is started, so a file that
        // is too large fails at once.
        if (tree.len() > kSortLimit) {
            return command_error(fmt::format("sorting works on files up to {}; this one is {}",
                                             format_size(kSortLimit), format_size(tree.len())));
        }
        auto column = resolve_column_arg(tree, dialect, *key);
        if (!column) return command_error(column.error());
        const TableSort sort{*column, options->has_flag("--desc"), header};
        OutputBody body = [&](const ByteWriter& output) {
            return run_copying_body(tree, target.has_value(), output, [&](const ByteWriter& writer) {
                return rewrite_done(sort_table(tree, dialect, sort, writer, cancel));
            });
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return 0;
    }
    if (operation == "where") {
        const std::vector<std::string> operands(positionals.begin() + 2, positionals.end());
        auto conditions = parse_where_conditions(operands, tree, dialect);
        if (!conditions) return command_error(conditions.error());
        // Filled in by the filter while the job runs and read after it has succeeded. It becomes
        // the exit code, so a script can tell "no row matched" from a failure.
        std::uint64_t kept = 0;
        const auto filter = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
            auto done = where_rows(tree, dialect, *conditions, header, writer, cancel);
            if (!done) {
                if (done.error().kind == RowFilterFailureKind::Cancelled) return std::unexpected(std::string("cancelled"));
                if (done.error().io) return std::unexpected(cli_error_text(*done.error().io));
                return std::unexpected(done.error().message);
            }
            kept = done->kept;
            return {};
        };
        OutputBody body = [&](const ByteWriter& output) {
            return run_copying_body(tree, target.has_value(), output, filter);
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return kept == 0 ? 1 : 0;
    }
    if (operation == "stats") {
        if (!operand) return command_error(operand_needed(operation, "a COLUMN"));
        auto column = resolve_column_arg(tree, dialect, *operand);
        if (!column) return command_error(column.error());
        auto stats = csv_column_stats(tree, dialect, *column, header, cancel);
        if (!stats) return command_error("could not read the file");
        // A report, not a table: always standard output, never -o.
        if (auto wrote = out.write(stats_report(*stats)); !wrote) return command_error(cli_error_text(wrote.error()));
        return 0;
    }
    if (operation == "group") {
        if (!operand) return command_error(operand_needed(operation, "a COLUMN"));
        auto column = resolve_column_arg(tree, dialect, *operand);
        if (!column) return command_error(column.error());
        GroupSpec spec{*column, std::nullopt};
        if (auto sum = cli_option_value(*options, {"--sum"})) {
            auto sum_column = resolve_column_arg(tree, dialect, *sum);
            if (!sum_column) return command_error(sum_column.error());
            spec.sum_column = *sum_column;
        }
        // The groups are complete in memory before output starts, so a failed read never reaches
        // run_job_to_output. The body then writes a newly built table and not the document's
        // bytes, and so does without run_copying_body.
        auto groups = csv_group_by(tree, dialect, spec, header, cancel);
        if (!groups) return command_error("could not read the file");
        OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
            if (auto wrote = write_group_table(*groups, writer); !wrote) {
                return std::unexpected(cli_error_text(wrote.error()));
            }
            return {};
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return 0;
    }
    return command_error(
        fmt::format("unknown csv operation {} (cut, drop, sort, where, stats, group)", operation));
}

// The pair of source and target kind picks the engine. The source is detected from the content
// unless --from names it, so --from can overrule the detection. Each branch settles its own
// preconditions before calling run, so a missing path or an unknown log format is reported before
// any output is started.
CommandResult convert_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 2> kFlags = {"--no-header", "--header"};
    static constexpr std::array<std::string_view, 7> kValues = {"--to",   "--from", "--path", "-o",
                                                                "--output", "--skip", "--quote"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    const std::string& file = options->positionals[0];
    auto to_value = cli_option_value(*options, {"--to"});
    if (!to_value) return command_error("give --to json, jsonl, md, xlsx or csv");
    const std::string to = ascii_lower(*to_value);
    const auto target = output_target(*options);

    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    const PieceTree& tree = document->text;
    std::string from;
    if (auto given = cli_option_value(*options, {"--from"})) {
        from = ascii_lower(*given);
    } else {
        from = std::string(detect_input_kind(tree));
    }
    const CancelFlag cancel;

    // Turns the outcome of an output job into the command's result. It calls the body before it
    // returns, so the bodies below can refer to local variables of this handler.
    auto run = [&](const OutputBody& body) -> CommandResult {
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return 0;
    };
    // Generic because the JSON engines may return different success types; only the I/O error
    // matters here, and it becomes the message.
    auto json_done = [](const auto& result) -> std::expected<void, std::string> {
        if (!result) return std::unexpected(cli_error_text(result.error()));
        return {};
    };

    // Every path in this block returns, so a csv source never falls through to the pairs below;
    // which targets it allows is up to export_format_from_word.
    if (from == "csv") {
        const auto format = export_format_from_word(to);
        if (!format) return command_error(fmt::format("unknown format {}", to));
        // A workbook is a binary zip archive, which would be of no use as text on standard output.
        if (*format == ExportFormat::Xlsx && !target) return command_error("an .xlsx workbook needs -o FILE");
        auto guess = resolve_cli_dialect(tree, file, table_options(*options));
        if (!guess) return command_error(guess.error().message);
        const TableExportOptions export_options{guess->dialect, std::nullopt, *format, guess->header};
        // Set by the body when the exporter reports a truncated table, and read once the job is
        // over. The warning goes to standard error and leaves the exit code at 0, since the
        // workbook itself was written.
        bool left_out = false;
        auto converted = run([&](const ByteWriter& writer) -> std::expected<void, std::string> {
            auto done = export_table_writer(writer, tree, export_options, cancel);
            if (!done) {
                if (done.error().kind == TableExportFailureKind::Cancelled) return std::unexpected(std::string("cancelled"));
                return std::unexpected(cli_error_text(done.error().io, done.error().message));
            }
            left_out = done->truncated;
            return {};
        });
        if (converted && left_out) {
            // The workbook is written, but not all of the table is in it: the person must know.
            FdStream err(STDERR_FILENO);
            (void)err.write("Rows or columns past Excel's limits were left out.\n");
        }
        return converted;
    }
    if (from == "log" && to == "csv") {
        auto format = detect_document_log_format(tree);
        if (!format) return command_error(cli_error_text(format.error()));
        // Two levels: the outer result fails when the text could not be read, while an empty value
        // inside it means that the reading worked and no known format was recognised.
        if (!*format) {
            return command_error(fmt::format("{}: not an nginx / Apache, AWS load balancer, IIS or syslog log", file));
        }
        const LogFormat log_format = **format;
        return run([&](const ByteWriter& writer) -> std::expected<void, std::string> {
            auto done = export_log_fields(tree, log_format, writer, cancel);
            if (!done) return std::unexpected(walk_failure_text(done.error()));
            return {};
        });
    }
    if (from == "json" && to == "jsonl") {
        // Where the array begins in the document. --path names it outright; without it
        // locate_json_array looks for one. Both searches finish before run is called, so a wrong
        // path leaves the output target alone.
        std::uint64_t array_start = 0;
        if (auto path_text = cli_option_value(*options, {"--path"})) {
            auto path = JsonPath::parse(*path_text);
            if (!path) return command_error(path.error().message);
            auto found = find_json_path(tree, path->steps, cancel);
            if (!found) return command_error(found.error().message);
            array_start = found->start;
        } else {
            auto located = locate_json_array(tree, cancel);
            if (!located) return command_error(located.error().message);
            array_start = located->offset;
        }
        return run([&](const ByteWriter& writer) {
            return json_done(write_json_array_as_lines(tree, array_start, cancel, writer));
        });
    }
    if ((from == "json" || from == "jsonl") && to == "csv") {
        return run([&](const ByteWriter& writer) { return json_done(convert_json_lines_to_csv(tree, cancel, writer)); });
    }
    if (from == "jsonl" && to == "json") {
        return run(
            [&](const ByteWriter& writer) { return json_done(write_json_lines_as_array(tree, cancel, writer)); });
    }
    if (from == "logfmt" && to == "csv") {
        return run([&](const ByteWriter& writer) -> std::expected<void, std::string> {
            auto done = convert_logfmt_lines(tree, writer, cancel);
            if (!done) return std::unexpected(walk_failure_text(done.error()));
            return {};
        });
    }
    // Reached when no pair above matched, for example from log to json. Both words are shown in
    // lowercase, and the source may be the detected one, which tells the user what the file was
    // taken for.
    return command_error(fmt::format(
        "cannot convert {} to {} (json → jsonl, jsonl → json or csv, logfmt or log → csv, csv → json, jsonl, md, "
        "xlsx)",
        from, to));
}

}  // namespace quorvel
