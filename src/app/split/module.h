// The split/ folder's record for the list of features: the split view's command and the state of
// a split's scroll link.
#pragma once

#include "app/kit/feature_record.h"
#include "app/split/split_link.h"
#include "app/split/split_view.h"

namespace quorvel {

inline constexpr CommandList kSplitCommandLists[] = {kSplitViewRows};
inline constexpr DialogRow kSplitDialogs[] = {dialog_at<SplitLinkState>(235)};

constexpr FeatureRecord split_feature() {
    return {.folder = "split", .commands = kSplitCommandLists, .dialogs = kSplitDialogs};
}

}  // namespace quorvel
