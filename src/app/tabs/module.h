// The tabs/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/file_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kTabsCommandLists[] = {file_commands::kRows};

inline constexpr std::span<const MessageRoute> kTabsRouteLists[] = {kArchiveChooserRoutes};

constexpr FeatureRecord tabs_feature() {
    return {.folder = "tabs", .commands = kTabsCommandLists, .routes = kTabsRouteLists};
}

}  // namespace quorvel
