// The code/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/ops/code/code_commands.h"
#include "app/ops/code/highlight_index.h"

namespace quorvel {

inline constexpr CommandList kCodeCommandLists[] = {kCodeRows};
inline constexpr DialogRow kCodeDialogs[] = {dialog_at<HighlightIndexes>(195)};

constexpr FeatureRecord code_feature() {
    return {.folder = "code", .commands = kCodeCommandLists, .dialogs = kCodeDialogs};
}

}  // namespace quorvel
