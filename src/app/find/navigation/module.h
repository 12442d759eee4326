// The navigation/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/nav_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kNavigationCommandLists[] = {kNavigationRows, kGotoSymbolRows};

inline constexpr std::span<const MessageRoute> kNavigationRouteLists[] = {kGotoRoutes};

constexpr FeatureRecord navigation_feature() {
    return {.folder = "navigation", .commands = kNavigationCommandLists, .routes = kNavigationRouteLists};
}

}  // namespace quorvel
