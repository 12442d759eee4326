// The live/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/live/apply_notification.h"
#include "app/logs/live/live_commands.h"
#include "app/logs/live/live_frame.h"
#include "app/logs/live/open_remote_dialog.h"
#include "app/logs/live/remote_follow.h"
#include "app/logs/live/sources_window.h"

namespace quorvel {

inline constexpr CommandList kLiveCommandLists[] = {kLiveRows, kLogSourceRows};
inline constexpr DialogRow kLiveDialogs[] = {
    dialog_at<AlertsDialog>(170), dialog_at<OpenRemoteDialog>(180), dialog_at<FollowList>(190),
    dialog_at<LogSourcesWindow>(370),
};
// The route asks for no document lookup because the handler ignores its document argument and
// finds the tab through the alerts window's notice target.
inline constexpr MessageRoute kAlertRoutes[] = {
    route_of<msg::NotificationClicked>({.name = "NotificationClicked", .lookup = drain::Lookup::None}, apply_notification_clicked),
};
// A route added to kAlertRoutes is picked up through this span; a second route array has to be
// listed here to reach the record.
inline constexpr std::span<const MessageRoute> kLiveRouteLists[] = {kAlertRoutes};
// follow_ended_step takes only the App, so app_step adapts it; alerts_step needs the frame's
// context for its repaint and goes in directly.
inline constexpr FrameStepRow kLiveFrameSteps[] = {
    {FrameStep::FollowEnded, app_step<follow_ended_step>},
    {FrameStep::Alerts, alerts_step},
};

inline constexpr StateKey kLiveStateKeys[] = {kLogSourcesKey, kAlertOptionsKey, kAlertPatternsKey};

constexpr FeatureRecord live_feature() {
    return {.folder = "live",
            .commands = kLiveCommandLists,
            .routes = kLiveRouteLists,
            .dialogs = kLiveDialogs,
            .frame_steps = kLiveFrameSteps,
            .state_keys = kLiveStateKeys};
}

}  // namespace quorvel
