// The split/ folder's record for the list of features: the state of a split's scroll link.
#pragma once

#include "app/feature_record.h"
#include "app/split/split_link.h"

namespace quorvel {

inline constexpr DialogRow kSplitDialogs[] = {dialog_at<SplitLinkState>(235)};

constexpr FeatureRecord split_feature() {
    return {.folder = "split", .dialogs = kSplitDialogs};
}

}  // namespace quorvel
