// The appearance/ folder's record for the list of features: the view and appearance switches
// and the settings file's export and import.
#pragma once

#include "app/appearance/view_commands.h"
#include "app/kit/feature_record.h"

namespace quorvel {

inline constexpr CommandList kAppearanceCommandLists[] = {view_commands::kRows};

constexpr FeatureRecord appearance_feature() {
    return {.folder = "appearance", .commands = kAppearanceCommandLists};
}

}  // namespace quorvel
