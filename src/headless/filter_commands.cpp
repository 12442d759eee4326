// filter, count and levels over one file (the dispatcher runs them once per file for several).
#include <malloc.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "filter/output.h"
#include "filter/parallel_output.h"
#include "headless/commands.h"
#include "headless/line_commands.h"
#include "headless/output.h"
#include "log/levels.h"
#include "log/times.h"
#include "utf8.h"

namespace quorvel {
namespace {

// An empty result means standard output; write_filtered_lines also picks its output form by it.
std::optional<std::filesystem::path> output_path(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return std::filesystem::path(*v);
    return std::nullopt;
}

// The matcher is built for one encoding, so callers open the document first. It is moved to shared
// ownership because the same type serves as the primary matcher and inside a LineCondition.
std::expected<std::shared_ptr<const Matcher>, std::string> compile(const SearchQuery& query, const Encoding& encoding) {
    auto m = Matcher::compile(query, encoding);
    if (!m) return std::unexpected(m.error());
    return std::make_shared<const Matcher>(std::move(*m));
}

}  // namespace

// Patterns are literal and case-sensitive unless flags say otherwise. The options apply to the
// whole command, so positional, -e and --not patterns get the same treatment; filter_command
// overrides the regex setting for --any.
SearchQuery cli_search_query(const CliOptions& options, const std::string& pattern) {
    SearchQuery q;
    q.pattern = pattern;
    q.regex = options.has_any_flag({"-E", "--regex"});
    q.case_sensitive = !options.has_any_flag({"-i", "--ignore-case"});
    q.whole_word = options.has_any_flag({"-w", "--word"});
    q.multiline = false;
    return q;
}

// Two kinds of "no value" are kept apart: an absent option is a success holding an empty optional,
// and malformed text is an error. "+5" gives 5 and "007" gives 7, while "", "+", "-1" and "1000"
// are refused.
std::expected<std::optional<std::uint32_t>, std::string> cli_line_count_option(
    const CliOptions& options, std::initializer_list<std::string_view> names) {
    const auto value = cli_option_value(options, names);
    if (!value) return std::optional<std::uint32_t>{};
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // At most three digits and nothing else: this holds the value to 0-999, and std::stoul below
    // can then neither throw nor overflow the 32-bit result.
    const bool ok = !digits.empty() && digits.size() <= 3 &&
                    digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!ok) return std::unexpected(fmt::format("not a line count (0-{}): {}", 999, *value));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(std::stoul(std::string(digits))));
}

// Fills in the parts of the filter that come from options alone; the time range needs the
// document's text, so callers set it afterwards from cli_time_range.
std::expected<FilterSpec, std::string> cli_line_options(const CliOptions& options, bool invert) {
    auto c = cli_line_count_option(options, {"-C", "--context"});
    if (!c) return std::unexpected(c.error());
    auto b = cli_line_count_option(options, {"-B", "--before"});
    if (!b) return std::unexpected(b.error());
    auto a = cli_line_count_option(options, {"-A", "--after"});
    if (!a) return std::unexpected(a.error());
    FilterSpec line_options;
    // The one-sided options win over -C, even with a zero, because value_or looks at whether an
    // option was given and not at its value: "-C 3 -A 0" gives 3 lines before and 0 after.
    line_options.before = b->value_or(c->value_or(0));
    line_options.after = a->value_or(c->value_or(0));
    line_options.invert = invert;
    line_options.whole_entries = options.has_flag("--entries");
    return line_options;
}

std::expected<Timestamp, std::string> parse_cli_time(std::string_view text) {
    const auto found = scan_timestamp(ascii_window(text).view());
    if (!found) return std::unexpected(fmt::format("not a time: {}", text));
    return *found;
}

// Turns --from and --to into byte offsets in the text. With neither option the result is an empty
// optional, so the filter gets no range; with one of them the other side stays at the start or the
// end of the text. A time that can't be read, or a file in which no offset can be found, is an
// error and not an empty range.
std::expected<std::optional<FilterRange>, std::string> cli_time_range(const CliOptions& options, const PieceTree& text) {
    const auto from_text = cli_option_value(options, {"--from"});
    const auto to_text = cli_option_value(options, {"--to"});
    if (!from_text && !to_text) return std::optional<FilterRange>{};
    std::optional<Timestamp> from;
    std::optional<Timestamp> to;
    if (from_text) {
        auto t = parse_cli_time(*from_text);
        if (!t) return std::unexpected(t.error());
        from = *t;
    }
    if (to_text) {
        auto t = parse_cli_time(*to_text);
        if (!t) return std::unexpected(t.error());
        to = *t;
    }
    // The offset searches take a cancel flag; nothing sets this one.
    const CancelFlag never;
    std::uint64_t start = 0;
    std::uint64_t end = text.len();
    if (from) {
        auto at = offset_at_time(text, *from, never);
        if (!at) return std::unexpected(std::string("the file has no timestamps"));
        start = *at;
    }
    if (to) {
        // With --to 10:00:05 the lookup is for 10:00:06, so that lines stamped 10:00:05.700 still
        // fall inside the range.
        Timestamp after = *to;
        after.ms += 1000;  // --to takes in the whole second it names
        auto at = offset_at_time(text, after, never);
        if (!at) return std::unexpected(std::string("the file has no timestamps"));
        end = *at;
    }
    // A --from later than --to would give an end ahead of the start. With start 900 and end 400
    // the range becomes 900 to 900, which is empty, instead of one with a negative length.
    return std::optional<FilterRange>(FilterRange{start, std::max(start, end)});
}

// The returned test captures nothing, so it can be stored in FilterTools and outlive this call.
LineTimestampTest cli_timestamp_test() {
    return [](const PieceTree& text, std::uint64_t line_start) { return line_timestamp(text, line_start).has_value(); };
}

// Expects a status other than Done, which callers check first. The engine's own text is used just
// for a failed pattern or worker, and if it is empty, or for any remaining status but Cancelled,
// the message is the general read error.
std::string filter_failure_text(SearchStatus status, const std::string& engine_error) {
    if ((status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed) && !engine_error.empty()) {
        return engine_error;
    }
    if (status == SearchStatus::Cancelled) return "cancelled";
    return std::string(kFileReadError);
}

namespace {

// The lines of a stream that puts a text in front of each line, with that text already there.
class PrefixedLines final : public CliStream {
public:
    // Keeps a reference, so the wrapped stream must outlive this object.
    explicit PrefixedLines(CliStream& out) : out_(out) {}
    // The bytes already carry the prefix, so they go in through write_prefixed; the plain write
    // would let the stream add the name a second time.
    IoStatus write(std::string_view bytes) override { return out_.write_prefixed(bytes); }
    IoStatus flush() override { return out_.flush(); }

private:
    CliStream& out_;
};

}  // namespace

// Writes the kept lines and returns their number, from which the commands derive their exit
// result. The request borrows the document and the matcher, so both must live until this returns.
// There are three ways through: a raw byte copy, a sink fed in parallel, and a sink fed by the
// ordinary filter walk.
std::expected<std::uint64_t, std::string> write_filtered_lines(const KeptLinesRequest& request, CliStream& out) {
    const PieceTree& text = request.document->text;
    const bool json = json_output();
    // JSON records carry the line number whether or not -n was given.
    const bool line_numbers = request.line_numbers || json;
    // Raw output keeps the document's own bytes and is for files; JSON and standard output take
    // the formatted path instead.
    const bool raw = request.output.has_value() && !json;
    // Lines into standard output through a stream that names the input in front of each: the
    // name is written with the line number instead of in a second pass over the output. Not
    // where a line feed is an ordinary character (CR breaks): the stream also names the input
    // after each line feed inside a line.
    const bool plain_lines = !request.output && !json && !text.encoding().cr_only;
    // Stays empty when the stream puts no name in front of lines; the later steps test this
    // optional, not plain_lines.
    const std::optional<std::string_view> prefix = plain_lines ? out.line_prefix() : std::nullopt;
    PrefixedLines prefixed(out);
    std::string engine_error;
    FilterTools tools;
    tools.has_timestamp = cli_timestamp_test();
    // The tools hold a pointer to the string, so it is declared first and stays in scope until the
    // job has run.
    tools.error = &engine_error;
    // A reader may want only the first lines (`| head -1`): they come from a short first search.
    tools.first_piece = 65'536;
    // Lives outside the body because the body can return just success or an error; the count
    // reaches the caller through this capture.
    std::uint64_t kept = 0;
    const CancelFlag never;

    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        // Line numbers have to be put between the lines, so a numbered file can't use the byte
        // copy and goes through the sink, although it is still raw.
        if (raw && !line_numbers) {
            // The fast walk copies the kept lines' bytes, byte-order mark first.
            auto done = filter_lines_raw(text, *request.matcher, request.filter, request.conditions, never, nullptr,
                                         writer, tools);
            if (!done) return std::unexpected(cli_error_text(done.error()));
            kept = done->lines;
            return {};
        }
        // The sink writes lines, not the bytes ahead of the content, so the byte-order mark is
        // copied here first (three bytes in a UTF-8 file that has one). It must come before the
        // first line number to remain at the start of the file.
        if (raw && text.encoding().content_start > 0) {
            auto bom = text.read_vec(0, text.encoding().content_start);
            if (!bom) return std::unexpected(std::string(kFileReadError));
            if (auto st = writer(*bom); !st) return std::unexpected(cli_error_text(st.error()));
        }
        OutputLineSink sink(text, request.filter, writer);
        sink.json = json;
        sink.raw = raw;
        sink.line_numbers = line_numbers;
        sink.file_name = request.input_path;
        if (prefix) sink.line_prefix = *prefix;
        SearchStatus status = SearchStatus::Done;
        // The sink is handed to this check, so its settings must be complete before the choice is
        // made. The parallel writer reports engine errors through the string directly, the other
        // walk through the tools.
        if (parallel_output_applies(text, *request.matcher, request.conditions, sink)) {
            // Each search thread formats its chunks' lines; their allocations are a few buffers
            // kept for the whole run, which a shared arena serves (see the count below).
            mallopt(M_ARENA_MAX, 1);
            status = write_output_in_parallel(text, *request.matcher, never, sink, &engine_error);
        } else {
            status = filter_lines_to_output(text, *request.matcher, request.conditions, never, nullptr, sink, tools);
        }
        kept = sink.lines;
        // Looked at before the status, since a failed write can also stop the search early; the
        // user then sees the cause and not a general message. A read failure is passed on word for
        // word, without cli_error_text.
        if (sink.error) {
            if (sink.error->message == kFileReadError) return std::unexpected(std::string(kFileReadError));
            return std::unexpected(cli_error_text(*sink.error));
        }
        if (status != SearchStatus::Done) return std::unexpected(filter_failure_text(status, engine_error));
        return {};
    };
    // The wrapper is used exactly when the sink writes the prefix itself. Using one without the
    // other would name the input twice or not at all.
    if (auto done = run_job_to_output(request.output, prefix ? prefixed : out, body); !done) {
        return std::unexpected(done.error());
    }
    return kept;
}

// Runs both filter and count: they share the patterns, conditions and range, and part ways once
// these are ready. The result is 0 when lines were kept, 1 when none were, and a command error on
// failure.
CommandResult filter_command(const Args& args, CliStream& out, FilterMode mode) {
    auto options = parse_cli_options(args, kFilterFlags, kFilterValues);
    if (!options) return command_error(options.error());
    if (mode == FilterMode::Count && cli_option_value(*options, {"-o", "--output"})) {
        return command_error("count prints a number and writes no file; redirect it instead (> FILE)");
    }
    std::vector<std::string> patterns;
    for (const auto& [word, value] : options->values) {
        if (word == "-e" || word == "--pattern") patterns.push_back(value);
    }
    std::string file;
    // A single positional is FILE if -e gave a pattern. With two, the first is a pattern and goes
    // to the front, ahead of the -e ones: "-e b a app.log" gives the patterns a, b, and a becomes
    // the primary matcher.
    if (options->positionals.size() == 1 && !patterns.empty()) {
        file = options->positionals[0];
    } else if (options->positionals.size() == 2) {
        patterns.insert(patterns.begin(), options->positionals[0]);
        file = options->positionals[1];
    } else {
        return command_error("needs PATTERN (or -e PATTERN) and FILE");
    }
    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    const Encoding& encoding = document->text.encoding();

    // Without --any, the first pattern is the primary matcher and the others become conditions on
    // the same line. With --any, one joined expression is the primary matcher and just --not adds
    // conditions.
    std::shared_ptr<const Matcher> primary;
    std::vector<LineCondition> conditions;
    if (options->has_flag("--any") && patterns.size() >= 2) {
        const bool regex = options->has_any_flag({"-E", "--regex"});
        std::string joined;
        for (const auto& p : patterns) {
            SearchQuery literal;
            literal.pattern = p;
            if (!joined.empty()) joined += '|';
            // The group keeps an alternation inside its own pattern: "a|b" and "c" join to
            // "(?:a|b)|(?:c)". A literal pattern is first turned into regex source, because the
            // joined text is compiled as a regex whatever the flags say. Even an empty pattern
            // adds "(?:)", so testing joined for emptiness finds the first round reliably.
            joined += "(?:" + (regex ? p : search_pattern_source(literal)) + ")";
        }
        SearchQuery any = cli_search_query(*options, joined);
        any.regex = true;
        auto m = compile(any, encoding);
        if (!m) return command_error(m.error());
        primary = *m;
    } else {
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            auto m = compile(cli_search_query(*options, patterns[i]), encoding);
            if (!m) return command_error(m.error());
            if (i == 0) {
                primary = *m;
            } else {
                conditions.push_back(LineCondition{*m, false});
            }
        }
    }
    // These apply in both pattern modes and obey the same -E, -i and -w flags; true marks the
    // condition as negated.
    for (const auto& [word, value] : options->values) {
        if (word != "--not") continue;
        auto m = compile(cli_search_query(*options, value), encoding);
        if (!m) return command_error(m.error());
        conditions.push_back(LineCondition{*m, true});
    }
    auto line_options = cli_line_options(*options, options->has_any_flag({"-v", "--invert"}));
    if (!line_options) return command_error(line_options.error());
    auto range = cli_time_range(*options, document->text);
    if (!range) return command_error(range.error());
    line_options->range = *range;

    if (mode == FilterMode::Count) {
        // The threads of a count allocate next to nothing, yet each would set up an allocator
        // arena of its own on its first allocation: four changes to the process's mappings,
        // made under the lock the main thread needs to map the next thread's stack, so the last
        // threads of a count start a few tenths of a millisecond later. Command mode runs this
        // one command and exits, so nothing else pays for the shared arena.
        mallopt(M_ARENA_MAX, 1);
        // Context lines and whole entries would add lines that don't match, so a count drops them.
        // The time range and the inversion stay, as they decide which lines match.
        FilterSpec count_options = *line_options;
        count_options.before = 0;
        count_options.after = 0;
        count_options.whole_entries = false;
        std::uint64_t count = 0;
        std::string engine_error;
        FilterTools tools;
        tools.error = &engine_error;
        const SearchStatus status =
            filter_lines_count(document->text, *primary, count_options, conditions, CancelFlag{}, nullptr, count, tools);
        // A count that stopped part-way is no answer: say so instead of printing a partial number.
        if (status != SearchStatus::Done) return command_error(filter_failure_text(status, engine_error));
        const std::string line =
            json_output() ? json_record({{"count", count}, {"file", file}}) : fmt::format("{}\n", count);
        if (auto st = out.write(line); !st) return command_error(cli_error_text(st.error()));
        // A zero is still printed; the exit result tells scripts that nothing matched.
        return count == 0 ? 1 : 0;
    }

    KeptLinesRequest request;
    request.document = &*document;
    request.input_path = file;
    // A borrowed pointer: primary keeps the matcher alive until write_filtered_lines has returned.
    request.matcher = primary.get();
    request.filter = *line_options;
    request.conditions = std::move(conditions);
    request.line_numbers = options->has_any_flag({"-n", "--line-numbers"});
    request.output = output_path(*options);
    auto kept = write_filtered_lines(request, out);
    if (!kept) return command_error(kept.error());
    return *kept == 0 ? 1 : 0;
}

// Turns a list of level names into one regex and then runs the same line writer as filter, without
// further conditions.
CommandResult levels_command(const Args& args, CliStream& out) {
    auto options = parse_cli_options(args, kLevelsFlags, kLevelsValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs LEVELS and FILE");
    std::vector<Level> chosen;
    std::string_view rest = options->positionals[0];
    while (true) {
        const auto comma = rest.find(',');
        // Without a comma the length is npos, so substr takes the rest and the last name is
        // handled before the loop ends. Empty pieces, as in "error,,warn", are skipped.
        std::string_view piece = utf8::trim_white_space(rest.substr(0, comma));
        if (!piece.empty()) {
            std::string lower(piece);
            // std::tolower is undefined for negative values other than EOF, so the lambda takes
            // unsigned char; a byte above 127 could otherwise arrive as one.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower == "error") {
                chosen.push_back(Level::Error);
            } else if (lower == "warn" || lower == "warning") {
                chosen.push_back(Level::Warn);
            } else if (lower == "info") {
                chosen.push_back(Level::Info);
            } else if (lower == "debug") {
                chosen.push_back(Level::Debug);
            } else {
                return command_error(fmt::format("unknown level {} (ERROR, WARN, INFO, DEBUG)", piece));
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // A set of bits makes order and repeats irrelevant: "warn,warning,WARN" sets one bit. A list
    // such as "," chooses nothing and leaves the bits at 0.
    std::uint8_t bits = 0;
    for (const Level l : chosen) bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(l));
    const auto expression = level_regex(Levels::from_bits(bits));
    if (!expression) return command_error("no levels");
    const std::string& file = options->positionals[1];
    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    SearchQuery query;
    query.pattern = *expression;
    query.regex = true;
    query.case_sensitive = true;
    // A local matcher is enough here: the request borrows it and is finished before this function
    // returns.
    auto matcher = Matcher::compile(query, document->text.encoding());
    if (!matcher) return command_error(matcher.error());
    auto range = cli_time_range(*options, document->text);
    if (!range) return command_error(range.error());
    auto line_options = cli_line_options(*options, false);
    if (!line_options) return command_error(line_options.error());
    line_options->range = *range;

    KeptLinesRequest request;
    request.document = &*document;
    request.input_path = file;
    request.matcher = &*matcher;
    request.filter = *line_options;
    request.line_numbers = options->has_any_flag({"-n", "--line-numbers"});
    request.output = output_path(*options);
    auto kept = write_filtered_lines(request, out);
    if (!kept) return command_error(kept.error());
    return *kept == 0 ? 1 : 0;
}

}  // namespace quorvel
