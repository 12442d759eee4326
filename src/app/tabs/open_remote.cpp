// Remote addresses in tabs: a web file, a public S3 object or a file behind ssh, read in place
// through the remote engine on a "remote-open" thread and installed when it answers, or
// downloaded whole by a task into a temporary copy that opens read-only and goes with its tab.
#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/logs/live/remote_follow.h"
#include "app/tabs/remote_location.h"
#include "app/tabs/low_space.h"
#include "app/task_outcome.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "file/save.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "remote/remote_open.h"
#include "remote/temp_copy.h"
#include "settings.h"

namespace quorvel {

// What the "remote-open" job hands to the App: the opened source, with what it learned.
struct RemoteOpenedSource {
    OpenedRemote opened;
};

namespace {

enum class RemoteReadMode : std::uint8_t { InPlace, WholeFile, Follow };

// The reading mode a number names; numbers other than 0 and 2 read the whole file.
RemoteReadMode remote_read_mode(std::uint8_t mode) {
    if (mode == 0) return RemoteReadMode::InPlace;
    if (mode == 2) return RemoteReadMode::Follow;
    return RemoteReadMode::WholeFile;
}

// The body of a whole download: copies the file, then says what became of it. A stopped download
// is cancelled even when every byte had arrived, and its copy goes, as does the copy of one held
// back for the free-space question.
TaskOutcome run_remote_download(const RemoteAddress& address, const std::string& location, TempFile& copy,
                                const std::string& label,
                                const TaskEntry& task, const RemoteSettings& settings, const DownloadSpace& space) {
    const int fd = copy.file.fd;
    const ByteWriter out = [fd](std::string_view bytes) { return write_all_fd(fd, bytes); };
    auto result = download_within_space(address, out, task.done, task.total, task.cancel, settings, space);
    copy.file.reset();
    if (task.cancel.is_set()) {
        remove_temp_copy(copy.path);
        return TaskOutcome{TaskOutcome::Cancelled{}};
    }
    if (!result) {
        remove_temp_copy(copy.path);
        return TaskOutcome{TaskOutcome::Failed{translate_format("Could not read {name}", {{"name", label}}) + ": " +
                                               result.error()}};
    }
    if (const auto* held = std::get_if<DownloadNeedsSpace>(&*result)) {
        remove_temp_copy(copy.path);
        const RemoteAddress::Web* web = address.web();
        return TaskOutcome{TaskOutcome::DownloadHeld{web ? web->url : std::string(), label, held->size, held->free,
                                                     copy.path.parent_path().parent_path()}};
    }
    return TaskOutcome{TaskOutcome::OpenDownloaded{copy.path, label, std::get<std::uint64_t>(*result), location}};
}

// Starts the task that downloads the address whole into a temporary copy. Without a grant the
// space free on the copy's drive is measured first, for the download to hold back against.
std::optional<std::string> start_whole_download(App& app, const RemoteAddress& address, std::string location,
                                                const std::string& label, std::optional<std::uint64_t> granted) {
    auto copy = create_remote_temp_file(address);
    if (!copy) return copy.error();
    DownloadSpace space;
    space.granted = granted;
    if (!granted) space.free = free_disk_space(copy->path.parent_path());
    auto shared_copy = std::make_shared<TempFile>(std::move(*copy));
    start_task(app.tasks, translate_format("Reading {name}\xE2\x80\xA6", {{"name", label}}),
               [sender = app.message_sender, notify = app.repaint, address, location = std::move(location), shared_copy,
                label, remote = engine_settings().remote, space](TaskEntry task) {
                   auto outcome = std::make_shared<TaskOutcome>(
                       run_remote_download(address, location, *shared_copy, label, task, remote, space));
                   sender.send(msg::TaskFinished{std::move(outcome), task.id});
                   quorvel::notify(notify);
               });
    return std::nullopt;
}

}  // namespace

void start_granted_download(App& app, const DownloadSpaceRequest& request) {
    auto address = parse_remote_address(request.address, engine_settings().remote.s3_endpoint);
    if (!address) return;
    if (auto refused = start_whole_download(app, *address, request.address, request.name, request.free)) {
        show_error(app, *refused);
    }
}

std::optional<std::string> App::open_remote(std::string_view text, std::uint8_t mode_number) {
    const RemoteSettings remote = engine_settings().remote;
    auto address = parse_remote_address(text, remote.s3_endpoint);
    if (!address) return std::string(translate("Not an address Pendrasolve can open."));
    const std::string label = remote_location_label(*address);
    const RemoteReadMode mode = remote_read_mode(mode_number);
    if (mode == RemoteReadMode::Follow && address->ssh()) return open_remote_follow(*this, *address->ssh(), label, 1);
    const bool whole = mode == RemoteReadMode::WholeFile || (mode == RemoteReadMode::Follow && address->web());
    if (whole) return start_whole_download(*this, *address, std::string(text), label, std::nullopt);
    // A tab that already reads this address in place is shown again (one still waiting for its
    // source is not such a tab yet).
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const Document& d = *tabs[i];
        const SharedSource& source = d.tree.source();
        if (!d.path() && d.remote_location && d.name == label && source && source->is_remote()) {
            active_tab = i;
            return std::nullopt;
        }
    }
    // A lone untouched empty tab gives way; a remote tab still waiting for its source does not.
    if (tabs.size() == 1 && !tabs[0]->path() && !tabs[0]->modified() && tabs[0]->text_length() == 0 &&
        !tabs[0]->is_unpacked_copy && !tabs[0]->remote_location) {
        tabs[0]->cancel_jobs();
        forget_document(tabs[0]->id());
        tabs.clear();
    }
    ++tab_counters.next_document_id;
    auto doc = std::make_unique<Document>(tab_counters.next_document_id, std::filesystem::path());
    doc->name = label;
    doc->set_read_only(true);
    doc->read_only_forced = true;
    doc->remote_location = std::string(text);
    tabs.push_back(std::move(doc));
    active_tab = tabs.size() - 1;
    const std::uint64_t id = tab_counters.next_document_id;
    spawn_worker(thread_names::remote_open, [sender = message_sender, notify = repaint, address = *address, id, remote] {
        auto shared_address = std::make_shared<const RemoteAddress>(address);
        run_remote_open_job(
            address, id, remote,
            [sender, shared_address](RemoteOpenedReport report) {
                msg::RemoteOpened m;
                m.address = shared_address;
                m.document_id = report.tab_id;
                if (auto* opened = std::get_if<OpenedRemote>(&report.result)) {
                    m.result = std::make_shared<RemoteOpenedSource>(RemoteOpenedSource{std::move(*opened)});
                } else if (std::holds_alternative<WholeFileOnly>(report.result)) {
                    m.result = msg::RemoteOpened::WholeFileOnly{};
                } else {
                    m.result = std::get<std::string>(report.result);
                }
                sender.send(std::move(m));
            },
            notify);
    });
    return std::nullopt;
}

void App::apply_remote_opened(Document& doc, msg::RemoteOpened& opened) {
    doc.open_job.reset();
    const std::string name = opened.address ? remote_location_label(*opened.address) : doc.tab_name();
    if (auto* source = std::get_if<std::shared_ptr<RemoteOpenedSource>>(&opened.result); source && *source) {
        OpenedRemote& remote = (*source)->opened;
        const bool ssh = opened.address && opened.address->ssh();
        if (ssh) note_ssh_location(remote.source, *opened.address->ssh());
        doc.install_source(remote.source, remote.encoding, repaint, std::move(remote.line_break_blocks));
        doc.set_read_only(true);
        doc.notice = DocNotice{
            DocNotice::Kind::Note,
            std::string(translate(ssh ? "Read in place over SSH: only what is shown is transferred, and searches run on "
                                        "the server. Line numbers past the start are estimates (~). Read-only."
                                      : "Read in place from the web: only what is shown is downloaded, and a search reads "
                                        "the file as it goes. Line numbers past the start are estimates (~). Read-only."))};
        return;
    }
    close_tab(doc.id(), true);
    if (std::holds_alternative<msg::RemoteOpened::WholeFileOnly>(opened.result)) {
        set_status(translate_format("{name}: this server sends only whole files, so it is downloaded.", {{"name", name}}));
        if (opened.address && opened.address->web()) {
            if (auto refused = open_remote(opened.address->web()->url, 1)) show_error(*this, *refused);
        }
        return;
    }
    show_error(*this, translate_format("Could not open {name}", {{"name", name}}) + ": " + std::get<std::string>(opened.result));
}

}  // namespace quorvel
