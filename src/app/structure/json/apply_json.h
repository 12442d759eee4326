// Applying the JSON results: the checkpoints and the caret's path of the status bar's breadcrumb
// (AppMessage::JsonIndexReady), the answers to the jobs the JSON path step starts
// (json_path_step.h). The status bar keeps and draws the breadcrumb; the structure panel takes
// the answers to its own requests.
#pragma once

#include "app/kit/message_route.h"

namespace quorvel {

void apply_json_index(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kJsonRoutes[] = {
    route_of<msg::JsonIndexReady>({.name = "JsonIndexReady", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion}, apply_json_index),  // the version: of checkpoints only
};

// A result for the tab's breadcrumb has arrived, stale or not: its path job no longer runs, and
// its checkpoint job is released when it was started for that version (a result of an older
// version leaves a newer job running).
void release_json_index_job(App& app, const Document& doc, const msg::JsonIndexReady& message);

}  // namespace quorvel
