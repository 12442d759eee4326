// The convert/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/ops/convert/json_convert_tasks.h"

namespace quorvel {

inline constexpr CommandList kConvertCommandLists[] = {kJsonConvertRows};

constexpr FeatureRecord convert_feature() { return {.folder = "convert", .commands = kConvertCommandLists}; }

}  // namespace quorvel
