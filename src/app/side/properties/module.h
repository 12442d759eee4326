// The properties/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/side/properties/properties_window.h"

namespace quorvel {

inline constexpr CommandList kPropertiesCommandLists[] = {kPropertiesRows};
inline constexpr DialogRow kPropertiesDialogs[] = {
    dialog_at<PropertiesWindow>(210),
};

constexpr FeatureRecord properties_feature() {
    return {.folder = "properties",
            .commands = kPropertiesCommandLists,
            .dialogs = kPropertiesDialogs};
}

}  // namespace quorvel
