/*
 * Unwraps each message to the one type its handler expects and passes it to the App method that
 * does the work; std::get throws if another kind is routed here.
 */
#include "app/frame/apply_tabs.h"

#include "app/app.h"
#include "app/document/document.h"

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

// Ignores the document, unlike the handlers above, which dereference doc and so need a non-null
// one.
void apply_journal_status_message(App& app, Document*, AppMessage& message) {
    app.apply_journal_status(std::get<msg::JournalStatus>(message));
}

}  // namespace quorvel
