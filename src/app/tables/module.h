// The table/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/tables/chart_panel.h"
#include "app/tables/column_stats_window.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/conversions_log_table.h"
#include "app/tables/derive_window.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/group_rows_window.h"
#include "app/tables/join_tables_window.h"
#include "app/tables/pivot_window.h"
#include "app/tables/problems_panel.h"
#include "app/tables/table_commands.h"
#include "app/tables/table_rewrite.h"
#include "app/tables/table_tabs.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

inline constexpr CommandList kTableCommandLists[] = {kTableRows, kJoinTablesRows, kProblemsRows,
    kLogTableRows};
inline constexpr PanelRow kTablePanels[] = {
    {.id = "chart", .place = 130, .side = PanelSide::Bottom, .resizable = true, .default_size = 200,
     .shown = switched_on<ChartPanel>, .make = make_panel<ChartPanel>},
    {.id = "problems", .place = 140, .side = PanelSide::Bottom, .resizable = true, .default_size = 180,
     .shown = switched_on<ProblemsPanel>, .make = make_panel<ProblemsPanel>},
};
inline constexpr DialogRow kTableDialogs[] = {
    // What the table view keeps of each tab (draws nothing), then the table tool windows, under
    // every other window.
    dialog_at<TableTabs>(5), dialog_at<FilterRowsWindow>(10), dialog_at<DeriveWindow>(20),
    dialog_at<GroupRowsWindow>(410), dialog_at<GroupsResultWindow>(420), dialog_at<PivotWindow>(430),
    dialog_at<JoinTablesWindow>(440), dialog_at<CompareTablesWindow>(450), dialog_at<ColumnStatsWindow>(510),
};
inline constexpr std::span<const QuestionRow> kTableQuestionLists[] = {kTableRewriteQuestions};
// The finished table rewrites and deletions, after the tabs' upkeep.
inline constexpr FrameStepRow kTableFrameSteps[] = {{FrameStep::TabUpkeep, app_step<apply_finished_table_jobs>}};

constexpr FeatureRecord table_feature() {
    return {.folder = "tables",
            .commands = kTableCommandLists,
            .panels = kTablePanels,
            .dialogs = kTableDialogs,
            .frame_steps = kTableFrameSteps,
            .questions = kTableQuestionLists};
}

}  // namespace quorvel
