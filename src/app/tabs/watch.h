// The tab's two jobs that keep it in step with its file: the "watch" thread that reports
// changes on disk, and the "reload" thread that opens the file again. Both report through the
// App's channel, which the document itself never sees.
#pragma once

#include "app/app_message.h"
#include "app/document/document.h"
#include "jobs.h"
#include "jobs/channel.h"

namespace quorvel {

// Stops the previous watch and, for a tab with a path, starts a "watch" thread comparing the
// file once a second with the source installed now (its length and modification time).
void start_watch_job(Document& doc, const MessageSender<AppMessage>& sender, const RepaintNotifier& notifier);

// For a tab with a path: a "reload" thread opens the file again with the tab's encoding and
// sends Loaded. `reuse_index` keeps the line counts of the current source's length (the file
// only grew). A reload already running is superseded: its result will not be installed.
void start_reload_job(Document& doc, const MessageSender<AppMessage>& sender, const RepaintNotifier& notifier,
                      bool reuse_index, ReloadKind kind);

}  // namespace quorvel
