// The code/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/ops/code/code_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kCodeCommandLists[] = {kCodeRows};

constexpr FeatureRecord code_feature() { return {.folder = "code", .commands = kCodeCommandLists}; }

}  // namespace quorvel
