/*
 * Runs grep over ssh as a child process and turns its output lines into byte spans of the remote
 * file. Both drivers, run_remote_command for one match and find_all_on_server for a whole list,
 * take the same path: grep_script builds the shell text, start_grep spawns it, parse_grep_line
 * reads the lines, finish_grep reaps the child, and run_failure decides whether the end was an
 * error. A run that started must go through finish_grep, also after kill_grep. The child is shared
 * with a watchdog thread, so it is touched under its mutex.
 */
#include "remote/server_search.h"

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "remote/decimal.h"
#include "remote/ssh.h"

namespace quorvel {
namespace {

// grep's status, written on the error output where the script's last command is head or tail.
constexpr std::string_view kStatusMarker = "quorvel-grep-status ";
// grep killed by SIGPIPE after head took its line: not a failure.
constexpr int kStoppedByPipe = 128 + 13;

// Puts a backslash before each character that is special in an extended expression, so "a.b"
// becomes "a\.b" and matches a literal dot.
std::string escape_for_extended(std::string_view pattern) {
    std::string out;
    for (const char c : pattern) {
        if (std::string_view("\\.[]{}()*+?^$|").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Splits grep's status marker off the error output: the status (when present) and the rest.
std::optional<int> take_grep_status(std::string& error_text) {
    // The last marker counts, as the script writes it after grep has ended. Its line is cut out
    // even when the digits don't parse, so it can't show up in a failure message.
    const auto at = error_text.rfind(kStatusMarker);
    if (at == std::string::npos) return std::nullopt;
    auto line_end = error_text.find('\n', at);
    if (line_end == std::string::npos) line_end = error_text.size();
    const std::string digits = error_text.substr(at + kStatusMarker.size(), line_end - at - kStatusMarker.size());
    error_text.erase(at, line_end - at + (line_end < error_text.size() ? 1 : 0));
    const auto value = parse_decimal_u64(digits);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// One running grep. `done` and `child` are shared pointers because the watchdog thread holds its
// own copies, which lets this struct be moved out of start_grep.
struct GrepRun {
    SharedChildPtr child;
    std::unique_ptr<BufferedPipeReader> output;
    std::optional<PipeTextCollector> errors;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<ScopedWorker> watchdog;
};

std::expected<GrepRun, std::string> start_grep(const RemoteAddress::Ssh& address, const std::string& script,
                                               const CancelFlag& cancel, const RemoteSettings& settings) {
    ProcessCommand cmd = ssh_script_command(address, script, settings);
    cmd.stdin_mode = platform::StreamMode::Null;
    cmd.stdout_mode = platform::StreamMode::Pipe;
    cmd.stderr_mode = platform::StreamMode::Pipe;
    auto spawned = spawn_ssh(cmd);
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    GrepRun run;
    // Both pipes are taken out before the next step moves the process into the shared child.
    run.output = std::make_unique<BufferedPipeReader>(spawned->take_stdout());
    run.errors = PipeTextCollector::start(spawned->take_stderr());
    run.child = share_child(std::move(*spawned));
    auto watchdog = try_spawn_scoped_worker("ssh-watchdog", [done = run.done, cancel, child = run.child] {
        child_watchdog(done, cancel, child);
    });
    // Without a watchdog thread the search still runs; finish_grep then skips the join.
    if (watchdog) run.watchdog = std::make_unique<ScopedWorker>(std::move(*watchdog));
    return run;
}

struct GrepEnd {
    std::optional<int> exit_code;
    std::optional<std::string> wait_error;
    std::string error_text;
};

// Ends a run in a fixed order: close the output, release the watchdog, reap the child, then
// collect the error text. Closing first means a grep that is still writing gets a broken pipe
// instead of blocking on a full one while we wait for it.
GrepEnd finish_grep(GrepRun& run) {
    run.output->close();
    run.done->store(true);
    if (run.watchdog) run.watchdog->join();
    GrepEnd end;
    {
        // The watchdog has been joined by now, so holding the mutex through a blocking wait does
        // not hold it up.
        std::lock_guard lock(run.child->mutex);
        auto code = run.child->child->wait();
        if (code) {
            end.exit_code = *code;
        } else {
            end.wait_error = std::strerror(code.error());
        }
    }
    end.error_text = run.errors->wait();
    return end;
}

void kill_grep(GrepRun& run) {
    std::lock_guard lock(run.child->mutex);
    (void)run.child->child->kill();
}

// The message of a failed run, or none: ssh's or grep's status of 2 or more counts, unless the
// run was stopped on purpose.
std::optional<std::string> run_failure(GrepEnd& end, bool stopped_on_purpose) {
    // A failed wait is reported even after a deliberate stop, because nothing is then known of how
    // the child ended.
    if (end.wait_error) return end.wait_error;
    const std::optional<int> grep_status = take_grep_status(end.error_text);
    if (stopped_on_purpose) return std::nullopt;
    const int code = end.exit_code.value_or(-1);
    // The unsigned comparison also catches a missing code: -1 becomes a huge number and counts as
    // a failure. 0 (match) and 1 (no match) pass.
    if (static_cast<unsigned>(code) >= 2) return ssh_failure_message(end.error_text, true, code);
    if (grep_status && *grep_status >= 2 && *grep_status != kStoppedByPipe) {
        return ssh_failure_message(end.error_text, true, *grep_status);
    }
    return std::nullopt;
}

}  // namespace

// The script's status is grep's own in All mode, since grep is the last command there. The path
// and the pattern go in quoted, so the shell does not interpret them.
std::string grep_script(std::string_view path, const SearchQuery& query, std::optional<GrepRange> range, GrepMode mode) {
    std::string options = "-a -b -o";
    if (!query.case_sensitive) options += " -i";
    if (query.whole_word) options += " -w";
    // -m 1 stops after one matching line, but -o can still print several matches from it; the head
    // added below keeps the first.
    if (mode == GrepMode::First) options += " -m 1";

    std::string prefix;
    std::string pattern;
    if (query.regex) {
        // Tried on the server at run time: if its grep accepts -P the pattern is read as a Perl
        // expression, else as an extended one.
        prefix = "m=-E; echo | grep -qP '' 2>/dev/null && m=-P; ";
        pattern = query.pattern;
    } else if (query.case_sensitive) {
        prefix = "m=-F; ";
        pattern = query.pattern;
    } else {
        prefix = "m=-E; ";
        pattern = escape_for_extended(query.pattern);
    }
    bool non_ascii = false;
    for (const char c : query.pattern) non_ascii |= static_cast<unsigned char>(c) >= 0x80;
    // The C locale folds the case of ASCII letters only, so ignoring case with other bytes in the
    // pattern needs a UTF-8 locale. Other queries compare plain bytes.
    const std::string_view locale = !query.case_sensitive && non_ascii ? "C.UTF-8" : "C";
    const std::string quoted = shell_quote(pattern);

    std::string grep;
    if (!range) {
        grep = fmt::format("grep {} $m -e {} -- \"$f\"", options, quoted);
    } else {
        // tail counts bytes from 1. The range [100, 150) becomes "tail -c +101" and "head -c 50",
        // and grep's offsets then start at 0 for byte 100. A reversed range gives a count of 0
        // instead of wrapping around.
        const std::uint64_t count = range->end > range->start ? range->end - range->start : 0;
        grep = fmt::format("tail -c +{} -- \"$f\" | head -c {} | grep {} $m -e {}", range->start + 1, count, options,
                           quoted);
    }
    std::string tail;
    if (mode != GrepMode::All) {
        // head/tail end the script, so grep's status travels on the error output.
        grep = "{ " + grep + "; echo \"" + std::string(kStatusMarker) + "$?\" >&2; }";
        tail = mode == GrepMode::First ? " | head -n 1" : " | tail -n 1";
    }
    // Exit status 3 for a missing file lies above grep's "no match" of 1, so run_failure reports
    // it.
    return fmt::format("LC_ALL={}; export LC_ALL; f={}; [ -f \"$f\" ] || {{ echo \"$f: No such file\" >&2; exit 3; }}; {}{}{}",
                       locale, shell_quote_path(path), prefix, grep, tail);
}

// With base 100, "12:foo" gives [112, 115). Only the first colon splits, so the text may hold
// colons itself. The line must come without its line feed, as its length sets the end.
std::optional<MatchSpan> parse_grep_line(std::string_view line, std::uint64_t base) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto offset = parse_decimal_u64(line.substr(0, colon));
    if (!offset) return std::nullopt;
    const std::uint64_t start = base + *offset;
    return MatchSpan{start, start + (line.size() - colon - 1)};
}

std::optional<MatchSpan> run_remote_command(RemoteSearchContext& context, std::uint64_t start, std::uint64_t end,
                                            GrepMode mode) {
    // An empty range returns none without starting ssh and leaves context.error as it was.
    if (start >= end) return std::nullopt;
    const std::string script = grep_script(context.address.path, context.query, GrepRange{start, end}, mode);
    auto run = start_grep(context.address, script, context.cancel, context.settings);
    if (!run) {
        context.error = std::move(run.error());
        return std::nullopt;
    }
    std::optional<MatchSpan> found;
    bool killed_after_match = false;
    std::string line;
    while (run->output->read_line(line)) {
        const auto span = parse_grep_line(line, start);
        if (!span) continue;
        // In Last mode the loop runs to the end of the output and the latest span wins; in First
        // mode the first one ends it.
        found = span;
        if (mode == GrepMode::First) {
            kill_grep(*run);
            killed_after_match = true;
            break;
        }
    }
    GrepEnd ended = finish_grep(*run);
    // Killing grep after its match, or a cancel, makes the exit status meaningless, so neither is
    // turned into an error.
    if (auto failure = run_failure(ended, killed_after_match || context.cancel.is_set())) context.error = std::move(failure);
    return found;
}

bool runs_on_server(const SearchQuery& query, const Encoding& encoding) {
    // grep takes a line feed inside -e as a separator between patterns, which would search for
    // each part by itself.
    if (query.pattern.empty() || query.multiline || query.pattern.find('\n') != std::string::npos) return false;
    if (encoding.utf16()) return false;
    if (encoding.kind == EncodingKind::Utf8) return true;
    for (const char c : query.pattern) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Streams matches into the shared job in batches, then marks it done on every path, also when ssh
// could not be started.
void find_all_on_server(FindAllServerTask task) {
    const auto started = std::chrono::steady_clock::now();
    // Offsets count from the start of the file, or from task.start when grep is fed a range.
    const std::uint64_t base = task.whole_file ? 0 : task.start;
    const std::optional<GrepRange> range =
        task.whole_file ? std::nullopt : std::optional<GrepRange>(GrepRange{task.start, task.end});
    const std::string script = grep_script(task.address.path, task.query, range, GrepMode::All);

    std::vector<MatchSpan> batch;
    std::size_t kept = 0;
    bool capped = false;
    std::optional<std::string> error;
    // The lock is released before the repaint is asked for, and `batch` is emptied for the next
    // round.
    auto hand_over = [&] {
        {
            std::lock_guard lock(task.job->mutex);
            auto& list = task.job->state.matches;
            list.insert(list.end(), batch.begin(), batch.end());
        }
        batch.clear();
        notify(task.repaint);
    };

    auto run = start_grep(task.address, script, task.cancel, task.settings);
    if (!run) {
        error = std::move(run.error());
    } else {
        auto last_time_hand_over = std::chrono::steady_clock::now();
        std::string line;
        while (run->output->read_line(line)) {
            const auto span = parse_grep_line(line, base);
            if (!span) continue;
            // Checked before storing: with a cap of 3, the fourth match stops grep and sets
            // `capped`, while exactly three leave it unset.
            if (kept >= task.cap) {
                kill_grep(*run);
                capped = true;
                break;
            }
            batch.push_back(*span);
            ++kept;
            task.progress.store(span->end - base);
            const auto now = std::chrono::steady_clock::now();
            if (batch.size() >= 4096) {
                hand_over();
            } else if (now - last_time_hand_over >= std::chrono::milliseconds(50)) {
                // The clock is read only when a match arrives, so matches left waiting after the
                // last one are added by the closing block.
                hand_over();
                last_time_hand_over = now;
            }
        }
        GrepEnd ended = finish_grep(*run);
        error = run_failure(ended, capped || task.cancel.is_set());
    }
    {
        // The remaining matches and `done` are set under one lock, so a reader holding the mutex
        // can't see a finished job with matches still to come.
        std::lock_guard lock(task.job->mutex);
        auto& state = task.job->state;
        state.matches.insert(state.matches.end(), batch.begin(), batch.end());
        state.capped = capped;
        state.done = true;
        state.outcome = task.cancel.is_set() ? FindAllOutcome::Cancelled : FindAllOutcome::Finished;
        state.error = std::move(error);
        state.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    }
    notify(task.repaint);
}

}  // namespace quorvel
