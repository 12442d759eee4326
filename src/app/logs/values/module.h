// The values/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/logs/values/match_values.h"
#include "app/logs/values/time_range.h"

namespace quorvel {

inline constexpr std::span<const MessageRoute> kValuesRouteLists[] = {kTimeRangeRoutes};
inline constexpr DialogRow kValuesDialogs[] = {
    dialog_at<MatchGroupWindow>(380), dialog_at<TimeRangeWindow>(390),
};

constexpr FeatureRecord values_feature() {
    return {.folder = "values", .routes = kValuesRouteLists, .dialogs = kValuesDialogs};
}

}  // namespace quorvel
