// The logtools/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/logs/tools/logtools_commands.h"
#include "app/logs/tools/merge_logs.h"
#include "app/logs/tools/patterns_window.h"
#include "app/logs/tools/time_all_tabs.h"

namespace quorvel {

inline constexpr CommandList kLogtoolsCommandLists[] = {kLogToolRows};
// The commands find the first two by type among the app's windows.
inline constexpr DialogRow kLogtoolsDialogs[] = {
    dialog_at<PatternsWindow>(310), dialog_at<MergeLogsDialog>(320), dialog_at<TimeAllTabsRequests>(325),
};

// The arrays above have static storage, so a record that refers to them stays valid after this
// returns.
constexpr FeatureRecord logtools_feature() {
    return {.folder = "tools",
            .commands = kLogtoolsCommandLists,
            .dialogs = kLogtoolsDialogs};
}

}  // namespace quorvel
