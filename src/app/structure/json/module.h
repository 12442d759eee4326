// The json/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/structure/json/json_commands.h"
#include "app/structure/json/json_panel_commands.h"
#include "app/structure/json/structure_panel.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kJsonCommandLists[] = {kJsonRows, kJsonPanelRows};

inline constexpr std::span<const MessageRoute> kJsonRouteLists[] = {kStructureRoutes};

constexpr FeatureRecord json_feature() { return {.folder = "json", .commands = kJsonCommandLists, .routes = kJsonRouteLists}; }

}  // namespace quorvel
