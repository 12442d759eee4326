// The live/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/logs/live/live_commands.h"
#include "app/logs/live/sources_window.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kLiveCommandLists[] = {kLiveRows, kLogSourceRows};

constexpr FeatureRecord live_feature() { return {.folder = "live", .commands = kLiveCommandLists}; }

}  // namespace quorvel
