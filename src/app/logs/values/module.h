// The values/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/logs/values/time_range.h"

namespace quorvel {

inline constexpr std::span<const MessageRoute> kValuesRouteLists[] = {kTimeRangeRoutes};

constexpr FeatureRecord logvalues_feature() { return {.folder = "logvalues", .routes = kValuesRouteLists}; }

}  // namespace quorvel
