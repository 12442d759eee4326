// The windowed program's command line: the command words that hand over to command mode, the
// test and demo options, the ordinary options and file targets (FILE, FILE:LINE,
// FILE:LINE:COLUMN), and the usage text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_request.h"

namespace quorvel {

// The 35 command words, in table order.
const std::vector<std::string_view>& command_words();
// True when the first argument, with all leading '-' removed, is a command word (and every
// argument is valid UTF-8).
bool starts_command_mode(const std::vector<std::string>& args);

// The usage text shown for help and after errors (ends with a line break).
std::string_view usage_text();

enum class DemoTarget { Devops = 0, Data = 1, Dba = 2, Soc = 3 };

struct BenchScenario {
    enum class Kind { Search, Edit, View, Close } kind = Kind::Edit;
    std::string text;    // Search
    bool hex = false;    // View
    bool wrap = false;   // View
    bool replace = false;// Close
    bool operator==(const BenchScenario&) const = default;
};
// "search:TEXT", "edit", "view", "hex", "wrap", "close-search", "close-replace"; else none.
std::optional<BenchScenario> parse_bench_scenario(std::string_view value);

struct TestRunOptions {
    std::optional<std::string> bench_file;
    std::string bench_report = "bench-ui-report.txt";
    std::optional<std::string> self_test_report;
    std::optional<std::string> screenshots_dir;
    std::optional<std::string> demo_dir;
    std::optional<DemoTarget> demo_for;
    std::optional<BenchScenario> scenario;
    std::optional<std::string> screenshot;
    std::optional<std::string> demo_file;

    // No benchmark, no self-test, no screenshots folder and no demo folder.
    bool is_normal_run() const {
        return !bench_file && !self_test_report && !screenshots_dir && !demo_dir;
    }
};

struct ParsedArgs {
    std::vector<FileTarget> files;
    std::optional<OpenSearch> find;
    bool follow = false;
    bool read_stdin = false;
    bool show_help = false;
    bool new_window = false;
    std::vector<std::string> errors;
};

using NextArgument = std::function<std::optional<std::string>()>;  // none at the end or non-UTF-8
using PathExists = std::function<bool(const std::string&)>;

// Reads one ordinary argument into `args`, taking its value through `next_argument`; returns
// the error message for an unusable argument.
std::optional<std::string> parse_options(const std::string& argument, ParsedArgs& args,
                                         const NextArgument& next_argument,
                                         const PathExists& path_exists);

// One argument as a file target (the existence test decides whether :LINE is a line).
FileTarget parse_file_target(const std::string& argument, const PathExists& path_exists);

// The whole windowed command line (the arguments after the program name).
struct WindowCommandLine {
    ParsedArgs args;
    TestRunOptions test;
    // Set when an option stops the program at once: the text for standard error only
    // (with its line break) and exit code 2.
    std::optional<std::string> stop_message;
};
WindowCommandLine read_window_command_line(const std::vector<std::string>& arguments,
                                           const PathExists& path_exists);

// Whether the path names an existing file or folder (its metadata can be read).
bool path_exists_on_disk(const std::string& path);

}  // namespace quorvel
