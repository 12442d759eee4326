// The navigation/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/find/navigation/apply_navigation.h"
#include "app/find/navigation/font_window.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/history.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/find/navigation/shortcuts.h"

namespace quorvel {

// The command lists the feature record carries; a row of this folder that is in neither list is
// not passed on with it.
inline constexpr CommandList kNavigationCommandLists[] = {kNavigationRows, kGotoSymbolRows};
// NavigationHistoryHolder has a row although it draws nothing, because navigation_history looks it
// up by type in app.windows.
inline constexpr DialogRow kNavigationDialogs[] = {
    dialog_at<GotoDialog>(50), dialog_at<ShortcutsWindow>(60), dialog_at<FontWindow>(70),
    dialog_at<QuickOpenWindow>(80), dialog_at<CommandPalette>(90), dialog_at<NavigationHistoryHolder>(95),
    dialog_at<GotoSymbolWindow>(400),
};

inline constexpr std::span<const MessageRoute> kNavigationRouteLists[] = {kGotoRoutes, kNavigationRoutes};

// Only ties the arrays above together: a new command, route or dialog goes into its array and this
// function stays as it is.
constexpr FeatureRecord navigation_feature() {
    return {.folder = "navigation",
            .commands = kNavigationCommandLists,
            .routes = kNavigationRouteLists,
            .dialogs = kNavigationDialogs};
}

}  // namespace quorvel
