// The search/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/find/search/highlights_window.h"
#include "app/find/search/replace_preview_window.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/find/search/search_routes.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

// The command, route and question tables are lists of lists, each with a single entry here; a
// further list would be one more element.
inline constexpr CommandList kSearchCommandLists[] = {kSearchRows};
inline constexpr std::span<const MessageRoute> kSearchRouteLists[] = {kSearchRoutes};
// Each panel is shown by the switch of its own type, and only the results panel can be resized,
// starting from 220.
inline constexpr PanelRow kSearchPanels[] = {
    {.id = "search", .place = 50, .side = PanelSide::Top, .shown = switched_on<SearchPanel>,
     .make = make_panel<SearchPanel>},
    {.id = "results", .place = 70, .side = PanelSide::Bottom, .resizable = true, .default_size = 220,
     .shown = switched_on<ResultsPanel>, .make = make_panel<ResultsPanel>},
};
inline constexpr DialogRow kSearchDialogs[] = {
    dialog_at<HighlightsWindow>(340), dialog_at<ReplacePreviewWindow>(360),
};
inline constexpr std::span<const QuestionRow> kSearchQuestionLists[] = {kSearchQuestions};

inline constexpr StateKey kSearchStateKeys[] = {kSearchHistoryKey};

// Gathers the tables above; one that is not named here does not become part of the feature. They
// are constants at namespace scope, so a record that refers to them stays valid wherever it is
// copied.
constexpr FeatureRecord search_feature() {
    return {.folder = "search",
            .commands = kSearchCommandLists,
            .routes = kSearchRouteLists,
            .panels = kSearchPanels,
            .dialogs = kSearchDialogs,
            .questions = kSearchQuestionLists,
            .state_keys = kSearchStateKeys};
}

}  // namespace quorvel
