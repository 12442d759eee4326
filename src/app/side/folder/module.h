// The folder/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/tab_system_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kFolderCommandLists[] = {kFolderRows, kTabSystemRows};

constexpr FeatureRecord folder_feature() { return {.folder = "folder", .commands = kFolderCommandLists}; }

}  // namespace quorvel
