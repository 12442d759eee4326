// The onlyin/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/comparison/onlyin/only_in_window.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kOnlyinCommandLists[] = {kOnlyInRows};

constexpr FeatureRecord onlyin_feature() { return {.folder = "onlyin", .commands = kOnlyinCommandLists}; }

}  // namespace quorvel
