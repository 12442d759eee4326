// The rows of the kinds the tabs apply: open, reload and unpack results, changes of the file on
// disk, and saves, cuts and prepared edits (apply_edits.cpp); and the new tabs of files that
// belong to the tab alone, such as a whole download (a task's outcome).
#pragma once

#include <string>

#include "app/kit/message_route.h"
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
    route_of<msg::Loaded>({.name = "Loaded", .lookup = drain::Lookup::TabsAndSide, .release = DocumentJob::Load}, apply_loaded_message),
    route_of<msg::FileChanged>({.name = "FileChanged", .lookup = drain::Lookup::TabsAndSide}, apply_file_changed_message),
    route_of<msg::RemoteOpened>({.name = "RemoteOpened", .lookup = drain::Lookup::TabsAndSide,
        .release = DocumentJob::Load}, apply_remote_opened_message),
    route_of<msg::UnpackEnded>({.name = "UnpackEnded", .lookup = drain::Lookup::TabsAndSide,
        .release = DocumentJob::Unpack}, apply_unpack_ended_message),
    route_of<msg::DiskOpWritten>({.name = "DiskOpWritten", .lookup = drain::Lookup::Tabs}, apply_save_result),
    route_of<msg::SaveCheckResult>({.name = "SaveCheckResult", .lookup = drain::Lookup::TabsAndSide}, apply_save_result),
    route_of<msg::DiskOpDone>({.name = "DiskOpDone", .lookup = drain::Lookup::Tabs,
        .release = DocumentJob::DiskOp}, apply_save_result),
    route_of<msg::DiskOpCancelled>({.name = "DiskOpCancelled", .lookup = drain::Lookup::Tabs,
        .release = DocumentJob::DiskOp}, apply_save_result),
    route_of<msg::CopyText>({.name = "CopyText", .lookup = drain::Lookup::TabsAndSide,
        .checks = drain::kVersion | drain::kReady | drain::kEditable | drain::kBusy,
        .stale_text = "Copied. The document changed meanwhile, so nothing was cut."}, apply_cut),  // the drain applies the copy itself; a fresh cut comes here
    route_of<msg::ReplaceAllDone>({.name = "ReplaceAllDone", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion | drain::kBase, .release = DocumentJob::DiskOp,
        .stale_text = "Document changed during replace; nothing replaced", .stale_to = drain::StaleTo::SearchBar}, apply_replace_all_done),
    route_of<msg::LinesToDelete>({.name = "LinesToDelete", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion | drain::kBase | drain::kBusy,
        .stale_text = "The document changed meanwhile; no line was deleted.",
        .stale_to = drain::StaleTo::SearchBar}, apply_lines_to_delete),
    route_of<msg::TextOpDone>({.name = "TextOpDone", .lookup = drain::Lookup::Tabs, .checks = drain::kVersion,
        .stale_text = "The document changed while the operation ran; nothing was changed.",
        .stale_to = drain::StaleTo::Error}, apply_text_op_done),
};

// Marks a new tab's file as the tab's alone (closing the tab deletes it) and names the tab;
// `read_only` also keeps the tab from edits.
void mark_temporary_copy(Document& doc, const std::string& name, bool read_only);

// A whole download, opened in a tab of its own under its name and remembered by its address.
void apply_open_downloaded(App& app, TaskOutcome::OpenDownloaded& downloaded);

}  // namespace quorvel
