#include "app/tabs/open_requested.h"

#include <system_error>

#include "app/app.h"
#include "app/find/search/search_panel.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "remote/address.h"
#include "settings.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Caret and anchor at the end of the text, the view following.
void show_end(Document& doc) {
    if (doc.ready()) {
        doc.set_caret(doc.text_length());
        doc.scroll_to_caret = true;
    } else {
        doc.after_load_end = true;
    }
}

}  // namespace

void open_requested_file(App& app, bool follow, const fs::path& path, std::optional<std::uint64_t> line) {
    app.open_path_at_line(path, line);
    Document* doc = app.active_document();
    if (!doc) return;
    // The watch reads what is appended and follows a rotation.
    doc->follow = doc->follow || follow;
    if (!line && follow) show_end(*doc);
}

void handle_open_request(App& app, const OpenRequest& request) {
    for (const FileTarget& target : request.files) {
        // A text that names no local file or folder may be a remote address.
        std::error_code ec;
        if (!fs::exists(fs::path(target.path), ec) && parse_remote_address(target.path, engine_settings().remote.s3_endpoint)) {
            if (auto error = app.open_remote(target.path, request.follow ? 2 : 0)) show_error(app, *error);
            continue;
        }
        open_requested_file(app, request.follow, fs::path(target.path), target.line);
    }
    if (request.stdin_file) {
        // The capture grows as long as the input runs: followed, shown from its end.
        open_requested_file(app, true, fs::path(*request.stdin_file), std::nullopt);
        if (Document* doc = app.active_document()) {
            doc->name = "stdin";
            doc->set_read_only(true);
            doc->is_unpacked_copy = true;
        }
    }
    if (request.find) {
        if (const Document* doc = app.active_document()) search_waits(app).pending_find = PendingFind{doc->id(), *request.find};
    }
}

}  // namespace quorvel
