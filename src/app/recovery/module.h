// The recovery/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/recovery/recovery_window.h"

namespace quorvel {

inline constexpr DialogRow kRecoveryDialogs[] = {
    dialog_at<RecoveryWindow>(240),
};

constexpr FeatureRecord recovery_feature() { return {.folder = "recovery", .dialogs = kRecoveryDialogs}; }

}  // namespace quorvel
