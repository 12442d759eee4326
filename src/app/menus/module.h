// The menus/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/menus/menu_bar.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

inline constexpr PanelRow kMenusPanels[] = {
    {.id = "menu", .place = 10, .side = PanelSide::Top, .zen_replaced = true, .shown = always_shown,
     .make = make_panel<MenuBarPanel>},
};

constexpr FeatureRecord menus_feature() { return {.folder = "menus", .panels = kMenusPanels}; }

}  // namespace quorvel
