/*
 * Runs listing commands to their end and reads a log once into a temporary copy. list_log_sources
 * picks the commands of a kind and sends each through run_with_timeout, where two reader threads
 * fill a shared Streams while the caller polls the child; parsed rows or an error end up in one
 * LogListing. read_log_once instead lets read_child_output write straight into the file, with a
 * second worker watching for a cancel. Both block until the command is over, so they belong on a
 * worker thread.
 */
#include "app/logs/live/sources_run.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "decompress/unpacked.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "log/command_output.h"
#include "remote/ssh.h"
#include "utf8.h"

namespace quorvel {

namespace {

// Valid text is copied as it is; otherwise each character is decoded and appended again.
// utf8::next moves i forward itself, which is why the loop has no step. The reserve is only a
// first guess, since a replacement may be longer than the bytes it stands for.
std::string valid_text(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The two outputs of a listing command, read by threads that may outlive the wait for them: a
// grandchild that keeps a pipe open must not hold the listing up once the command has ended.
struct Streams {
    // Guards every field below. In both arrays index 0 is the standard output and 1 the error
    // output.
    std::mutex mutex;
    std::condition_variable changed;
    std::string text[2];
    bool ended[2] = {false, false};
    bool over_cap = false;
};

// Owns its pipe and a share of the streams, so it can go on after run_with_timeout has returned.
void read_stream(std::shared_ptr<Streams> streams, platform::OwnedFd pipe, int which) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(pipe.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the output; a read error ends the loop the same way, keeping what has
        // arrived.
        if (n <= 0) break;
        std::lock_guard lock(streams->mutex);
        // Checked before appending, so the text never grows past the cap: a chunk that lands
        // exactly on 64 MiB is kept, one byte more sets over_cap and drops the chunk.
        if (streams->text[which].size() + std::size_t(n) > kListingOutputCap) {
            streams->over_cap = true;
            break;
        }
        streams->text[which].append(buffer, std::size_t(n));
    }
    pipe.reset();
    // Leaving the loop by its break has released the lock taken there, so locking again cannot
    // deadlock.
    std::lock_guard lock(streams->mutex);
    streams->ended[which] = true;
    streams->changed.notify_all();
}

// Trimming comes first, or a final newline would give an empty last line: "warning: x\nfatal: y\n"
// gives "fatal: y". Blank input gives an empty string, which command_failure_message takes as no
// message.
std::string last_line(std::string_view text) {
    text = utf8::trim_white_space(text);
    if (const auto nl = text.rfind('\n'); nl != std::string_view::npos) text = text.substr(nl + 1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::string command_failure_message(std::string_view error_output, std::optional<int> code, std::string_view name,
                                    bool at_server) {
    if (at_server) return ssh_failure_message_translated(error_output, code.has_value(), code.value_or(-1));
    const std::string line = last_line(error_output);
    if (!line.empty()) return line;
    return fmt::format("{} exited with code {}", name, code.value_or(-1));
}

std::expected<std::string, std::string> run_with_timeout(const platform::ProcessCommand& command, std::string_view name,
                                                         std::chrono::milliseconds timeout, bool at_server) {
    auto started = platform::ChildProcess::spawn(command);
    if (!started) {
        if (started.error() == ENOENT) return std::unexpected(fmt::format("{} was not found", name));
        return std::unexpected(std::string(std::strerror(started.error())));
    }
    platform::OwnedFd out = started->take_stdout();
    platform::OwnedFd err = started->take_stderr();
    if (!out.valid() || !err.valid()) return std::unexpected(std::string("no output"));
    auto streams = std::make_shared<Streams>();
    for (int which = 0; which < 2; ++which) {
        platform::OwnedFd& pipe = which == 0 ? out : err;
        // The shared_ptr lets the lambda be copied while the descriptor keeps a single owner;
        // read_stream then moves it out.
        if (!try_spawn_worker("", [streams, p = std::make_shared<platform::OwnedFd>(std::move(pipe)), which]() mutable {
                read_stream(streams, std::move(*p), which);
            })) {
            return std::unexpected(std::string("no output"));
        }
    }
    const auto start = std::chrono::steady_clock::now();
    std::optional<int> code;
    for (;;) {
        // Two levels: the outer one fails when the wait itself fails, the inner one is empty while
        // the command still runs.
        auto status = started->try_wait();
        if (!status) return std::unexpected(std::string(std::strerror(status.error())));
        if (*status) {
            code = **status;
            break;
        }
        // Copied out under the lock, so that the kill and the wait below run without holding up a
        // reader.
        bool over_cap = false;
        {
            std::lock_guard lock(streams->mutex);
            over_cap = streams->over_cap;
        }
        if (over_cap) {
            (void)started->kill();
            (void)started->wait();
            return std::unexpected(fmt::format("{} printed more than {} MiB", name, kListingOutputCap >> 20));
        }
        // Tested after try_wait, so a command that has ended counts as finished even when the time
        // is just over. The message shows whole seconds: 1500 ms reads as 1 s.
        if (std::chrono::steady_clock::now() - start > timeout) {
            (void)started->kill();
            (void)started->wait();
            return std::unexpected(fmt::format("{} did not answer in {} s", name,
                                               std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string texts[2];
    {
        // The command has ended; what a process it left behind still writes is not waited for.
        std::unique_lock lock(streams->mutex);
        // The predicate also covers readers that ended before this wait began. If two seconds
        // pass, the text gathered so far is used.
        streams->changed.wait_for(lock, std::chrono::seconds(2), [&] { return streams->ended[0] && streams->ended[1]; });
        // Checked again because a reader may have reached the cap after the last poll.
        if (streams->over_cap) return std::unexpected(fmt::format("{} printed more than {} MiB", name, kListingOutputCap >> 20));
        texts[0] = streams->text[0];
        texts[1] = streams->text[1];
    }
    if (*code != 0) return std::unexpected(command_failure_message(valid_text(texts[1]), code, name, at_server));
    return valid_text(texts[0]);
}

// A failing step sets the error and leaves its case, keeping what was gathered before it. The
// time-out applies to each command, not to the whole: Kubernetes may run four in a row, so the
// default of 30 s can add up to about two minutes.
LogListing list_log_sources(const LogListingRequest& request, std::chrono::milliseconds timeout) {
    LogListing listing;
    const bool at_server = request.place.has_value();
    const auto run = [&](ProgramLine line) {
        const std::string name = message_name(request.place, line);
        return run_with_timeout(log_place_command(request.place, line), name, timeout, at_server);
    };
    switch (request.kind) {
    case LogSourceKind::Docker: {
        auto out = run({std::string(tool_program(request.tool)), container_list_args()});
        if (!out) {
            listing.error = out.error();
            break;
        }
        for (const std::string_view line : output_lines(*out))
            if (auto row = parse_container_line(line)) listing.containers.push_back(std::move(*row));
        break;
    }
    case LogSourceKind::Kubernetes: {
        // kubectl would take a leading dash as an option, so such a name is refused before any
        // command runs.
        if (request.context && (request.context->starts_with('-') || request.context->empty())) {
            listing.error = translate_format("This log has a name that cannot be passed safely: {name}",
                                             {{"name", *request.context}});
            break;
        }
        auto contexts = run({"kubectl", kubectl_contexts_args()});
        if (!contexts) {
            listing.error = contexts.error();
            break;
        }
        listing.contexts = parse_context_names(*contexts);
        if (listing.contexts.empty()) {
            listing.error = std::string(translate("The kubeconfig has no contexts: connect kubectl to a cluster first."));
            break;
        }
        // A failure here is no error: the listing goes on without a current context.
        if (auto current = run({"kubectl", kubectl_current_context_args()})) {
            const std::string_view trimmed = utf8::trim_white_space(*current);
            if (!trimmed.empty()) listing.current_context = std::string(trimmed);
        }
        auto pods = run({"kubectl", kubectl_pods_args(request.context, true)});
        // Lower-cased so that "Forbidden" matches too. Only a refusal leads to the narrower second
        // try; other errors end the listing.
        if (!pods) {
            std::string lowered = pods.error();
            for (char& c : lowered)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (lowered.find("forbidden") == std::string::npos) {
                listing.error = pods.error();
                break;
            }
            listing.namespace_only = true;
            pods = run({"kubectl", kubectl_pods_args(request.context, false)});
            if (!pods) {
                listing.error = pods.error();
                break;
            }
        }
        auto parsed = parse_pod_list(*pods);
        if (!parsed) {
            listing.error = parsed.error();
        } else {
            listing.pods = std::move(*parsed);
        }
        break;
    }
    case LogSourceKind::Journal: {
        auto out = run({"systemctl", systemctl_list_args()});
        if (!out) {
            listing.error = out.error();
            break;
        }
        for (const std::string_view line : output_lines(*out))
            if (auto row = parse_service_line(line)) listing.services.push_back(std::move(*row));
        break;
    }
    }
    listing.running = false;
    return listing;
}

TaskOutcome read_log_once(const platform::ProcessCommand& command, const std::string& title, TempFile& copy,
                          std::string_view name, bool at_server, const TaskEntry& task) {
    // Closes the copy before removing it. Once read_child_output has taken the descriptor, there
    // is nothing left to close.
    const auto failed = [&](const std::string& detail) {
        copy.file.reset();
        remove_temp_copy(copy.path);
        return TaskOutcome{TaskOutcome::Failed{translate_format("Could not read {name}", {{"name", title}}) + ": " + detail}};
    };
    auto started = platform::ChildProcess::spawn(command);
    if (!started) return failed(spawn_error_message(started.error(), std::string(name)));
    platform::OwnedFd out = started->take_stdout();
    platform::OwnedFd err = started->take_stderr();
    if (!out.valid() || !err.valid()) return failed("no output");
    SharedChildPtr child = share_child(std::move(*started));
    auto done = std::make_shared<std::atomic<bool>>(false);
    spawn_worker(thread_names::log_read_cancel, [done, cancel = task.cancel, child] { child_watchdog(done, cancel, child); });
    const ProgressPair progress{task.done, task.total};
    // Each exchange leaves -1 behind, handing the descriptor over so that its old owner does not
    // close it a second time.
    auto read = read_child_output(std::exchange(out.fd, -1), std::exchange(err.fd, -1), std::exchange(copy.file.fd, -1),
                                  &progress, [child] { kill_shared_child(child); });
    done->store(true);
    std::optional<int> code;
    {
        // The child is shared with the cancelling worker, so it is touched only under its mutex.
        std::lock_guard lock(child->mutex);
        if (child->child) {
            if (auto waited = child->child->wait()) code = *waited;
        }
    }
    // Tested before the read error and the exit code, since a killed command would otherwise be
    // reported as failed. A cancel that comes after a complete read still discards the copy.
    if (task.cancel.is_set()) {
        remove_temp_copy(copy.path);
        return TaskOutcome{TaskOutcome::Cancelled{}};
    }
    if (!read) return failed(read.error().message);
    if (code && *code == 0) return TaskOutcome{TaskOutcome::OpenDownloaded{copy.path, title, read->bytes}};
    return failed(command_failure_message(read->stderr_tail, code, name, at_server));
}

}  // namespace quorvel
