// The filter/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/filter/kept_lines_jobs.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kFilterCommandLists[] = {kFilterRows};
inline constexpr std::span<const MessageRoute> kFilterRouteLists[] = {kKeptLinesRoutes};

constexpr FeatureRecord filter_feature() {
    return {.folder = "filter",
            .commands = kFilterCommandLists,
            .routes = kFilterRouteLists};
}

}  // namespace quorvel
