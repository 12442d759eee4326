// The filter/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/find/filter/level_bar.h"
#include "app/find/filter/tab_filter.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

// The level bar: turned on, out of zen mode, over the loaded text of a log (not a table).
inline bool level_bar_shown(const App& app) {
    if (!app.settings.level_bar || app.settings.zen_mode || !loaded_as_text(app)) return false;
    const Document& doc = *app.active_document();
    return !doc.table_view && doc.language().tag == LanguageTag::Log;
}
// The filter panel: turned on while the active tab has a filter.
inline bool filter_panel_shown(const App& app) {
    const Document* doc = app.active_document();
    return app.windows.find<FilterPanel>().switched_on() && doc && filter_run(app, doc->id());
}

inline constexpr CommandList kFilterCommandLists[] = {kFilterRows};
inline constexpr std::span<const MessageRoute> kFilterRouteLists[] = {kKeptLinesRoutes};
inline constexpr PanelRow kFilterPanels[] = {
    {.id = "levels", .place = 60, .side = PanelSide::Top, .shown = level_bar_shown, .make = make_panel<LevelBar>},
    {.id = "filter", .place = 80, .side = PanelSide::Bottom, .resizable = true, .default_size = 260,
     .shown = filter_panel_shown, .make = make_panel<FilterPanel>},
    {.id = "files", .place = 90, .side = PanelSide::Bottom, .resizable = true, .default_size = 240,
     .shown = switched_on<FilesPanel>, .make = make_panel<FilesPanel>},
};
inline constexpr DialogRow kFilterDialogs[] = {
    dialog_at<FindInFilesWindow>(110),
};
inline constexpr std::span<const QuestionRow> kFilterQuestionLists[] = {kKeptLinesQuestions};

constexpr FeatureRecord filter_feature() {
    return {.folder = "filter",
            .commands = kFilterCommandLists,
            .routes = kFilterRouteLists,
            .panels = kFilterPanels,
            .dialogs = kFilterDialogs,
            .questions = kFilterQuestionLists};
}

}  // namespace quorvel
