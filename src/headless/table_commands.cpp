// join, pivot, diff-table, derive and validate: the table tools and checkers run over CSV, TSV
// and JSON files from the command line. Each handler reads its options, opens its inputs, resolves
// their dialects the one way every table command does, and hands them to the engines; the engines
// walk the files record by record.
#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "headless/commands.h"
#include "headless/output.h"
#include "input_document.h"
#include "json_check/check.h"
#include "log/values.h"
#include "table/checks.h"
#include "table/column_names.h"
#include "table/compare_by_key.h"
#include "table/dialect.h"
#include "table/expressions.h"
#include "table/join.h"
#include "table/pivot.h"
#include "table/rewrites.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Runs five table commands that share one course: parse the options, open the inputs, settle the
// dialects, resolve column references against them, then call an engine. Four of them wrap the
// engine in an OutputBody that run_job_to_output runs against the file named by -o or --output, or
// against the command's stream; validate writes its findings to the stream through ProblemLines
// instead. Column references are resolved after the dialect, because the dialect is needed to read
// the header they may name. Helpers hand errors up as strings, which the commands pass to
// command_error. diff-table and validate return 1 when they find something and 0 when they do not.
std::optional<fs::path> output_option(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return fs::path(*v);
    return std::nullopt;
}

// The dialect overrides every input of a command shares, in the order given.
TableCommandOptions dialect_overrides(const CliOptions& options) {
    TableCommandOptions overrides;
    // Repeated options are all copied, in their order, so which one wins is left to
    // resolve_cli_dialect. Other options, such as --on, are left out here.
    for (const auto& [name, value] : options.values) {
        if (name == "--skip" || name == "--quote") overrides.values.emplace_back(name, value);
    }
    for (const auto& flag : options.flags) {
        if (flag == "--header" || flag == "--no-header") overrides.flags.push_back(flag);
    }
    return overrides;
}

// An input table: its document and its resolved dialect and header flag.
struct TableInput {
    CommandDocument document;
    DialectGuess guess;
};

std::expected<CommandDocument, std::string> open_input(const std::string& path) {
    return open_document_for_command(path);
}

// Reduces the resolver's error to its message, so callers can pass it on like the string errors of
// open_input. The path goes along with the text as a further input to the resolver.
std::expected<DialectGuess, std::string> resolve_dialect(const CommandDocument& document, const std::string& path,
                                                         const TableCommandOptions& overrides) {
    auto guess = resolve_cli_dialect(document.text, path, overrides);
    if (!guess) return std::unexpected(guess.error().message);
    return *guess;
}

// Tables named on the command line with their dialects: every file is opened first, then each
// dialect is resolved, so a missing later file is reported before an earlier file's dialect.
std::expected<std::vector<TableInput>, std::string> open_tables(const std::vector<std::string>& paths,
                                                               const TableCommandOptions& overrides) {
    // Documents are held here until every path has opened; a failure on any path returns at once
    // and drops those opened before it.
    std::vector<CommandDocument> documents;
    for (const std::string& path : paths) {
        auto document = open_input(path);
        if (!document) return std::unexpected(document.error());
        documents.push_back(std::move(*document));
    }
    std::vector<TableInput> tables;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto guess = resolve_dialect(documents[i], paths[i], overrides);
        if (!guess) return std::unexpected(guess.error());
        // The dialect has to be resolved before this move, since it reads documents[i]. Each index
        // is visited once, so no moved-from document is used again.
        tables.push_back(TableInput{std::move(documents[i]), *guess});
    }
    return tables;
}

// Changes A to Z alone and leaves other bytes, such as those of UTF-8 letters, as they are. It
// works without regard to the locale, so "SUM" and "Sum" both give "sum".
std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// The column that the last value of `name` names, "give {name} COL" when it is missing.
std::expected<std::uint64_t, std::string> pivot_column_option(const CliOptions& options, const PieceTree& tree,
                                                              const Dialect& dialect, std::string_view name) {
    // A missing option gives a message that names it, such as "give --rows COL"; a column that
    // cannot be resolved gives the message of parse_column_ref.
    auto value = cli_option_value(options, {name});
    if (!value) return std::unexpected(fmt::format("give {} COL", name));
    return parse_column_ref(tree, dialect, *value);
}

}  // namespace

// Joins two tables on one key column from each. LEFT becomes the main table and RIGHT the lookup
// table. Options, dialects and keys are settled before the output job starts, so an error in them
// leaves no output begun.
CommandResult join_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kFlags = {"--inner", "--no-header", "--header"};
    static constexpr std::array<std::string_view, 7> kValues = {"--on",     "--left-on", "--right-on", "-o",
                                                                "--output", "--skip",    "--quote"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs LEFT and RIGHT");
    const std::string& left_path = options->positionals[0];
    const std::string& right_path = options->positionals[1];
    auto tables = open_tables({left_path, right_path}, dialect_overrides(*options));
    if (!tables) return command_error(tables.error());
    // These pointers lead into the vector held by tables, which must stay unchanged and alive
    // until the output job is done.
    const CommandDocument* left = &(*tables)[0].document;
    const CommandDocument* right = &(*tables)[1].document;
    const DialectGuess* left_guess = &(*tables)[0].guess;
    const DialectGuess* right_guess = &(*tables)[1].guess;

    const auto on = cli_option_value(*options, {"--on"});
    const auto left_on = cli_option_value(*options, {"--left-on"});
    const auto right_on = cli_option_value(*options, {"--right-on"});
    // With --on, either side option is refused; without it, both are required. So "--left-on id"
    // alone fails, as does "--on id --right-on id". The dereferences of *left_on and *right_on
    // below depend on this test.
    if (on ? (left_on || right_on) : !(left_on && right_on)) {
        return command_error("give --on COL, or --left-on COL and --right-on COL");
    }
    // A single --on text is resolved separately in each file, so the name "id" may be column 1 on
    // the left and column 4 on the right.
    auto left_key = parse_column_ref(left->text, left_guess->dialect, on ? *on : *left_on);
    if (!left_key) return command_error(left_key.error());
    auto right_key = parse_column_ref(right->text, right_guess->dialect, on ? *on : *right_on);
    if (!right_key) return command_error(right_key.error());

    JoinSettings settings;
    settings.main_key = *left_key;
    settings.lookup_key = *right_key;
    settings.inner = options->has_flag("--inner");
    // The join has one header setting for both sides, so it is on only when both tables were found
    // to have a header row.
    settings.header = left_guess->header && right_guess->header;
    // The body captures locals by reference, so it must run before this command returns. It also
    // turns the engine's typed failure into the string that an OutputBody reports.
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        auto joined = join_output(left->text, left_guess->dialect, right->text, right_guess->dialect, settings, writer);
        if (!joined) {
            if (joined.error().kind == JoinFailureKind::Cancelled) return std::unexpected(std::string("cancelled"));
            return std::unexpected(cli_error_text(joined.error().io, joined.error().message));
        }
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return 0;
}

// Builds a grid of aggregates from one table. The optional settings are read before --rows and
// --cols, so a bad --agg is reported ahead of a missing --rows.
CommandResult pivot_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 2> kFlags = {"--no-header", "--header"};
    static constexpr std::array<std::string_view, 9> kValues = {"--rows",   "--cols", "--value", "--agg",  "--by",
                                                                "-o",       "--output", "--skip", "--quote"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    const std::string& path = options->positionals[0];
    auto tables = open_tables({path}, dialect_overrides(*options));
    if (!tables) return command_error(tables.error());
    const DialectGuess* guess = &tables->front().guess;
    const PieceTree& tree = tables->front().document.text;

    PivotSpec pivot;
    pivot.header = guess->header;
    // pivot.value stays unset without --value, and the choice of aggregate below depends on
    // whether it is set.
    if (auto value = cli_option_value(*options, {"--value"})) {
        auto column = parse_column_ref(tree, guess->dialect, *value);
        if (!column) return command_error(column.error());
        pivot.value = *column;
    }
    if (auto agg = cli_option_value(*options, {"--agg"})) {
        // The names are lower case because the typed word is lowered before the search; "MEAN"
        // therefore matches "mean". A new aggregate needs an entry here and a mention in the
        // message below.
        static constexpr std::array<std::pair<std::string_view, PivotAgg>, 5> kAggs = {{{"count", PivotAgg::Count},
                                                                                         {"sum", PivotAgg::Sum},
                                                                                         {"mean", PivotAgg::Mean},
                                                                                         {"min", PivotAgg::Min},
                                                                                         {"max", PivotAgg::Max}}};
        const std::string lowered = lower_ascii(*agg);
        const auto* found = std::find_if(kAggs.begin(), kAggs.end(), [&](const auto& a) { return a.first == lowered; });
        if (found == kAggs.end()) return command_error(fmt::format("unknown --agg {} (count, sum, mean, min, max)", *agg));
        pivot.agg = found->second;
        // Counting needs no values, but sum, mean, min and max have nothing to work on without a
        // value column.
        if (pivot.agg != PivotAgg::Count && !pivot.value) return command_error("--agg needs --value COL");
    } else {
        // Without --agg the value column decides: "--value price" means a sum, and no --value
        // means a count of records.
        pivot.agg = pivot.value ? PivotAgg::Sum : PivotAgg::Count;
    }
    // Without --by, pivot.by keeps the default of PivotSpec. An unknown word is an error, so a
    // typing mistake cannot pass as no grouping.
    if (auto by = cli_option_value(*options, {"--by"})) {
        const std::string lowered = lower_ascii(*by);
        if (lowered == "hour") {
            pivot.by = PivotBy::Hour;
        } else if (lowered == "day") {
            pivot.by = PivotBy::Day;
        } else if (lowered == "month") {
            pivot.by = PivotBy::Month;
        } else {
            return command_error(fmt::format("unknown --by {} (hour, day, month)", lowered));
        }
    }
    auto rows = pivot_column_option(*options, tree, guess->dialect, "--rows");
    if (!rows) return command_error(rows.error());
    auto cols = pivot_column_option(*options, tree, guess->dialect, "--cols");
    if (!cols) return command_error(cols.error());
    pivot.rows = *rows;
    pivot.cols = *cols;

    // The whole pivot is built before any output exists, so a file that cannot be read leaves
    // no output behind.
    auto table = build_pivot(tree, guess->dialect, pivot, CancelFlag{});
    if (!table) {
        if (table.error() == PivotError::Cancelled) return command_error("cancelled");
        return command_error("could not read the file");
    }
    // The grid is complete at this point, so this body can fail only in writing. It passes the
    // aggregate again because write_pivot takes it apart from the table.
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        if (auto wrote = write_pivot(*table, pivot.agg, writer); !wrote) {
            return std::unexpected(cli_error_text(wrote.error()));
        }
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return 0;
}

// Compares two tables record by record through a key column and reports the outcome in its return
// value too: 1 for differences, 0 for none. Errors go through command_error, so they stay distinct
// from a result of 1.
CommandResult diff_table_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kFlags = {"--all", "--no-header", "--header"};
    static constexpr std::array<std::string_view, 6> kValues = {"--key", "--key-b", "-o", "--output", "--skip",
                                                                "--quote"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs A and B");
    const auto key = cli_option_value(*options, {"--key"});
    if (!key) return command_error("give --key COL (a header name or a 1-based number)");
    // --key-b is for files whose key columns differ; without it the text of --key is used for
    // both. That text is still resolved in each file by itself, so a shared header name may stand
    // at different positions.
    const std::string key_b = cli_option_value(*options, {"--key-b"}).value_or(*key);
    const std::string& a_path = options->positionals[0];
    const std::string& b_path = options->positionals[1];
    auto tables = open_tables({a_path, b_path}, dialect_overrides(*options));
    if (!tables) return command_error(tables.error());
    const CommandDocument* a = &(*tables)[0].document;
    const CommandDocument* b = &(*tables)[1].document;
    const DialectGuess* a_guess = &(*tables)[0].guess;
    const DialectGuess* b_guess = &(*tables)[1].guess;
    auto a_key = parse_column_ref(a->text, a_guess->dialect, *key);
    if (!a_key) return command_error(a_key.error());
    auto b_key = parse_column_ref(b->text, b_guess->dialect, key_b);
    if (!b_key) return command_error(b_key.error());

    TableDiffOptions diff_options;
    diff_options.key_a = *a_key;
    diff_options.key_b = *b_key;
    // One header setting covers both tables, so a header in just one of them turns it off for the
    // comparison.
    diff_options.header = a_guess->header && b_guess->header;
    diff_options.all = options->has_flag("--all");
    const CompareTable a_table{a->text, a_guess->dialect};
    const CompareTable b_table{b->text, b_guess->dialect};
    // Declared outside the body because the engine fills it while the output is written and the
    // return value below needs it afterwards.
    TableDiffCounts counts;
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        auto compared = table_diff_output(a_table, b_table, diff_options, writer, counts);
        if (!compared) {
            if (compared.error().kind == TableDiffFailureKind::Cancelled) return std::unexpected(std::string("cancelled"));
            return std::unexpected(cli_error_text(compared.error().io, compared.error().message));
        }
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    // To be read only after the job has succeeded. With 2 changed, 0 removed and 1 added the sum
    // is 3, so the command returns 1; with three zeros it returns 0.
    return counts.changed + counts.removed + counts.added > 0 ? 1 : 0;
}

// Adds one column, computed by an expression, to a table. The header names are read first, as the
// expression may refer to them, and the rewrite then goes through the table again to write it.
CommandResult derive_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 2> kFlags = {"--no-header", "--header"};
    static constexpr std::array<std::string_view, 6> kValues = {"--name", "--expr", "-o", "--output", "--skip",
                                                                "--quote"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    const auto name = cli_option_value(*options, {"--name"});
    const auto expr = cli_option_value(*options, {"--expr"});
    // Tests whether the options are present, not what they hold; an unusable expression is found
    // by compile_expr below.
    if (!name || !expr) return command_error("give --name NAME and --expr EXPR");
    const std::string& path = options->positionals[0];
    auto tables = open_tables({path}, dialect_overrides(*options));
    if (!tables) return command_error(tables.error());
    const DialectGuess* guess = &tables->front().guess;
    const PieceTree& tree = tables->front().document.text;

    // Without a header row the expression names columns by number only.
    std::vector<std::string> names;
    if (guess->header) {
        // Fills names from the header row. A read failure has to stop the command here, or the
        // expression would be compiled against missing names and blamed for it.
        const WalkOutcome read = read_header_names(tree, guess->dialect, CancelFlag{}, nullptr, names);
        if (read == WalkOutcome::ReadFailed) return command_error(std::string(kCouldNotReadDocument));
    }
    // The compiled result is dropped: this is a check that reports a bad expression before any
    // output is begun. The rewrite below receives the expression as text, with the same names.
    if (auto compiled = compile_expr(*expr, names); !compiled) return command_error(compiled.error());

    const TableRewrite rewrite = RewriteAddColumn{*name, *expr, names, guess->header};
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        auto written = rewrite_table(tree, guess->dialect, rewrite, writer, CancelFlag{});
        if (!written) {
            if (written.error().kind == RewriteFailureKind::Cancelled) return std::unexpected(std::string("cancelled"));
            return std::unexpected(cli_error_text(written.error().io, written.error().message));
        }
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return 0;
}

namespace {

// Which checker validate runs. The JSON kinds differ in scope: JsonDocument takes the file as one
// document, JsonLines as a series of lines.
enum class CheckKind { Table, JsonDocument, JsonLines };

// The 0-based columns of a --numeric list of 1-based numbers.
std::expected<std::vector<std::uint64_t>, std::string> numeric_columns(std::string_view list) {
    // Cuts the list at commas and skips blank pieces, so "2, +5,," gives columns 1 and 4 and an
    // empty list gives none. Order and duplicates are kept.
    std::vector<std::uint64_t> columns;
    while (true) {
        const std::size_t comma = list.find(',');
        // At the last piece comma is npos, and substr then takes the whole rest; the loop ends
        // below after that piece is handled.
        const std::string_view piece = utf8::trim_white_space(list.substr(0, comma));
        if (!piece.empty()) {
            std::string_view digits = piece;
            if (digits.starts_with('+')) digits.remove_prefix(1);
            std::uint64_t n = 0;
            const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // The digit test refuses signs and letters, and ec catches numbers too large for 64
            // bits. Zero must be refused as well, since n - 1 would wrap round to the greatest
            // column number.
            if (!all_digits || ec != std::errc{} || end != digits.data() + digits.size() || n == 0) {
                return std::unexpected(fmt::format("not a column number: {}", piece));
            }
            columns.push_back(n - 1);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return columns;
}

// Writes each problem with its line number, counted from one problem's offset to the next.
class ProblemLines {
public:
    // Keeps a reference to the document, which must therefore outlive this object. Output is
    // gathered in a buffer of 8192 bytes, so finish has to be called after the last problem.
    ProblemLines(const CommandDocument& document, CliStream& out)
        : document_(document), writer_(out, 8192) {}

    std::expected<void, std::string> write(std::uint64_t offset, std::string_view text) {
        if (offset > counted_to_) {
            if (!document_.text.count_breaks_scan(counted_to_, offset, breaks_, document_.guess.encoding)) {
                (void)writer_.flush();
                return std::unexpected(std::string("could not read the file"));
            }
            counted_to_ = offset;
        }
        ++written_;
        if (auto wrote = writer_.write(fmt::format("{}: {}\n", breaks_ + 1, text)); !wrote) {
            return std::unexpected(cli_error_text(wrote.error()));
        }
        return {};
    }

    // Pushes out what is still buffered and reports a failure to do so, which write could not have
    // seen.
    std::expected<void, std::string> finish() {
        if (auto flushed = writer_.flush(); !flushed) return std::unexpected(cli_error_text(flushed.error()));
        return {};
    }

    std::uint64_t written() const { return written_; }

private:
    const CommandDocument& document_;
    BufferedStreamWriter writer_;
    // The offset up to which breaks_ has been counted. The two belong together: a change to one
    // without the other makes later line numbers wrong.
    std::uint64_t counted_to_ = 0;
    std::uint64_t breaks_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace

// Checks one file as a table, a JSON document or JSON lines, and prints a line for each problem
// the checker reports. Returns 1 when at least one was printed and 0 when there were none.
CommandResult validate_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 4> kFlags = {"--no-header", "--header", "--json", "--lines"};
    static constexpr std::array<std::string_view, 3> kValues = {"--numeric", "--skip", "--quote"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    const std::string& path = options->positionals[0];
    auto document = open_input(path);
    if (!document) return command_error(document.error());

    CheckKind kind = CheckKind::Table;
    // An explicit flag overrides detection, and --lines wins over --json when both are given.
    // Detected kinds other than "jsonl" and "json" leave the file to be checked as a table.
    if (options->has_flag("--lines")) {
        kind = CheckKind::JsonLines;
    } else if (options->has_flag("--json")) {
        kind = CheckKind::JsonDocument;
    } else {
        const std::string_view detected = detect_input_kind(document->text);
        if (detected == "jsonl") {
            kind = CheckKind::JsonLines;
        } else if (detected == "json") {
            kind = CheckKind::JsonDocument;
        }
    }

    ProblemLines lines(*document, out);
    if (kind != CheckKind::Table) {
        auto report = kind == CheckKind::JsonLines ? check_json_lines(document->text, CancelFlag{})
                                                   : check_json_document(document->text, CancelFlag{});
        if (!report) return command_error(report.error().message);
        for (const auto& problem : report->problems) {
            // The byte offset is printed after the line number, since a JSON document may hold its
            // whole content on one line, where the line number alone would not find the place.
            if (auto wrote = lines.write(problem.offset, fmt::format("byte {}: {}", problem.offset, problem.message));
                !wrote) {
                return command_error(wrote.error());
            }
        }
    } else {
        CheckOptions check;
        // Read in the table branch only, so --numeric has no effect, and is not checked, when the
        // file is treated as JSON.
        if (auto numeric = cli_option_value(*options, {"--numeric"})) {
            auto columns = numeric_columns(*numeric);
            if (!columns) return command_error(columns.error());
            check.number_columns = std::move(*columns);
        }
        auto guess = resolve_dialect(*document, path, dialect_overrides(*options));
        if (!guess) return command_error(guess.error());
        check.dialect = guess->dialect;
        check.header = guess->header;
        auto report = validate_table(document->text, check, CancelFlag{});
        if (!report) return command_error(report.error().message);
        for (const auto& row : report->bad_rows) {
            // A bad row is located by the offset where it starts, so a record that spans several
            // lines is reported at its first one.
            if (auto wrote = lines.write(row.row_start, problem_text(row.problem)); !wrote) {
                return command_error(wrote.error());
            }
        }
    }
    // Must come before the result is returned: a write error hidden in the buffer would otherwise
    // pass for a finished report.
    if (auto finished = lines.finish(); !finished) return command_error(finished.error());
    return lines.written() > 0 ? 1 : 0;
}

}  // namespace quorvel
