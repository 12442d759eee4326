// The frame/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/frame/apply_app.h"
#include "app/frame/apply_json.h"
#include "app/frame/apply_navigation.h"
#include "app/frame/apply_tabs.h"
#include "app/frame/apply_tasks.h"
#include "app/frame/frame_commands.h"
#include "app/frame/split_view.h"
#include "app/frame/view_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kFrameCommandLists[] = {kFrameRows, kSplitViewRows, view_commands::kRows};
inline constexpr std::span<const MessageRoute> kFrameRouteLists[] = {kTabRoutes, kTaskRoutes, kNavigationRoutes,
    kJsonRoutes, kAppRoutes};

constexpr FeatureRecord frame_feature() {
    return {.folder = "frame",
            .commands = kFrameCommandLists,
            .routes = kFrameRouteLists};
}

}  // namespace quorvel
