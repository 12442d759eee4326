// The side/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/side/about_window.h"
#include "app/side/file_associations_window.h"
#include "app/side/update_window.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kSideCommandLists[] = {kAboutRows, kFileAssociationRows, kUpdateRows};

constexpr FeatureRecord side_feature() { return {.folder = "side", .commands = kSideCommandLists}; }

}  // namespace quorvel
