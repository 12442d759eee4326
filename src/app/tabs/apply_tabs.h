// The rows of the kinds the tabs apply: open, reload and unpack results, changes of the file on
// disk, and saves, cuts and prepared edits (apply_edits.cpp); and the new tabs of files that
// belong to the tab alone, such as a whole download (a task's outcome).
#pragma once

#include <string>

#include "app/frame/message_route.h"
#include "app/task_outcome.h"

namespace quorvel {

void apply_loaded_message(App& app, Document* doc, AppMessage& message);
void apply_file_changed_message(App& app, Document* doc, AppMessage& message);
void apply_remote_opened_message(App& app, Document* doc, AppMessage& message);
void apply_unpack_ended_message(App& app, Document* doc, AppMessage& message);
// Saves (app/tabs/saving.cpp), cuts, Replace All, line deletion and text operations
// (app/tabs/apply_edits.cpp).
void apply_save_result(App& app, Document* doc, AppMessage& message);
void apply_cut(App& app, Document* doc, AppMessage& message);
void apply_replace_all_done(App& app, Document* doc, AppMessage& message);
void apply_lines_to_delete(App& app, Document* doc, AppMessage& message);
void apply_text_op_done(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kTabRoutes[] = {
    route_of<msg::Loaded>(apply_loaded_message),
    route_of<msg::FileChanged>(apply_file_changed_message),
    route_of<msg::RemoteOpened>(apply_remote_opened_message),
    route_of<msg::UnpackEnded>(apply_unpack_ended_message),
    route_of<msg::DiskOpWritten>(apply_save_result),
    route_of<msg::SaveCheckResult>(apply_save_result),
    route_of<msg::DiskOpDone>(apply_save_result),
    route_of<msg::DiskOpCancelled>(apply_save_result),
    route_of<msg::CopyText>(apply_cut),  // the drain applies the copy itself; a fresh cut comes here
    route_of<msg::ReplaceAllDone>(apply_replace_all_done),
    route_of<msg::LinesToDelete>(apply_lines_to_delete),
    route_of<msg::TextOpDone>(apply_text_op_done),
};

// Marks a new tab's file as the tab's alone (closing the tab deletes it) and names the tab;
// `read_only` also keeps the tab from edits.
void mark_temporary_copy(Document& doc, const std::string& name, bool read_only);

// A whole download, opened in a tab of its own under its name and remembered by its address.
void apply_open_downloaded(App& app, TaskOutcome::OpenDownloaded& downloaded);

}  // namespace quorvel
