// What the App does when a tab's file changes on disk: reload a followed log that grew or was
// rotated by itself, or tell the user with the changed-on-disk notice. The decision is a pure
// table over the tab's state and the watch's report, so that it can be tested without threads.
#pragma once

#include <cstdint>

#include "app/app_message.h"

namespace quorvel {

class Document;

struct FileChangeFacts {
    bool unsaved = false;          // the tab has edits not saved
    bool disk_op_running = false;  // a save or another on-disk rewrite runs
    bool unpacked_copy = false;    // the text is a temporary copy of a compressed file or member
    bool followed = false;
    bool ready = false;
    bool deleted = false, grew = false, shrank = false, replaced = false;
};

enum class FileChangeAction : std::uint8_t {
    FollowRotation,  // reload the whole new file and follow it
    ReadGrowth,      // reload, keeping the counted lines of the unchanged front
    ShowNotice,      // the changed-on-disk notice offers the choices
    Ignore,          // the tab is not ready: nothing to offer yet
};

FileChangeAction decide_file_change(const FileChangeFacts& facts);

// The facts of a tab and a report.
FileChangeFacts file_change_facts(const Document& doc, const msg::FileChanged& change);

// Applying a reload's result to a tab that has unsaved edits by then: an automatic reload
// never replaces them. Answers true when the result was not installed; the tab then only
// shows the changed-on-disk notice (grew: the new file is longer than the source shown).
bool keep_edits_over_reload(Document& doc, bool reloading, const OpenedFile& file);

}  // namespace quorvel
