// The rows of the kinds the tabs apply: open, reload and unpack results, changes of the file on
// disk, journal reports (the App's own), and saves, cuts and prepared edits (apply_edits.cpp).
#pragma once

#include "app/frame/message_route.h"

namespace quorvel {

void apply_loaded_message(App& app, Document* doc, AppMessage& message);
void apply_file_changed_message(App& app, Document* doc, AppMessage& message);
void apply_remote_opened_message(App& app, Document* doc, AppMessage& message);
void apply_unpack_ended_message(App& app, Document* doc, AppMessage& message);
void apply_journal_status_message(App& app, Document* doc, AppMessage& message);
// Saves, cuts, Replace All, line deletion and text operations (app/tabs/apply_edits.cpp).
void apply_document_message(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kTabRoutes[] = {
    app_route_of<msg::Loaded>(apply_loaded_message),
    app_route_of<msg::FileChanged>(apply_file_changed_message),
    app_route_of<msg::RemoteOpened>(apply_remote_opened_message),
    app_route_of<msg::UnpackEnded>(apply_unpack_ended_message),
    app_route_of<msg::JournalStatus>(apply_journal_status_message),
    route_of<msg::DiskOpWritten>(apply_document_message),
    route_of<msg::SaveCheckResult>(apply_document_message),
    route_of<msg::DiskOpDone>(apply_document_message),
    route_of<msg::DiskOpCancelled>(apply_document_message),
    route_of<msg::CopyText>(apply_document_message),
    route_of<msg::ReplaceAllDone>(apply_document_message),
    route_of<msg::LinesToDelete>(apply_document_message),
    route_of<msg::TextOpDone>(apply_document_message),
};

}  // namespace quorvel
