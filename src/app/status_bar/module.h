// The status_bar/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/status_bar/status_bar.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

inline constexpr PanelRow kStatusBarPanels[] = {
    {.id = "status", .place = 20, .side = PanelSide::Bottom, .zen_replaced = true, .shown = always_shown,
     .make = make_panel<StatusBar>},
};

// StatusBar::remember writes this key and StatusBar::restore reads it back.
inline constexpr StateKey kStatusBarStateKeys[] = {kStatusFieldsKey};

// Both arrays are inline constants with static lifetime, so a record that refers to them stays
// valid for the program's run.
constexpr FeatureRecord status_bar_feature() { return {.folder = "status_bar", .panels = kStatusBarPanels, .state_keys = kStatusBarStateKeys}; }

}  // namespace quorvel
