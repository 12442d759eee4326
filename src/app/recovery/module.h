// The recovery/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/recovery/apply_journal.h"
#include "app/recovery/journal_notice.h"
#include "app/recovery/recovery_window.h"

namespace quorvel {

inline constexpr DialogRow kRecoveryDialogs[] = {
    dialog_at<RecoveryWindow>(240),
};

inline constexpr std::span<const MessageRoute> kRecoveryRouteLists[] = {kRecoveryRoutes};

// Below the tab's own notice (the banner, 180).
inline constexpr PanelRow kRecoveryPanels[] = {
    {.id = "journal-notice", .place = 185, .side = PanelSide::Top, .shown = journal_notice_shown,
     .make = make_panel<JournalNoticePanel>},
};

constexpr FeatureRecord recovery_feature() {
    return {.folder = "recovery", .routes = kRecoveryRouteLists, .panels = kRecoveryPanels, .dialogs = kRecoveryDialogs};
}

}  // namespace quorvel
