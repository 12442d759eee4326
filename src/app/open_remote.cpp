// Remote addresses in tabs: a web file, a public S3 object or a file behind ssh, read in place
// through the remote engine on a "remote-open" thread and installed when it answers.
#include <fmt/format.h>

#include "app/app.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "remote/remote_open.h"
#include "settings.h"

namespace quorvel {

// What the "remote-open" job hands to the App: the opened source, with what it learned.
struct RemoteOpenedSource {
    OpenedRemote opened;
};

namespace {

// The name a remote file's tab gets: the last part of its path (without a query), else the
// address itself.
std::string remote_tab_name(const RemoteAddress& address, std::string_view text) {
    std::string path;
    if (const auto* ssh = address.ssh()) {
        path = ssh->path;
    } else {
        path = address.web()->url;
        if (const auto scheme = path.find("://"); scheme != std::string::npos) path = path.substr(scheme + 3);
        path = path.substr(0, path.find_first_of("?#"));
        if (const auto slash = path.find('/'); slash != std::string::npos) path = path.substr(slash);
        else path.clear();
    }
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string(text) : name;
}

}  // namespace

std::optional<std::string> App::open_remote(std::string_view text, std::uint8_t mode) {
    const RemoteSettings remote = engine_settings().remote;
    auto address = parse_remote_address(text, remote.s3_endpoint);
    if (!address) return std::string(translate("Not an address Pendrasolve can open."));
    // The whole download (mode 1) and the followed tail (mode 2) come with the follow jobs;
    // until then every address is read in place.
    (void)mode;
    if (tabs.size() == 1 && !tabs[0]->path() && !tabs[0]->modified() && tabs[0]->text_length() == 0) {
        tabs[0]->cancel_jobs();
        tabs.clear();
    }
    ++next_document_id;
    auto doc = std::make_unique<Document>(next_document_id, std::filesystem::path());
    doc->name = remote_tab_name(*address, text);
    doc->set_read_only(true);
    doc->read_only_forced = true;
    tabs.push_back(std::move(doc));
    active_tab = tabs.size() - 1;
    const std::uint64_t id = next_document_id;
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
    const std::string name = doc.tab_name();
    if (auto* source = std::get_if<std::shared_ptr<RemoteOpenedSource>>(&opened.result); source && *source) {
        OpenedRemote& remote = (*source)->opened;
        doc.install_source(remote.source, remote.encoding, repaint, std::move(remote.line_break_blocks));
        doc.set_read_only(true);
        const bool ssh = opened.address && opened.address->ssh();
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
        // Downloading a whole file into a temporary copy is not built yet; the user is told why
        // nothing opened.
        error_text = translate_format("Could not open {name}", {{"name", name}}) + ": " +
                     std::string(translate("this server sends only whole files"));
        return;
    }
    error_text = translate_format("Could not open {name}", {{"name", name}}) + ": " + std::get<std::string>(opened.result);
}

}  // namespace quorvel
