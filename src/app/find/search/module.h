// The search/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_routes.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kSearchCommandLists[] = {kSearchRows};
inline constexpr std::span<const MessageRoute> kSearchRouteLists[] = {kSearchRoutes};

constexpr FeatureRecord search_feature() {
    return {.folder = "search",
            .commands = kSearchCommandLists,
            .routes = kSearchRouteLists};
}

}  // namespace quorvel
