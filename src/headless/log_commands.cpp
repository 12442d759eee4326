// merge, gaps and patterns: several logs in time order, the time jumps of one log, and the
// message templates of one log as CSV. Each handler reads its options, opens its inputs and
// hands them to the log engine on the calling thread.
#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "headless/commands.h"
#include "headless/output.h"
#include "input_document.h"
#include "log/formats.h"
#include "log/gaps.h"
#include "log/merge.h"
#include "log/templates.h"
#include "log/values.h"
#include "log/weblog_output.h"
#include "log/weblog_report.h"
#include "lines.h"
#include "log/timestamp.h"
#include "textutil.h"

namespace quorvel {

// Runs five log commands: merge, gaps and patterns, and also report for web server logs and values
// for the contents of one field. Each handler checks its options, opens its documents and has the
// engine finish its analysis before any output starts, except merge, which writes while it reads.
// Output goes through a body given to run_job_to_output, while gaps writes straight to the stream
// through a buffer. Failures of the engine's walks come through walk_failure_text, which takes the
// message as it is for unsupported input and failed workers and lets cli_error_text word the read
// and write errors.
std::string walk_failure_text(const WalkFailure& failure) {
    switch (failure.kind) {
        case WalkFailureKind::Cancelled: return "cancelled";
        case WalkFailureKind::Unsupported:
        case WalkFailureKind::WorkerFailed: return failure.error.message;
        case WalkFailureKind::ReadError:
        case WalkFailureKind::WriteError: return cli_error_text(failure.error);
    }
    return failure.error.message;
}

namespace {

namespace fs = std::filesystem;

// An empty result means that no -o was given, and run_job_to_output gets it as it is, together
// with the stream.
std::optional<fs::path> output_option(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return fs::path(*v);
    return std::nullopt;
}

// A decimal count: digits with an optional "+", within 64 bits.
std::optional<std::uint64_t> parse_count_text(std::string_view text) {
    std::string_view digits = text;
    // std::from_chars does not accept a plus sign, so one is removed first; "++5" still has one
    // left and fails the digit test.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Refuses an empty text, a lone "+", "-3" and "5 " before any conversion.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches what the digit test cannot: 18446744073709551616 is all digits but one more than 64
    // bits hold, and gives no value instead of a wrapped one.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

// Opens all inputs before the output is started, so a file that cannot be opened ends the command
// before the target is touched. A finished merge answers 0.
CommandResult merge_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 2> kValues = {"-o", "--output"};
    auto options = parse_cli_options(args, {}, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() < 2) return command_error("needs two or more files");
    std::vector<std::string> names;
    for (const auto& file : options->positionals) names.push_back(path_to_string_lossy(fs::path(file)));
    // Made from all names at once, since a label can be told apart only from the others it stands
    // beside. The order is kept: labels[i] belongs to positionals[i].
    const std::vector<std::string> labels = unique_merge_labels(names);
    std::vector<MergeInput> inputs;
    for (std::size_t i = 0; i < options->positionals.size(); ++i) {
        auto document = open_document_for_command(options->positionals[i]);
        if (!document) return command_error(document.error());
        // The text is moved out because the opened document ends with this pass of the loop, while
        // the merge needs all the texts at the same time.
        inputs.push_back(MergeInput{labels[i], std::move(document->text)});
    }
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        // Chunks of 1 MiB: each chunk handed to the writing thread is a wake-up, which on a
        // loaded machine may wait for a core.
        const MergeOutcome outcome = merge_logs(inputs, writer, CancelFlag{}, nullptr, 1u << 20);
        // Turns the engine's outcome into the result a body has to give; a message returned here
        // reaches the user through command_error below.
        switch (outcome.kind) {
            case MergeOutcome::Kind::Done: return {};
            case MergeOutcome::Kind::Cancelled: return std::unexpected(std::string("cancelled"));
            case MergeOutcome::Kind::Failed: return std::unexpected(cli_error_text(outcome.error));
        }
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return 0;
}

// Finds the jumps first and then turns their byte offsets into line numbers while writing. Exit
// code 1 means that no gap was found.
CommandResult gaps_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 1> kValues = {"--min"};
    auto options = parse_cli_options(args, {}, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    // The default passes through the same parser as a typed value.
    const std::string min_text = cli_option_value(*options, {"--min"}).value_or("30s");
    const auto minimum = parse_duration_text(min_text);
    // Zero and negative lengths are refused along with unreadable text.
    if (!minimum || *minimum <= 0) return command_error(fmt::format("not a duration: {} (30s, 5m, 1h)", min_text));
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());
    const PieceTree& text = document->text;
    auto report = find_time_gaps(text, *minimum, CancelFlag{});
    if (!report) return command_error(walk_failure_text(report.error()));

    BufferedStreamWriter writer(out, 8192);
    // Offset up to which line breaks have been counted; breaks holds their number so far. Together
    // they let one pass over the file serve all gaps.
    std::uint64_t counted_to = 0;
    std::uint64_t breaks = 0;
    // Gives the 1-based line of an offset by counting only the stretch since the last call: with 3
    // breaks before the offset the answer is 4, and 2 more before the next offset give 6. Offsets
    // have to come in rising order, because one at or before counted_to gets the line of
    // counted_to without a scan.
    auto line_number = [&](std::uint64_t offset) -> std::optional<std::uint64_t> {
        if (offset > counted_to) {
            if (!text.count_breaks_scan(counted_to, offset, breaks, text.encoding())) return std::nullopt;
            counted_to = offset;
        }
        return breaks + 1;
    };
    for (const TimeGap& gap : report->entries) {
        const auto first = line_number(gap.from_offset);
        // Asked after the first and only if that worked, since the counter moves forward only and
        // the gap's end lies after its start in the file.
        const auto second = first ? line_number(gap.to_offset) : std::nullopt;
        if (!first || !second) return command_error("could not read the file");
        // The difference is signed: where the clock went back, to_time is the smaller one and the
        // duration is below zero. Both times are printed by the same report->dated setting.
        const std::string line =
            fmt::format("{}-{}: {} ({} -> {})\n", *first, *second, format_duration(gap.to_time - gap.from_time),
                        format_timestamp(gap.from_time, report->dated, true),
                        format_timestamp(gap.to_time, report->dated, true));
        if (auto wrote = writer.write(line); !wrote) return command_error(cli_error_text(wrote.error()));
    }
    // Up to 8192 bytes may still wait in the buffer, so without this the last lines, or an error
    // in writing them, would be lost before the exit code is given.
    if (auto flushed = writer.flush(); !flushed) return command_error(cli_error_text(flushed.error()));
    return report->entries.empty() ? 1 : 0;
}

// Collects all templates first, then orders, cuts and writes them, so --top limits the rows
// written and not the part of the log that is read.
CommandResult patterns_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 1> kFlags = {"--rare"};
    static constexpr std::array<std::string_view, 3> kValues = {"--top", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    // Empty means all rows; --top 0 is accepted and leaves no template in the list.
    std::optional<std::uint64_t> top;
    if (auto value = cli_option_value(*options, {"--top"})) {
        top = parse_count_text(*value);
        if (!top) return command_error(fmt::format("not a number: {}", *value));
    }
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());
    auto summary = mine_patterns(document->text, nullptr, CancelFlag{});
    if (!summary) return command_error(walk_failure_text(summary.error()));
    std::vector<MessagePattern> patterns = std::move(summary->patterns);
    if (options->has_flag("--rare")) {
        // Fewest lines first, and the earlier first occurrence first among equals: counts 7, 1 (at
        // byte 900) and 1 (at byte 40) come out as byte 40, byte 900, then the 7. Without --rare
        // the engine's order stays.
        std::stable_sort(patterns.begin(), patterns.end(), [](const MessagePattern& a, const MessagePattern& b) {
            if (a.lines != b.lines) return a.lines < b.lines;
            return a.first_offset < b.first_offset;
        });
    }
    // The cut has to follow the sort: --rare --top 5 means the five rarest, while cutting first
    // would only reorder the first five of the engine's list. A larger N changes nothing.
    if (top && *top < patterns.size()) patterns.resize(static_cast<std::size_t>(*top));
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        if (auto wrote = write_patterns_csv(patterns, writer); !wrote) return std::unexpected(cli_error_text(wrote.error()));
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return 0;
}

namespace {

// The three flags are not checked against each other; write_report_output decides which one counts
// when several are given.
struct ReportOptions {
    bool urls = false;
    bool minutes = false;
    bool slow = false;
    // Row limit for the URL table, the slowest table and the text summary. When empty, the two
    // tables are written in full and the summary uses 10.
    std::optional<std::uint64_t> top;
};

// The body of `report`: one table in full (or its first --top rows) or the text summary.
std::expected<void, std::string> write_report_output(const ReportOptions& choice, const WebLogSummary& report,
                                                     const LogFormat& format, const ByteWriter& writer) {
    IoStatus wrote;
    // The order of these tests is the order of precedence: with --urls and --slow together only
    // the URL table is written. The text summary is what remains when no flag is set.
    if (choice.urls) {
        wrote = write_urls_table(report, writer, choice.top);
    } else if (choice.minutes) {
        wrote = write_minutes_table(report, writer);
    } else if (choice.slow) {
        wrote = write_slowest_table(report, writer, choice.top);
    } else {
        wrote = write_report_text(report, format, writer, choice.top.value_or(10));
    }
    if (!wrote) return std::unexpected(cli_error_text(wrote.error()));
    return {};
}

// An empty line counts as blank too, since the search finds nothing in it.
bool blank_line(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// JSON Lines when the first line that is not blank starts with "{", else logfmt.
std::expected<bool, std::string> reads_as_json_lines(const PieceTree& text) {
    // Starts where the encoding's content begins, so that a byte order mark is not taken for the
    // first character of the first line.
    LineReader reader(text, text.encoding().content_start);
    while (true) {
        auto line = reader.next_line();
        // Two levels of result: an outer error when reading fails, and an inner empty value at the
        // end of the file. A file of blank lines only thus ends as logfmt.
        if (!line) return std::unexpected(cli_error_text(line.error()));
        if (!*line) return false;
        const std::string_view bytes = (*line)->bytes;
        if (blank_line(bytes)) continue;
        // The search has a hit here because blank lines were skipped above; otherwise substr would
        // get npos and throw. The first line with text settles the answer, so no more is read.
        return bytes.substr(bytes.find_first_not_of(" \t\r\n\f")).starts_with('{');
    }
}

}  // namespace

// Accepts a log only if its format is recognised as a web server's. The output is written even
// when no request was counted, and exit code 1 then tells a script so.
CommandResult report_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kFlags = {"--urls", "--minutes", "--slow"};
    static constexpr std::array<std::string_view, 3> kValues = {"--top", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    ReportOptions choice;
    choice.urls = options->has_flag("--urls");
    choice.minutes = options->has_flag("--minutes");
    choice.slow = options->has_flag("--slow");
    if (auto value = cli_option_value(*options, {"--top"})) {
        choice.top = parse_count_text(*value);
        if (!choice.top) return command_error(fmt::format("not a number: {}", *value));
    }
    const std::string& file = options->positionals[0];
    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    auto format = detect_document_log_format(document->text);
    if (!format) return command_error(cli_error_text(format.error()));
    // The empty case has to be tested first, since **format may be read only when a format was
    // found. A recognised log of another kind gets the same message.
    if (!*format || !is_web_log_format(**format)) {
        return command_error(fmt::format("{}: not a web server log (nginx / Apache, AWS ALB or Classic ELB, IIS)", file));
    }
    // The summary is built without regard to the chosen table; the choice matters only when it is
    // written.
    auto report = build_log_report(document->text, **format, CancelFlag{});
    if (!report) return command_error(walk_failure_text(report.error()));
    OutputBody body = [&](const ByteWriter& writer) { return write_report_output(choice, *report, **format, writer); };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return report->requests == 0 ? 1 : 0;
}

// The field comes before the file on the command line. The CSV is written in any case, and exit
// code 1 reports that no line had the field.
CommandResult values_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 2> kValues = {"-o", "--output"};
    auto options = parse_cli_options(args, {}, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs FIELD and FILE");
    const std::string& field = options->positionals[0];
    auto document = open_document_for_command(options->positionals[1]);
    if (!document) return command_error(document.error());
    auto json_lines = reads_as_json_lines(document->text);
    if (!json_lines) return command_error(json_lines.error());
    // The third argument is true for logfmt, hence the negation: a first line like {"user":"x"}
    // passes false, and user=x passes true.
    auto counts = count_field_values(document->text, field, !*json_lines, CancelFlag{});
    if (!counts) return command_error(walk_failure_text(counts.error()));
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        if (auto wrote = write_value_row(*counts, field, writer); !wrote) {
            return std::unexpected(cli_error_text(wrote.error()));
        }
        return {};
    };
    if (auto done = run_job_to_output(output_option(*options), out, body); !done) return command_error(done.error());
    return counts->lines_with == 0 ? 1 : 0;
}

}  // namespace quorvel
