/*
 * Connects the App's dialog requests to the platform's chooser, either waiting for the answer or
 * leaving a worker thread to read it. In the second case the worker and the handle given to the
 * App share one state block, which lives until both have let go of it. Its mutex decides whether
 * the answer is delivered or the dialog is closed first.
 */
#include "app/shell/file_dialog.h"

#include <signal.h>

#include <mutex>
#include <utility>

#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/file_chooser.h"

namespace quorvel {

namespace {

platform::ChooserKind chooser_kind(FileDialogRequest::Kind kind) {
    switch (kind) {
    case FileDialogRequest::Kind::OpenFiles: return platform::ChooserKind::Open;
    case FileDialogRequest::Kind::Folder: return platform::ChooserKind::Folder;
    case FileDialogRequest::Kind::Save: return platform::ChooserKind::Save;
    }
    return platform::ChooserKind::Open;
}

platform::ChooserRequest chooser_request(const FileDialogRequest& request) {
    platform::ChooserRequest out{chooser_kind(request.kind), request.title, request.proposed_name, request.folder, {}};
    for (const FileDialogFilter& filter : request.filters) out.filters.push_back({filter.name, filter.patterns});
    return out;
}

}  // namespace

struct RunningFileDialog::Shared {
    std::mutex mutex;
    // Stays below zero until a process is known; kill with -1 would signal every process it may,
    // hence the test for a positive pid.
    pid_t pid = -1;
    bool ended = false;      // the dialog's process has been waited for
    bool abandoned = false;  // the App no longer waits: the dialog was closed
    std::optional<FileDialogAnswer> answer;
};

RunningFileDialog::~RunningFileDialog() {
    const std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
    // Not reaped yet while the lock is held: the pid is still the dialog's.
    if (!shared_->ended && shared_->pid > 0) ::kill(shared_->pid, SIGKILL);
}

std::optional<FileDialogAnswer> RunningFileDialog::take() {
    const std::lock_guard lock(shared_->mutex);
    // Moves the answer out and clears the slot under one lock, so a second call finds nothing.
    return std::exchange(shared_->answer, std::nullopt);
}

FileDialogStarter desktop_file_dialogs(platform::FileChooser chooser, std::function<void()> wake) {
    return [chooser = std::move(chooser), wake = std::move(wake)](const FileDialogRequest& request) -> FileDialogStart {
        auto started = chooser.start(chooser_request(request));
        if (auto* answer = std::get_if<platform::ChooserAnswer>(&started)) {
            return FileDialogAnswer{std::move(answer->paths), std::move(answer->error)};
        }
        auto shared = std::make_shared<RunningFileDialog::Shared>();
        auto child = std::make_shared<platform::FileChooser::Started>(std::move(std::get<platform::FileChooser::Started>(started)));
        // Set before the worker starts, so this write needs no lock.
        shared->pid = child->child.pid();
        spawn_worker(thread_names::shell, [shared, child, wake] {
            platform::OwnedFd out = child->child.take_stdout();
            // Blocks until the dialog's output ends, and does so without the lock, so take() can
            // be polled every frame meanwhile.
            const std::string chosen = platform::read_all(out.fd);
            {
                const std::lock_guard lock(shared->mutex);
                // Finishing the process and marking it ended happen under one lock, so the
                // destructor cannot signal a pid that has been given up in between.
                platform::ChooserAnswer answer = platform::FileChooser::finish_read(*child, chosen);
                shared->ended = true;
                if (shared->abandoned) return;
                shared->answer = FileDialogAnswer{std::move(answer.paths), std::move(answer.error)};
            }
            // Called after the lock is released, so a wake that leads straight to take() does not
            // wait on this thread.
            if (wake) wake();
        });
        return std::make_unique<RunningFileDialog>(std::move(shared));
    };
}

FileChooser desktop_file_chooser(platform::FileChooser chooser) {
    return [chooser = std::move(chooser)](const FileDialogRequest& request) {
        platform::ChooserAnswer answer = chooser.ask(chooser_request(request));
        return FileDialogAnswer{std::move(answer.paths), std::move(answer.error)};
    };
}

}  // namespace quorvel
