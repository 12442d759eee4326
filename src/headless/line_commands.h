// What the line commands (filter, count, levels, grep, head, tail, slice) share: the query of a
// pattern and its flags, context and time-range options, and the writer of kept lines in their
// three forms (console text, the input's own bytes into -o OUT, JSON records).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filter.h"
#include "headless/cli.h"
#include "input_document.h"
#include "log/timestamp.h"
#include "search/query.h"

namespace quorvel {

// Option words of filter, count and grep (and of levels): the handlers' own lists, which the
// dispatcher's several-files pre-pass reads too.
inline constexpr std::array<std::string_view, 12> kFilterFlags = {
    "-v", "--invert", "-i", "--ignore-case", "-w", "--word", "-E", "--regex", "--any", "--entries", "-n", "--line-numbers"};
inline constexpr std::array<std::string_view, 13> kFilterValues = {"-o", "--output", "-e", "--pattern", "--not",
                                                                   "-A", "--after", "-B", "--before", "-C",
                                                                   "--context", "--from", "--to"};
inline constexpr std::array<std::string_view, 3> kLevelsFlags = {"--entries", "-n", "--line-numbers"};
inline constexpr std::array<std::string_view, 10> kLevelsValues = {"-o", "--output", "-A", "--after", "-B",
                                                                   "--before", "-C", "--context", "--from", "--to"};

SearchQuery cli_search_query(const CliOptions& options, const std::string& pattern);

// The last value of any of the names as a line count 0..999, none when absent.
std::expected<std::optional<std::uint32_t>, std::string> cli_line_count_option(const CliOptions& options,
                                                                              std::initializer_list<std::string_view> names);
// Lines before and after, invert and whole entries (the range is left to cli_time_range).
std::expected<FilterSpec, std::string> cli_line_options(const CliOptions& options, bool invert);
// The byte range of --from/--to, none without them.
std::expected<std::optional<FilterRange>, std::string> cli_time_range(const CliOptions& options, const PieceTree& text);

// A time typed on the command line (hours, minutes and seconds, a date optional).
std::expected<Timestamp, std::string> parse_cli_time(std::string_view text);

// The engine's test of a log entry's head line, for whole entries.
LineTimestampTest cli_timestamp_test();

struct KeptLinesRequest {
    const CommandDocument* document = nullptr;
    std::string input_path;  // as typed, for JSON records
    const Matcher* matcher = nullptr;
    FilterSpec filter;
    std::vector<LineCondition> conditions;
    bool line_numbers = false;
    std::optional<std::filesystem::path> output;
};

// Writes the kept lines and answers how many were kept.
std::expected<std::uint64_t, std::string> write_filtered_lines(const KeptLinesRequest& request, CliStream& out);

// The message of a filter run that did not finish.
std::string filter_failure_text(SearchStatus status, const std::string& engine_error);

}  // namespace quorvel
