// The compare/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/app.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/comparison/compare/patch_ops.h"

namespace quorvel {

// The differences panel shows while a side-by-side comparison exists.
inline bool diff_panel_shown(const App& app) { return compare_state(app).side_by_side.has_value(); }

inline constexpr CommandList kCompareCommandLists[] = {kCompareRows, kPatchRows};
inline constexpr PanelRow kComparePanels[] = {
    {.id = "diff", .place = 160, .side = PanelSide::Bottom, .resizable = true, .default_size = 200,
     .shown = diff_panel_shown, .make = make_panel<DiffPanel>},
};

constexpr FeatureRecord compare_feature() {
    return {.folder = "compare",
            .commands = kCompareCommandLists,
            .panels = kComparePanels};
}

}  // namespace quorvel
