// The logfields/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/logs/fields/id_patterns_window.h"
#include "app/logs/fields/log_fields_panel.h"
#include "app/logs/fields/logfields_commands.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

inline constexpr CommandList kLogfieldsCommandLists[] = {kLogFieldsRows};
// The default size of 300 also stands in `LogFieldsPanel::kDefaultWidth`, which the panel's `draw`
// uses, so the two have to change together.
inline constexpr PanelRow kLogfieldsPanels[] = {
    {.id = "fields", .place = 200, .side = PanelSide::Left, .resizable = true, .default_size = 300, .min_size = 96,
     .shown = switched_on_loaded<LogFieldsPanel>, .make = make_panel<LogFieldsPanel>},
};
inline constexpr DialogRow kLogfieldsDialogs[] = {
    dialog_at<IdPatternsWindow>(300),
};

// The lists named here are namespace constants that last as long as the program, so a record may
// refer to them wherever it is kept.
constexpr FeatureRecord logfields_feature() {
    return {.folder = "fields",
            .commands = kLogfieldsCommandLists,
            .panels = kLogfieldsPanels,
            .dialogs = kLogfieldsDialogs};
}

}  // namespace quorvel
