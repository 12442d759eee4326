// The onlyin/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/comparison/onlyin/only_in_window.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

inline constexpr CommandList kOnlyinCommandLists[] = {kOnlyInRows};
// The id "only-in" and the size 220 are the same values that OnlyInPanel::draw passes to its
// DockedPanel, so a change here belongs there too.
inline constexpr PanelRow kOnlyinPanels[] = {
    {.id = "only-in", .place = 170, .side = PanelSide::Bottom, .resizable = true, .default_size = 220,
     .shown = always_shown, .make = make_panel<OnlyInPanel>},
};
inline constexpr DialogRow kOnlyinDialogs[] = {
    dialog_at<OnlyInDialog>(480),
};

// Names the folder and the three lists above; constexpr, so the record can be built at compile
// time.
constexpr FeatureRecord onlyin_feature() {
    return {.folder = "onlyin",
            .commands = kOnlyinCommandLists,
            .panels = kOnlyinPanels,
            .dialogs = kOnlyinDialogs};
}

}  // namespace quorvel
