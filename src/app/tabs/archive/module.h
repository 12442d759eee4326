// The archive/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/tabs/archive/unpacked_windows.h"

namespace quorvel {

inline constexpr CommandList kArchiveCommandLists[] = {kUnpackedWindowRows};
inline constexpr DialogRow kArchiveDialogs[] = {
    dialog_at<PortableWindow>(490), dialog_at<UnpackFolderWindow>(500),
};

constexpr FeatureRecord archive_feature() {
    return {.folder = "archive",
            .commands = kArchiveCommandLists,
            .dialogs = kArchiveDialogs};
}

}  // namespace quorvel
