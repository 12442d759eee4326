// The handlers of command mode, one per command (or per group of words that share one). Each
// takes the arguments after the command word and the standard-output stream and gives back an
// exit code or the message the dispatcher reports.
#pragma once

#include <string>
#include <vector>

#include "headless/cli.h"

namespace quorvel {

using Args = std::vector<std::string>;

struct WalkFailure;
// The text a log walk that did not finish reports.
std::string walk_failure_text(const WalkFailure& failure);

enum class FilterMode { Filter, Count };
CommandResult filter_command(const Args& args, CliStream& out, FilterMode mode);
CommandResult levels_command(const Args& args, CliStream& out);

enum class LineEnd { Head, Tail };
CommandResult head_tail_command(const Args& args, CliStream& out, LineEnd end);
CommandResult slice_command(const Args& args, CliStream& out);

CommandResult stats_command(const Args& args, CliStream& out);
CommandResult stats_fields_command(const std::vector<std::string>& files, CliStream& out);

CommandResult diff_command(const Args& args, CliStream& out);
CommandResult only_in_command(const Args& args, CliStream& out);
CommandResult sort_command(const Args& args, CliStream& out, bool uniq);
CommandResult replace_command(const Args& args, CliStream& out);
// For tests only: called by `replace --in-place` once the new content is complete in its
// temporary file and before the file is checked and replaced, with the file's path.
using InPlaceWrittenHook = void (*)(const std::string& file);
void set_in_place_written_hook(InPlaceWrittenHook hook);
CommandResult format_command(const Args& args, CliStream& out);
CommandResult transform_command(const Args& args, CliStream& out);

CommandResult redact_command(const Args& args, CliStream& out);
CommandResult extract_command(const Args& args, CliStream& out);

CommandResult merge_command(const Args& args, CliStream& out);
CommandResult gaps_command(const Args& args, CliStream& out);
CommandResult patterns_command(const Args& args, CliStream& out);

CommandResult report_command(const Args& args, CliStream& out);
CommandResult values_command(const Args& args, CliStream& out);

CommandResult split_command(const Args& args, CliStream& out);

CommandResult saved_command(const Args& args, CliStream& out);
// filter, count and grep: --saved NAME (and any --settings FILE) replaced by the saved search's
// flags and "-e PATTERN" in front of the other arguments; unchanged without --saved.
std::expected<Args, std::string> expand_saved_search(const Args& arguments);

CommandResult sqldump_command(const Args& args, CliStream& out);

CommandResult jsonl_command(const Args& args, CliStream& out);
CommandResult jsondiff_command(const Args& args, CliStream& out);

CommandResult csv_command(const Args& args, CliStream& out);
CommandResult convert_command(const Args& args, CliStream& out);
CommandResult join_command(const Args& args, CliStream& out);
CommandResult pivot_command(const Args& args, CliStream& out);
CommandResult diff_table_command(const Args& args, CliStream& out);
CommandResult derive_command(const Args& args, CliStream& out);
CommandResult validate_command(const Args& args, CliStream& out);

}  // namespace quorvel
