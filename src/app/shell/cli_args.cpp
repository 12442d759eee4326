/*
 * Scans the arguments once, left to right, with a single cursor that options move forward when
 * they take a value. The test and demo options are matched first, anything else goes to the
 * ordinary options, and what matches none of those ends as a file target. Order on the command
 * line therefore matters: a line number applies to the file before it, and a report path to the
 * run chosen before it. Ordinary mistakes are gathered while the scan goes on; a few test options
 * end it at once. Existence is asked through a passed-in function, so the parsing itself never
 * touches the disk.
 */
#include "app/shell/cli_args.h"

#include "headless.h"

#include <sys/stat.h>

#include <algorithm>
#include <fmt/format.h>

#include "utf8.h"

namespace quorvel {

namespace {

constexpr std::string_view kUsage =
    "Quorvel \xE2\x80\x94 fast text editor for huge files\n"
    "\n"
    "Usage: quorvel [OPTIONS] [FILE[:LINE] ...]\n"
    "\n"
    "  FILE:LINE        open FILE at line LINE (FILE:LINE:COLUMN, as compilers and grep -n\n"
    "                   print it, works too)\n"
    "  FOLDER           show FOLDER's files in the side bar\n"
    "  user@host:/path  a file on a server, read over ssh with your keys, only what is\n"
    "                   shown (searches run on the server); with -f: its last megabyte,\n"
    "                   then what is added; also ssh://user@host:port/path\n"
    "  https://URL      a file on the web (or s3://bucket/key, public), read in parts as\n"
    "                   they are shown (downloaded whole when the server cannot send parts)\n"
    "  -                read standard input, following it as it grows\n"
    "                   (e.g.  journalctl -f | quorvel -)\n"
    "  -n, --line N     go to line N in the last file\n"
    "  --find TEXT      search for TEXT (from the start, or from --line)\n"
    "  --regex RE       search for a regular expression\n"
    "  -f, --follow     follow the files as they grow and are rotated, like tail -F\n"
    "  --new-window     open a window of its own (files otherwise open in the\n"
    "                   Quorvel already running)\n"
    "  -h, --help       show this help\n"
    "\n"
    "Script commands, without a window (quorvel-cli runs the same):\n"
    "  --filter, --levels, --count, --split, --stats, --merge, --convert, --report\n"
    "                   see  quorvel-cli --help\n";

// One or more ASCII digits whose value fits in 64 bits.
std::optional<std::uint64_t> parse_u64_digits(std::string_view text) {
    // Without this an empty text would read as 0, and "a.c::5" would find a line number between
    // its two colons.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // The limit is checked before multiplying, since the product itself could wrap around.
        // After 1844674407370955161 a final 5 still passes and gives exactly UINT64_MAX, while a
        // final 6 lowers the quotient to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// More lenient than the digits after a colon: " +12 " gives 12. One plus sign is dropped after
// trimming, so "++12", "+ 12" and "-3" all fail. Zero is accepted here.
std::optional<std::uint64_t> parse_line_value(std::string_view raw) {
    std::string_view v = utf8::trim_white_space(raw);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    return parse_u64_digits(v);
}

// Changes the letters A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::optional<DemoTarget> parse_demo_target(std::string_view value) {
    const std::string v = ascii_lower(value);
    if (v == "devops") return DemoTarget::Devops;
    if (v == "data") return DemoTarget::Data;
    if (v == "dba") return DemoTarget::Dba;
    if (v == "soc") return DemoTarget::Soc;
    return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

}  // namespace

const std::vector<std::string_view>& command_words() {
    // Built on the first call and shared by all later ones. It holds views, not copies of the
    // text, so the words in the table have to outlive every use of this list.
    static const std::vector<std::string_view> words(command_mode_words().begin(), command_mode_words().end());
    return words;
}

bool starts_command_mode(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    if (!std::all_of(args.begin(), args.end(), [](const std::string& a) { return is_valid_utf8(a); }))
        return false;
    // Dashes are stripped from a view, leaving the argument as it was: "count", "-count" and
    // "--count" compare alike. Words after the first are not looked up, so a command word further
    // along does not switch modes.
    std::string_view first = args.front();
    while (!first.empty() && first.front() == '-') first.remove_prefix(1);
    const auto& words = command_words();
    return std::find(words.begin(), words.end(), first) != words.end();
}

std::string_view usage_text() { return kUsage; }

std::optional<BenchScenario> parse_bench_scenario(std::string_view value) {
    BenchScenario s;
    const auto colon = value.find(':');
    // The first colon must sit right after "search", so later colons belong to the text:
    // "search:a:b" looks for "a:b". "search:" gives an empty text, and "search" without a colon
    // falls through to no scenario.
    if (colon == 6 && value.substr(0, 6) == "search") {
        s.kind = BenchScenario::Kind::Search;
        s.text = std::string(value.substr(7));
        return s;
    }
    if (value == "edit") {
        s.kind = BenchScenario::Kind::Edit;
    } else if (value == "view" || value == "hex" || value == "wrap") {
        // Three words share one kind: "view" leaves both flags false, "hex" and "wrap" set one
        // each.
        s.kind = BenchScenario::Kind::View;
        s.hex = value == "hex";
        s.wrap = value == "wrap";
    } else if (value == "close-search" || value == "close-replace") {
        s.kind = BenchScenario::Kind::Close;
        s.replace = value == "close-replace";
    } else {
        return std::nullopt;
    }
    return s;
}

// Tries the longest reading first, so an existing file really named "notes:12" opens as itself. A
// suffix counts as a line only when the part before it exists; otherwise the argument stays whole,
// which also keeps "user@host:/path" intact because "/path" is not a number.
FileTarget parse_file_target(const std::string& argument, const PathExists& path_exists) {
    const FileTarget whole{argument, std::nullopt};
    if (path_exists(argument)) return whole;
    const auto last = argument.rfind(':');
    if (last == std::string::npos || last + 1 == argument.size()) return whole;
    const auto line = parse_u64_digits(std::string_view(argument).substr(last + 1));
    if (!line) return whole;
    const std::string before = argument.substr(0, last);
    if (!before.empty() && path_exists(before)) return {before, line};
    const auto earlier = before.rfind(':');
    if (earlier == std::string::npos) return whole;
    const auto middle = parse_u64_digits(std::string_view(before).substr(earlier + 1));
    const std::string prefix = before.substr(0, earlier);
    if (middle && !prefix.empty() && path_exists(prefix)) return {prefix, middle};
    return whole;
}

std::optional<std::string> parse_options(const std::string& argument, ParsedArgs& args,
                                         const NextArgument& next_argument,
                                         const PathExists& path_exists) {
    if (argument == "-") {
        args.read_stdin = true;
    } else if (argument == "-h" || argument == "/?" || argument == "--help") {
        args.show_help = true;
    } else if (argument == "-f" || argument == "--follow") {
        args.follow = true;
    } else if (argument == "-n" || argument == "--line" || argument == "--goto") {
        // The value is taken before the check for a file, so in "-n 5 a.txt" the 5 is used up with
        // the error and does not become a file name of its own.
        const auto value = next_argument();
        if (!value) return fmt::format("{} needs a line number", argument);
        const auto line = parse_line_value(*value);
        if (!line) return fmt::format("{}: \xE2\x80\x9C{}\xE2\x80\x9D is not a line number", argument, *value);
        if (args.files.empty()) return fmt::format("{} goes after the file it applies to", argument);
        args.files.back().line = *line;
    } else if (argument == "--find" || argument == "--regex") {
        const auto value = next_argument();
        if (!value) return fmt::format("{} needs a pattern", argument);
        // Both options fill the same slot, so the last one given wins. The pattern may look like
        // an option: "--find --follow" searches for "--follow".
        args.find = OpenSearch{*value, argument == "--regex"};
    } else if (argument == "--new-window") {
        args.new_window = true;
    } else if (argument.starts_with("--")) {
        // This test must follow the known long options, or it would refuse them too. A word with a
        // single dash that matched nothing above goes on to be a file target.
        return fmt::format("Unknown option {}. Run quorvel --help.", argument);
    } else {
        args.files.push_back(parse_file_target(argument, path_exists));
    }
    return std::nullopt;
}

WindowCommandLine read_window_command_line(const std::vector<std::string>& arguments,
                                           const PathExists& path_exists) {
    WindowCommandLine out;
    TestRunOptions& t = out.test;
    std::size_t i = 0;
    // The following argument, whatever it is (consumed).
    auto take_any = [&]() -> std::optional<std::string> {
        if (i + 1 >= arguments.size()) return std::nullopt;
        return arguments[++i];
    };
    // The following argument when it is valid UTF-8 (consumed only then).
    NextArgument take_unicode = [&]() -> std::optional<std::string> {
        if (i + 1 >= arguments.size() || !is_valid_utf8(arguments[i + 1])) return std::nullopt;
        return arguments[++i];
    };
    // The two helpers above advance this same index, so a consumed value is skipped by the loop's
    // own step and is not read again as an argument.
    for (; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // File names may hold bytes that are not UTF-8, so such an argument is kept byte for byte
        // as a file, with no search for a line suffix.
        if (!is_valid_utf8(arg)) {
            out.args.files.push_back({arg, std::nullopt});
            continue;
        }
        if (arg == "--demo") {
            t.demo_dir = take_any().value_or("target/demo");
        } else if (arg == "--screenshots") {
            t.screenshots_dir = take_any().value_or("docs/img");
        } else if (arg == "--screenshot") {
            t.screenshot = take_any();
        } else if (arg == "--self-test") {
            t.self_test_report = "self-test-report.txt";
        } else if (arg == "--report") {
            // Taken even when neither run below applies, so the path does not turn into a file to
            // open. The option belongs after the one it modifies: "--self-test --report out.txt"
            // writes to out.txt, while in the reverse order --self-test sets its default name.
            // With both runs chosen, the self-test gets the path.
            const auto value = take_any();
            if (t.self_test_report) {
                t.self_test_report = value;
            } else if (t.bench_file && value) {
                t.bench_report = *value;
            }
        } else if (arg == "--bench-ui") {
            const auto value = take_any();
            if (!value) {
                out.stop_message = "--bench-ui needs a file\n";
                return out;
            }
            t.bench_file = *value;
            t.bench_report = "bench-ui-report.txt";
        } else if (arg == "--demo-for") {
            const auto value = take_any();
            const auto target = value ? parse_demo_target(*value) : std::nullopt;
            if (!target) {
                out.stop_message = "--demo-for takes devops, data, dba or soc\n";
                return out;
            }
            t.demo_for = target;
        } else if (arg == "--scenario") {
            const auto value = take_any();
            if (value) {
                // An unknown scenario is passed over without an error, and one read earlier stays
                // in force.
                if (auto s = parse_bench_scenario(*value)) t.scenario = std::move(s);
            }
        } else if (auto error = parse_options(arg, out.args, take_unicode, path_exists)) {
            // An error does not end the scan, so several can be reported together and the files
            // after a bad option are still collected.
            out.args.errors.push_back(std::move(*error));
        }
    }
    return out;
}

bool path_exists_on_disk(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as not existing, as does
    // a path whose folders may not be searched.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace quorvel
