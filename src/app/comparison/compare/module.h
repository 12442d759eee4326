// The compare/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/patch_ops.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kCompareCommandLists[] = {kCompareRows, kPatchRows};

constexpr FeatureRecord compare_feature() { return {.folder = "compare", .commands = kCompareCommandLists}; }

}  // namespace quorvel
