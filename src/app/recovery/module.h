// The recovery/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/recovery/apply_journal.h"
#include "app/recovery/recovery_window.h"

namespace quorvel {

inline constexpr DialogRow kRecoveryDialogs[] = {
    dialog_at<RecoveryWindow>(240),
};

inline constexpr std::span<const MessageRoute> kRecoveryRouteLists[] = {kRecoveryRoutes};

constexpr FeatureRecord recovery_feature() {
    return {.folder = "recovery", .routes = kRecoveryRouteLists, .dialogs = kRecoveryDialogs};
}

}  // namespace quorvel
