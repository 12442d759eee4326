/*
 * Hands each result the tabs receive to the matching App method, and sets up the tab of a finished
 * download. The message functions share one signature so that a route table can hold them; they
 * dereference the document unchecked and std::get throws on another message kind, so the caller
 * must pair both correctly.
 */
#include "app/tabs/apply_tabs.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "i18n.h"

namespace quorvel {

void apply_loaded_message(App& app, Document* doc, AppMessage& message) {
    app.apply_loaded(*doc, std::get<msg::Loaded>(message));
}

void apply_file_changed_message(App& app, Document* doc, AppMessage& message) {
    app.apply_file_changed(*doc, std::get<msg::FileChanged>(message));
}

void apply_remote_opened_message(App& app, Document* doc, AppMessage& message) {
    app.apply_remote_opened(*doc, std::get<msg::RemoteOpened>(message));
}

void apply_unpack_ended_message(App& app, Document* doc, AppMessage& message) {
    app.apply_unpack_ended(*doc, std::get<msg::UnpackEnded>(message));
}

// With `read_only` false the document's read-only state is left as it was, not cleared.
void mark_temporary_copy(Document& doc, const std::string& name, bool read_only) {
    doc.name = name;
    doc.is_unpacked_copy = true;
    if (read_only) {
        doc.set_read_only(true);
        doc.read_only_forced = true;
    }
}

void apply_open_downloaded(App& app, TaskOutcome::OpenDownloaded& downloaded) {
    app.open_path(downloaded.path);
    // The tab is looked up after open_path because the marks go on whichever document is active by
    // then.
    if (Document* doc = app.active_document()) {
        mark_temporary_copy(*doc, downloaded.name, true);
        doc->remote_location = downloaded.remote;
    }
    app.set_status(
        translate_format("Read {name} ({size}).", {{"name", downloaded.name}, {"size", format_size(downloaded.size)}}));
}

}  // namespace quorvel
