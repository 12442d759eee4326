// The logtools/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/logs/tools/logtools_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kLogtoolsCommandLists[] = {kLogToolRows};

constexpr FeatureRecord logtools_feature() { return {.folder = "logtools", .commands = kLogtoolsCommandLists}; }

}  // namespace quorvel
