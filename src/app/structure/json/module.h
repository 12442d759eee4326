// The json/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/structure/json/apply_json.h"
#include "app/structure/json/json_check_panel.h"
#include "app/structure/json/json_commands.h"
#include "app/structure/json/json_diff_panel.h"
#include "app/structure/json/json_fields_window.h"
#include "app/structure/json/json_panel_commands.h"
#include "app/structure/json/json_path_step.h"
#include "app/structure/json/structure_panel.h"
#include "app/ui/panel_shown.h"

namespace quorvel {

inline constexpr CommandList kJsonCommandLists[] = {kJsonRows, kJsonPanelRows};
// The id "json" and the size 320 appear again in structure_panel.cpp, where StructurePanel::draw
// opens its DockedPanel with both, so a change here needs the same change there.
inline constexpr PanelRow kJsonPanels[] = {
    {.id = "json-diff", .place = 110, .side = PanelSide::Bottom, .resizable = true, .default_size = 180,
     .shown = switched_on<JsonDiffPanel>, .make = make_panel<JsonDiffPanel>},
    {.id = "json-check", .place = 120, .side = PanelSide::Bottom, .resizable = true, .default_size = 160,
     .shown = switched_on<JsonCheckPanel>, .make = make_panel<JsonCheckPanel>},
    {.id = "json", .place = 190, .side = PanelSide::Left, .resizable = true, .default_size = 320, .min_size = 96,
     .shown = switched_on_loaded<StructurePanel>, .make = make_panel<StructurePanel>},
};
inline constexpr DialogRow kJsonDialogs[] = {
    dialog_at<JsonFieldsWindow>(460),
};

// The spans only point at the route arrays, which must therefore outlive them; constants at
// namespace scope do.
inline constexpr std::span<const MessageRoute> kJsonRouteLists[] = {kStructureRoutes, kJsonRoutes};
inline constexpr FrameStepRow kJsonFrameSteps[] = {{FrameStep::JsonPath, json_path_step}};

// Designated initialisers have to follow the order in which FeatureRecord declares its fields, and
// a field not named here takes its default. Being constexpr, the record can be built at compile
// time from the tables above.
constexpr FeatureRecord json_feature() {
    return {.folder = "json",
            .commands = kJsonCommandLists,
            .routes = kJsonRouteLists,
            .panels = kJsonPanels,
            .dialogs = kJsonDialogs,
            .frame_steps = kJsonFrameSteps};
}

}  // namespace quorvel
