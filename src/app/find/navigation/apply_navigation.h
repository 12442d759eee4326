// Applying the results of the navigation searches (next level, next occurrence, matching
// bracket; find next is the search bar's), of folding, and of the time-linked tabs: the caret or
// the view moves to the result, the tab keeps it, or a text says that nothing was found.
#pragma once

#include <vector>

#include "app/kit/message_route.h"
#include "snippets.h"

namespace quorvel {

void apply_next_level(App& app, Document* doc, AppMessage& message);
void apply_next_occurrence(App& app, Document* doc, AppMessage& message);
void apply_bracket_match(App& app, Document* doc, AppMessage& message);
void apply_folds_ready(App& app, Document* doc, AppMessage& message);
void apply_time_link(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kNavigationRoutes[] = {
    route_of<msg::NextLevelResult>({.name = "NextLevelResult", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion, .release = DocumentJob::Navigation}, apply_next_level),
    route_of<msg::NextOccurrenceResult>({.name = "NextOccurrenceResult", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion, .release = DocumentJob::Navigation}, apply_next_occurrence),
    route_of<msg::BracketMatch>({.name = "BracketMatch", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion, .release = DocumentJob::Navigation}, apply_bracket_match),
    route_of<msg::FoldsReady>({.name = "FoldsReady", .lookup = drain::Lookup::Tabs, .checks = drain::kVersion,
        .release = DocumentJob::Navigation}, apply_folds_ready),
    route_of<msg::TimeLinkResult>({.name = "TimeLinkResult", .lookup = drain::Lookup::Tabs,
        .checks = drain::kGeneration | drain::kVersion}, apply_time_link),
};

// Merges one new fold into folds sorted by start: dropped when it starts inside the hidden part
// of a fold or where one starts already; else the folds starting inside its own hidden part go.
void merge_fold(std::vector<Fold>& folds, const Fold& fold);

}  // namespace quorvel
