// diff, only-in, sort, uniq, replace, format and transform: whole files compared, ordered or
// rewritten, each through the comparison, replace and text-operation engines, written to standard
// output, to -o OUT or back over FILE.
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "cli/interrupt_cleanup.h"
#include "compare/diff_input.h"
#include "compare/external_sort.h"
#include "compare/only_in.h"
#include "compare/unified_diff.h"
#include "decompress/kinds.h"
#include "file/atomic_replace.h"
#include "file/paths.h"
#include "file/save.h"
#include "headless/commands.h"
#include "headless/line_commands.h"
#include "headless/output.h"
#include "input_document.h"
#include "replace.h"
#include "textops.h"

namespace quorvel {
namespace {

// The same value goes to only_in for --count and to run_only_in_cli for the listing, so both forms
// of only-in work under one limit. Keep them on this constant, or a count and its listing could
// run under different conditions.
constexpr std::uint64_t kOnlyInKeysInMemory = 25'000'000;

// An empty result stands for standard output and is handed on unchanged to run_job_to_output.
// replace_command also tests it, to tell whether its JSON record would share standard output with
// the replaced text.
std::optional<std::filesystem::path> output_path(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return std::filesystem::path(*v);
    return std::nullopt;
}

// The whole text must be decimal digits after at most one plus sign: "+5" gives 5 and "0" gives 0,
// while "", "+", "-1", "3x" and "++5" give nothing. UINT64_MAX has 20 digits, so a longer text is
// refused at once, even if its extra digits are leading zeros.
std::optional<std::uint64_t> plain_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap without a sign of it.
        // With value 1844674407370955161 and digit 5 the quotient is 1844674407370955161, so the
        // number is kept and becomes UINT64_MAX; with digit 6 the quotient is one lower and the
        // text is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Shared by diff and only-in, so a comparison flag means the same in both. Both callers run it
// before opening any document, so a bad mask is reported without reading the files. -w and -b set
// one field, so either or both have the same effect.
std::expected<CompareOptions, std::string> parse_compare_options(const CliOptions& options) {
    CompareOptions compare;
    if (auto mask = cli_option_value(options, {"--mask"})) {
        // The mask is compiled with default options: -i sets ignore_case for the comparison but is
        // not passed on to the mask's own regex.
        auto regex = Regex::compile(*mask, RegexOptions{});
        if (!regex) return std::unexpected(fmt::format("--mask: {}", regex.error()));
        compare.mask = std::move(*regex);
    }
    compare.ignore_white_space = options.has_any_flag({"-w", "-b"});
    compare.ignore_case = options.has_flag("-i");
    compare.ignore_timestamps = options.has_flag("-t");
    return compare;
}

// Owns both opened documents. The comparison inputs and output bodies are built over their texts,
// so this value has to stay in scope until the job has finished.
struct TwoDocuments {
    CommandDocument a;
    CommandDocument b;
};

// A is opened first and a failure ends the work there: when neither name can be opened, the
// message is about A and B is never tried.
std::expected<TwoDocuments, std::string> open_two(const std::string& a, const std::string& b) {
    auto first = open_document_for_command(a);
    if (!first) return std::unexpected(first.error());
    auto second = open_document_for_command(b);
    if (!second) return std::unexpected(second.error());
    return TwoDocuments{std::move(*first), std::move(*second)};
}

}  // namespace

// The exit code carries the result: 0 when nothing differs, 1 when something does, and a message
// for bad arguments or a failed read, so a script can tell "different" from "failed". -q asks
// files_differ for a yes or no and prints one line at most; without it diff_to_unified writes the
// full comparison.
CommandResult diff_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 6> kFlags = {"-w", "-b", "-i", "-t", "-q", "-u"};
    static constexpr std::array<std::string_view, 5> kValues = {"--mask", "-U", "--context", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs A and B");
    auto compare = parse_compare_options(*options);
    if (!compare) return command_error(compare.error());
    // Three lines of context unless -U or --context says otherwise. The value goes through
    // plain_count, so 0 is valid and "+5" means 5.
    std::uint64_t context = 3;
    if (auto value = cli_option_value(*options, {"-U", "--context"})) {
        auto n = plain_count(*value);
        if (!n) return command_error(fmt::format("-U needs a number of lines, not {}", *value));
        context = *n;
    }
    const std::string& name_a = options->positionals[0];
    const std::string& name_b = options->positionals[1];
    auto docs = open_two(name_a, name_b);
    if (!docs) return command_error(docs.error());
    const TreeInput a(docs->a.text);
    const TreeInput b(docs->b.text);
    if (options->has_flag("-q")) {
        bool differ = false;
        const DiffOutcome outcome = files_differ(a, b, *compare, CancelFlag{}, nullptr, differ);
        // The outcome is checked before differ is looked at. differ starts as false, so after a
        // failed read it could pass for "the files are equal" and end in exit code 0.
        if (outcome == DiffOutcome::Cancelled || outcome == DiffOutcome::ReadFailed) {
            return command_error("could not read the files");
        }
        if (!differ) return 0;
        if (auto st = out.write(fmt::format("Files {} and {} differ\n", name_a, name_b)); !st) {
            return command_error(cli_error_text(st.error()));
        }
        return 1;
    }
    // Set inside the body, which runs during run_job_to_output, and read only after that call has
    // succeeded.
    bool differed = false;
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        const DiffRequest request{a, b, name_a, name_b, *compare, context};
        auto result = diff_to_unified(request, writer, CancelFlag{}, nullptr);
        if (!result) return std::unexpected(cli_error_text(result.error()));
        if (*result == UnifiedResult::Cancelled) return std::unexpected(std::string("cancelled"));
        // A result that is neither Cancelled nor Written leaves this false, and the command then
        // ends with 0.
        differed = *result == UnifiedResult::Written;
        return {};
    };
    if (auto done = run_job_to_output(output_path(*options), out, body); !done) return command_error(done.error());
    return differed ? 1 : 0;
}

// Both forms end with 1 when the count of lines found is above zero and with 0 when it is zero.
// --count takes the number from the outcome's totals and writes nothing else; the listing goes
// through run_job_to_output and can therefore go to -o.
CommandResult only_in_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 5> kFlags = {"-w", "-b", "-i", "-t", "--count"};
    static constexpr std::array<std::string_view, 3> kValues = {"--mask", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 2) return command_error("needs A and B");
    auto compare = parse_compare_options(*options);
    if (!compare) return command_error(compare.error());
    auto docs = open_two(options->positionals[0], options->positionals[1]);
    if (!docs) return command_error(docs.error());
    if (options->has_flag("--count")) {
        // The callback ignores the number it is given and returns true each time, since only the
        // totals in the outcome matter here.
        const OnlyInOutcome outcome = only_in(docs->a.text, docs->b.text, *compare, kOnlyInKeysInMemory, CancelFlag{},
                                              nullptr, [](std::uint64_t) { return true; });
        if (outcome.status == OnlyInStatus::Cancelled) return command_error("cancelled");
        if (outcome.status == OnlyInStatus::Failed) {
            // A failed outcome may come without an I/O error, and a general message then takes its
            // place.
            return command_error(outcome.error ? cli_error_text(*outcome.error) : std::string("could not read the files"));
        }
        if (auto st = out.write(fmt::format("{}\n", outcome.counts.only)); !st) {
            return command_error(cli_error_text(st.error()));
        }
        return outcome.counts.only > 0 ? 1 : 0;
    }
    std::uint64_t only = 0;
    OutputBody body = [&](const ByteWriter& writer) {
        return run_only_in_cli(docs->a.text, docs->b.text, *compare, kOnlyInKeysInMemory, CancelFlag{}, writer, only);
    };
    if (auto done = run_job_to_output(output_path(*options), out, body); !done) return command_error(done.error());
    return only > 0 ? 1 : 0;
}

// Serves both sort and uniq, so uniq goes through the sort engine too. The flag list is common,
// but -c is looked at only for uniq, where it picks Count over Unique, and -u only for sort, where
// it picks Unique over All. -r, -n and -i apply to both.
CommandResult sort_command(const Args& args, CliStream& out, bool uniq) {
    static constexpr std::array<std::string_view, 5> kFlags = {"-r", "-n", "-i", "-u", "-c"};
    static constexpr std::array<std::string_view, 2> kValues = {"-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    SortOptions sort;
    if (uniq) {
        sort.mode = options->has_flag("-c") ? SortMode::Count : SortMode::Unique;
    } else {
        sort.mode = options->has_flag("-u") ? SortMode::Unique : SortMode::All;
    }
    sort.reverse = options->has_flag("-r");
    sort.numeric = options->has_flag("-n");
    sort.ignore_case = options->has_flag("-i");
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());
    const bool crlf = document->guess.line_break == LineBreakKind::Crlf;
    // The break follows the input's own style and is encoded as the document is. In UTF-16 a "\n"
    // takes two bytes; a single byte between lines would put every code unit after it out of step.
    const std::string line_break = document->text.encoding().encode(crlf ? "\r\n" : "\n");
    OutputBody body = [&](const ByteWriter& writer) {
        return run_sort_cli(document->text, sort, line_break, writer);
    };
    if (auto done = run_job_to_output(output_path(*options), out, body); !done) return command_error(done.error());
    return 0;
}

namespace {

// Null unless a test sets it. It is atomic, and replace_command loads it once into a local, so the
// pointer it tests is the one it calls.
std::atomic<InPlaceWrittenHook> g_in_place_written_hook{nullptr};

// What tells a file that was changed from the one that was read: its size, its modification
// time to the nanosecond, and which file the name leads to.
struct FileIdentity {
    // An inode number is unique only within its device, so both are needed to say that two names
    // lead to the same file.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    // Every field must match. A rewrite of equal length within the same second, for example, can
    // leave size and seconds alike and show only in the nanoseconds.
    bool operator==(const FileIdentity&) const = default;
};

// stat follows symbolic links, so this describes the file the name leads to, and pointing a link
// at another file shows as a change. Any failure gives an empty result, which also differs from
// every identity that was read.
std::optional<FileIdentity> file_identity(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        st.st_mtim.tv_nsec};
}

}  // namespace

void set_in_place_written_hook(InPlaceWrittenHook hook) { g_in_place_written_hook.store(hook); }

// With --in-place the new content goes to a temporary file first, and only a complete one takes
// the file's place; otherwise it is streamed to standard output or -o. Both ways fill in the
// number of replacements, and the exit code is 1 when that number is zero, so a script can see
// that the pattern matched nothing.
CommandResult replace_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 8> kFlags = {"-i", "--ignore-case", "-w", "--word",
                                                               "-E", "--regex", "--in-place", "--bak"};
    static constexpr std::array<std::string_view, 2> kValues = {"-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 3) return command_error("needs PATTERN, REPLACEMENT and FILE");
    const std::string& file = options->positionals[2];
    const bool in_place = options->has_flag("--in-place");
    const auto target = output_path(*options);
    // A pipe's bytes are gone once read: there is no file to rewrite.
    if (in_place && is_stream_input(file)) {
        return command_error(fmt::format("--in-place needs a regular file, and {} is none; give -o OUT",
                                         file == "-" ? std::string("standard input") : file));
    }
    if (in_place && compression_kind(file) != Compression::None) {
        return command_error("--in-place does not work on a compressed file; give -o OUT");
    }
    if (json_output() && !in_place && !target) {
        return command_error("--json needs -o OUT or --in-place: the replaced text would mix with the record");
    }
    // What the file was when it was read: a writer that changes it meanwhile (a logger appending)
    // would lose its change to the rename.
    std::optional<FileIdentity> seen;
    if (in_place) {
        // Taken before the document is opened, so that a change made during the reading also shows
        // up in the later comparison. Taken afterwards, it would describe the changed file and the
        // change would go unnoticed.
        seen = file_identity(file);
        if (!seen) return command_error(fmt::format("{}: {}", display_path(file), cli_error_text(IoError::from_errno(errno))));
    }
    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    const PieceTree& text = document->text;
    // The matcher is compiled for the encoding of the text, which is known only once the document
    // is open; a bad pattern is therefore reported after a file that cannot be opened.
    auto compiled = Matcher::compile(cli_search_query(*options, options->positionals[0]), text.encoding());
    if (!compiled) return command_error(compiled.error());
    const auto matcher = std::make_shared<const Matcher>(std::move(*compiled));
    const bool regex = options->has_any_flag({"-E", "--regex"});
    // Only a regex replacement goes through parse_replacement. For a plain search the typed text
    // is used as it is, so characters that mean something there stay literal.
    const Replacement replacement = regex ? parse_replacement(options->positionals[1], true)
                                          : Replacement{options->positionals[1], false};
    std::uint64_t replaced = 0;
    if (in_place) {
        auto saved = save_document(text, file, SaveOp{replace_save_op(matcher, replacement, 0, text.len())},
                                   CancelFlag{}, nullptr);
        if (!saved) return command_error(saved.error().cancelled ? std::string("cancelled") : saved.error().message);
        replaced = saved->count;
        // Takes the temporary off the interrupt clean-up list on every way out of this block, the
        // error returns included. It holds a reference into saved, which is declared before it and
        // so is destroyed after it.
        struct Forget {
            const std::filesystem::path& path;
            ~Forget() { forget_on_interrupt(path); }
        } forget{saved->temp_path};
        if (const InPlaceWrittenHook hook = g_in_place_written_hook.load()) hook(file);
        // Without a replacement the file is not touched, so there is nothing to compare. A file
        // that has vanished gives an empty identity, which differs from seen and ends here too,
        // with the temporary removed.
        if (replaced > 0 && file_identity(file) != seen) {
            std::error_code ec;
            std::filesystem::remove(saved->temp_path, ec);
            return command_error(fmt::format("{} changed while it was being rewritten; nothing was replaced", file));
        }
        if (replaced > 0) {
            // While a backup is kept, the temporary's name holds the older backup for a moment: a
            // signal must not delete it then. A temporary left behind by a signal in this step is
            // removed by the next replace of the file, as its writer is gone.
            if (options->has_flag("--bak")) forget_on_interrupt(saved->temp_path);
            if (auto moved = replace_file_atomically(saved->temp_path, file, options->has_flag("--bak")); !moved) {
                return command_error(moved.error());
            }
        } else {
            // Nothing matched: the temporary is dropped and the file keeps its inode and
            // modification time, where a swap for an identical copy would have changed them.
            std::error_code ec;
            std::filesystem::remove(saved->temp_path, ec);
        }
    } else {
        OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
            auto done = replace_to_writer(text, *matcher, replacement, 0, text.len(), writer, CancelFlag{});
            if (!done) return std::unexpected(cli_error_text(done.error()));
            if (done->cancelled) return std::unexpected(std::string("cancelled"));
            replaced = done->stats.replacements;
            return {};
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
    }
    // Stays empty when the text went to standard output or to -o without JSON output, so nothing
    // is added after the replaced text.
    std::string report;
    if (json_output()) {
        // The record names the file and then the count, as scripts read it.
        report = fmt::format("{{\"file\":{},\"replaced\":{}}}\n", nlohmann::json(file).dump(), replaced);
    } else if (in_place) {
        report = fmt::format("{} replaced\n", replaced);
    }
    if (!report.empty()) {
        if (auto st = out.write(report); !st) return command_error(cli_error_text(st.error()));
    }
    return replaced == 0 ? 1 : 0;
}

}  // namespace quorvel

namespace quorvel {
namespace {

// One text operation over the whole input, through the output routine.
CommandResult run_document_transform(const std::string& file, TextOp op, const std::optional<std::filesystem::path>& target,
                                     CliStream& out) {
    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    const PieceTree snapshot = document->text.snapshot();
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        // run_transform gives back a message on failure and nothing on success, so a true
        // condition here means that it failed.
        if (auto failed = run_transform(snapshot, op, writer)) return std::unexpected(*failed);
        return {};
    };
    if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
    return 0;
}

}  // namespace

// Without --json the result is pretty-printed. An unknown word is refused before the file is
// opened or any output is started.
CommandResult format_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kValues = {"--json", "-o", "--output"};
    auto options = parse_cli_options(args, {}, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    TextOp op = TextOp::JsonPretty;
    if (auto how = cli_option_value(*options, {"--json"})) {
        if (*how == "pretty") {
            op = TextOp::JsonPretty;
        } else if (*how == "minify") {
            op = TextOp::JsonMinify;
        } else {
            return command_error(fmt::format("unknown --json {} (pretty, minify)", *how));
        }
    }
    return run_document_transform(options->positionals[0], op, output_path(*options), out);
}

// Unlike format there is no default operation: --op has to be given. The words must match exactly,
// so "Upper" is unknown, and the file is opened only after a word has matched.
CommandResult transform_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 3> kValues = {"--op", "-o", "--output"};
    auto options = parse_cli_options(args, {}, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    const auto name = cli_option_value(*options, {"--op"});
    if (!name) return command_error("give --op upper|lower|trim|tabs|untabs");
    static constexpr std::array<std::pair<std::string_view, TextOp>, 5> kOps = {{
        {"upper", TextOp::Upper},
        {"lower", TextOp::Lower},
        {"trim", TextOp::TrimTrailing},
        {"tabs", TextOp::TabsToSpaces},
        {"untabs", TextOp::SpacesToTabs},
    }};
    for (const auto& [word, op] : kOps) {
        if (*name == word) return run_document_transform(options->positionals[0], op, output_path(*options), out);
    }
    return command_error(fmt::format("unknown --op {} (upper, lower, trim, tabs, untabs)", *name));
}

}  // namespace quorvel
