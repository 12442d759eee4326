// The json/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/structure/json/json_commands.h"
#include "app/structure/json/json_panel_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kJsonCommandLists[] = {kJsonRows, kJsonPanelRows};

constexpr FeatureRecord json_feature() { return {.folder = "json", .commands = kJsonCommandLists}; }

}  // namespace quorvel
