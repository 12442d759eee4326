// The tabs/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/session_state.h"
#include "app/tabs/apply_tabs.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/banner.h"
#include "app/tabs/file_commands.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_questions.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

// The banner shows while the active tab has a notice.
inline bool banner_shown(const App& app) {
    const Document* doc = app.active_document();
    return doc && doc->notice.has_value();
}

inline constexpr CommandList kTabsCommandLists[] = {file_commands::kRows};
inline constexpr std::span<const MessageRoute> kTabsRouteLists[] = {kTabRoutes, kArchiveChooserRoutes};
inline constexpr PanelRow kTabsPanels[] = {
    // Before the tab bar comes the status bar (its place is 20): the actions it recorded are
    // applied before the tab bar is drawn.
    {.id = "tabs", .place = 40, .side = PanelSide::Top, .zen_replaced = true, .shown = always_shown,
     .make = make_panel<TabBar>},
    {.id = "banner", .place = 180, .side = PanelSide::Top, .separator = false, .shown = banner_shown,
     .make = make_panel<BannerPanel>},
};
inline constexpr DialogRow kTabsDialogs[] = {
    dialog_at<TabSwitcher>(30), dialog_at<ArchiveChooser>(40),
};
inline constexpr std::span<const QuestionRow> kTabsQuestionLists[] = {kTabQuestions};
// The remembered options and view state of tabs that have loaded since, after the table jobs.
inline constexpr FrameStepRow kTabsFrameSteps[] = {{FrameStep::TabUpkeep, app_step<apply_pending_restores>}};

constexpr FeatureRecord tabs_feature() {
    return {.folder = "tabs",
            .commands = kTabsCommandLists,
            .routes = kTabsRouteLists,
            .panels = kTabsPanels,
            .dialogs = kTabsDialogs,
            .frame_steps = kTabsFrameSteps,
            .questions = kTabsQuestionLists};
}

}  // namespace quorvel
