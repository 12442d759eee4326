/*
 * Runs a command, usually ssh, and lets a worker job copy its standard output into a temporary
 * file that a read-only tab displays. The job and the list entry share the child process, and a
 * channel carries one report back when the job ends. The poll pass takes that report without
 * waiting, so the process work stays off the frame. The two open functions differ in the command
 * they build and in the name of the copy; both end in start.
 */
#include "app/logs/live/remote_follow.h"

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "remote/remote_open.h"
#include "settings.h"

namespace quorvel {

FollowEntry::FollowEntry(MessageReceiver<FollowReport> r, std::string l, SharedChildPtr c, std::uint64_t id, FollowKind k)
    : report(std::move(r)), label(std::move(l)), child(std::move(c)), document_id(id), kind(k) {}

FollowEntry::~FollowEntry() {
    // An entry without a child has nothing to stop.
    if (!child) return;
    std::optional<ChildProcess> process;
    {
        // The process is taken out under the lock, so the job that shares this child finds it
        // either present or gone. Killing and waiting come after the lock is released, so it is
        // not held while the wait blocks; the wait reaps the killed process.
        std::lock_guard lock(child->mutex);
        process = std::exchange(child->child, std::nullopt);
    }
    if (!process) return;
    (void)process->kill();
    (void)process->wait();
}

std::optional<std::string> FollowList::start(App& app, const ProcessCommand& command, const std::string& label,
                                             TempFile copy, FollowKind kind) {
    auto started = spawn_ssh(command);
    if (!started) return started.error();
    platform::OwnedFd out = started->take_stdout();
    platform::OwnedFd err = started->take_stderr();
    if (!out.valid() || !err.valid()) return std::string("no output");
    SharedChildPtr child = share_child(std::move(*started));
    auto [sender, receiver] = make_channel<FollowReport>();
    // The job's lambda is not mutable, so its captures are const. Through shared pointers it can
    // still move the pipes out and reset the file.
    auto file = std::make_shared<platform::OwnedFd>(std::move(copy.file));
    auto out_pipe = std::make_shared<platform::OwnedFd>(std::move(out));
    auto err_pipe = std::make_shared<platform::OwnedFd>(std::move(err));
    spawn_worker(thread_names::remote_follow, [sender, repaint = app.repaint, child, file, out_pipe, err_pipe] {
        // The error output is drained beside the copy, so a `tail -F` that reports every
        // rotation never stalls on a full pipe.
        PipeTextCollector errors = PipeTextCollector::start(std::move(*err_pipe));
        // The raw descriptor stays valid because the captured file is closed last, after the copy
        // has ended.
        const int fd = file->fd;
        const ByteWriter write = [fd](std::string_view bytes) { return write_all_fd(fd, bytes); };
        const auto copied = copy_pipe_to_file(std::move(*out_pipe), write, std::nullopt, std::nullopt);
        // A copy that can take no more (a full disk): `tail -F` would go on running, and its error
        // stream with it, while the tab waits for lines that never come.
        if (!copied) kill_shared_child(child);
        const std::string error_output = errors.wait();
        const std::optional<int> code = wait_child_exit(child);
        FollowReport report;
        // The copy's own error comes first: after it the child was killed, so its exit code says
        // nothing more. Exit code 0, or none, leaves the report empty, which poll shows as a plain
        // end.
        if (!copied) {
            report = copied.error().message;
        } else if (code && *code != 0) {
            report = ssh_failure_message_translated(error_output, true, *code);
        }
        (void)sender.send(std::move(report));
        // The repaint follows the send, so the frame it wakes can find the report.
        notify(repaint);
        file->reset();
    });
    app.open_path(copy.path);
    Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    doc->name = label;
    doc->is_unpacked_copy = true;
    doc->set_read_only(true);
    doc->read_only_forced = true;
    doc->follow = true;
    entries_.emplace_back(std::move(receiver), label, child, doc->id(), kind);
    return std::nullopt;
}

void FollowList::poll(App& app) {
    // Closed tabs go first, so a follow that ended after its tab closed reports nothing.
    std::erase_if(entries_, [&](const FollowEntry& e) { return !app.find_tab(e.document_id); });
    std::vector<std::size_t> ended;
    std::vector<FollowReport> reports;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Two optionals are nested here: the outer one says that the job has ended, the inner one
        // holds its failure text, if any.
        if (auto report = entries_[i].report.try_recv()) {
            ended.push_back(i);
            reports.push_back(std::move(*report));
        }
    }
    // Last one first, so the status keeps the message of the earliest.
    for (std::size_t k = ended.size(); k-- > 0;) {
        // Label and kind are copied before the erase destroys the entry. Going backwards also
        // keeps the smaller indices valid: with 1 and 3 ended, 3 is erased first and 1 still names
        // the same entry.
        const std::string label = entries_[ended[k]].label;
        const FollowKind kind = entries_[ended[k]].kind;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(ended[k]));
        if (reports[k]) {
            show_error(app, translate_format("Could not follow {name}", {{"name", label}}) + ": " + *reports[k]);
        } else if (kind == FollowKind::Connection) {
            app.set_status(translate_format("Following {name} stopped: the connection ended.", {{"name", label}}));
        } else {
            app.set_status(translate_format(
                "Following {name} stopped: the command ended (a stopped container ends it, for one).", {{"name", label}}));
        }
    }
}

std::optional<std::string> open_command_as_remote(App& app, const ProcessCommand& command, const std::string& name) {
    auto copy = create_remote_temp_file(RemoteAddress{RemoteAddress::Web{"command:/" + name}});
    if (!copy) return copy.error();
    return app.windows.find<FollowList>().start(app, command, name, std::move(*copy), FollowKind::Connection);
}

std::optional<std::string> open_remote_follow(App& app, const RemoteAddress::Ssh& address, const std::string& label,
                                              std::uint32_t follow_mb) {
    auto copy = create_remote_temp_file(RemoteAddress{address});
    if (!copy) return copy.error();
    // Zero counts as one, giving 1048576 bytes. The product is 64-bit, since 4096 MiB already
    // exceeds 32 bits.
    const std::uint64_t bytes = std::uint64_t(std::max<std::uint32_t>(follow_mb, 1)) * 1'048'576;
    const ProcessCommand command =
        ssh_tail_command(address.target, address.port, address.path, bytes, true, engine_settings().remote);
    return app.windows.find<FollowList>().start(app, command, label, std::move(*copy), FollowKind::Connection);
}

}  // namespace quorvel
