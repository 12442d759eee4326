// The logfields/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/logs/fields/logfields_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kLogfieldsCommandLists[] = {kLogFieldsRows};

constexpr FeatureRecord logfields_feature() { return {.folder = "logfields", .commands = kLogfieldsCommandLists}; }

}  // namespace quorvel
