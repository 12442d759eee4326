// redact and extract: the text of one file with its secrets replaced by labels, or only the
// texts a pattern matches.
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "extract.h"
#include "headless/commands.h"
#include "headless/line_commands.h"
#include "headless/output.h"
#include "redact.h"

namespace quorvel {
namespace {

// Runs two commands that read one document and write a changed or reduced text through
// run_job_to_output, to the -o path or the command's stream. redact builds its rules before it
// opens the file and reads their counts after the job, for a summary on standard error. extract
// opens the file first, because its matcher is compiled for the document's encoding. Both capture
// local state by reference in the OutputBody, so what the job leaves there, the counts or the
// amount written, is valid only once it has succeeded.
std::optional<std::filesystem::path> output_path(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return std::filesystem::path(*v);
    return std::nullopt;
}

}  // namespace

CommandResult redact_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 5> kFlags = {"--ips", "--no-tokens", "--no-urls", "--no-keys",
                                                               "--no-emails"};
    static constexpr std::array<std::string_view, 3> kValues = {"-o", "--output", "--pattern"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    RedactOptions switches;
    // Tokens, links, keys and e-mail addresses are replaced unless switched off, while IP
    // addresses are replaced only on request with --ips.
    switches.tokens = !options->has_flag("--no-tokens");
    switches.urls = !options->has_flag("--no-urls");
    switches.keys = !options->has_flag("--no-keys");
    switches.emails = !options->has_flag("--no-emails");
    switches.ips = options->has_flag("--ips");
    // Walks the raw option list rather than asking for one value, so that --pattern can be given
    // several times and its order is kept.
    for (const auto& [word, value] : options->values) {
        if (word != "--pattern") continue;
        // Each pattern alone first, so that a refused one is named as it was typed.
        RedactOptions alone;
        alone.custom = {value};
        // These rules are built to see whether the pattern is accepted and are then dropped. The
        // set used for the text is built once, after the loop, from all patterns together.
        if (auto built = build_redact_rules(alone, RedactSalt{}); !built) {
            std::string_view why = built.error();
            // Cuts the reason after its first ": ", so that the typed pattern takes the place of
            // that prefix; a reason without one is kept whole.
            if (const auto colon = why.find(": "); colon != std::string_view::npos) why.remove_prefix(colon + 2);
            return command_error(fmt::format("{}: {}", value, why));
        }
        switches.custom.push_back(value);
    }
    auto redactor = build_redact_rules(switches, new_redaction_salt());
    if (!redactor) return command_error(redactor.error());
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());

    OutputBody body = [&](const ByteWriter& writer) { return redact_document(document->text, *redactor, writer); };
    if (auto done = run_job_to_output(output_path(*options), out, body); !done) return command_error(done.error());

    // The counts grow while redact_document runs, so they have to be read after the job.
    const auto parts = redaction_summary_parts(redactor->counts);
    std::string line = "hidden: ";
    if (parts.empty()) {
        line += "nothing";
    } else {
        // The separator goes before every part except the first, so two parts "a" and "b" give
        // "hidden: a, b".
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    }
    line += '\n';
    // The report is for the person running the command, whatever the output goes to.
    FdStream err(STDERR_FILENO);
    (void)err.write(line);
    return 0;
}

// Writes what PATTERN matches in FILE, or one group of each match with -g. Returns 1 when
// run_extract reports nothing written and 0 otherwise.
CommandResult extract_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 7> kFlags = {"-i", "--ignore-case", "-w", "--word",
                                                               "-E", "--regex", "--count"};
    static constexpr std::array<std::string_view, 4> kValues = {"-g", "--group", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs PATTERN and FILE");
    std::size_t group = 0;
    if (auto value = cli_option_value(*options, {"-g", "--group"})) {
        std::string_view digits = *value;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        // Nine digits give at most 999999999, which fits an unsigned long even at 32 bits, so
        // stoul below cannot throw. "+2" is taken as 2; "" and "-1" are refused.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return command_error(fmt::format("not a group number: {}", *value));
        }
        group = std::stoul(std::string(digits));
    }
    auto document = open_document_for_command(options->positionals[1]);
    if (!document) return command_error(document.error());
    auto matcher = Matcher::compile(cli_search_query(*options, options->positionals[0]), document->text.encoding());
    if (!matcher) return command_error(matcher.error());
    // Group 0 needs no check. A plain text pattern counts as having no groups, so "-g 1" without a
    // regular expression is refused here, before any output is begun.
    if (group > 0) {
        const std::size_t groups = matcher->regex() && matcher->query().regex ? matcher->regex()->group_count() : 0;
        if (group > groups) return command_error(fmt::format("the pattern has no group {}", group));
    }
    std::uint64_t written = 0;
    const std::vector<std::string> mode =
        options->has_flag("--count") ? std::vector<std::string>{"--count"} : std::vector<std::string>{};
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        auto done = run_extract(mode, document->text, *matcher, group, CancelFlag{}, writer);
        if (!done) return std::unexpected(done.error());
        // Carried out of the body because the job reports success or failure but not the amount,
        // which decides the return value.
        written = *done;
        return {};
    };
    if (auto done = run_job_to_output(output_path(*options), out, body); !done) return command_error(done.error());
    return written == 0 ? 1 : 0;
}

}  // namespace quorvel
