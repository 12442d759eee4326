// The logreport/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/logs/report/gaps_panel.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/report/logreport_commands.h"
#include "app/logs/report/timeline_panel.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

// The command rows stay in one array in logreport_commands.h, so a row added there reaches the
// record without a change here.
inline constexpr CommandList kLogreportCommandLists[] = {kLogReportRows};
// In each row `shown` and `make` must name the same panel type, or the switch of one panel would
// bring up the other.
inline constexpr PanelRow kLogreportPanels[] = {
    {.id = "timeline", .place = 100, .side = PanelSide::Bottom, .resizable = true, .default_size = 170,
     .shown = switched_on<TimelinePanel>, .make = make_panel<TimelinePanel>},
    {.id = "gaps", .place = 150, .side = PanelSide::Bottom, .resizable = true, .default_size = 160,
     .shown = switched_on<GapsPanel>, .make = make_panel<GapsPanel>},
};
inline constexpr DialogRow kLogreportDialogs[] = {
    dialog_at<LogReportWindow>(330),
};

// Builds the record from the constants above; these are inline, so the files including this header
// share one copy of each.
constexpr FeatureRecord logreport_feature() {
    return {.folder = "report",
            .commands = kLogreportCommandLists,
            .panels = kLogreportPanels,
            .dialogs = kLogreportDialogs};
}

}  // namespace quorvel
