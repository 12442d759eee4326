// Applying the messages about the application as a whole: a second launch handing over files,
// a write or unpack short of disk space, and a message of a remote search for the error window.
// A click on an alert's notification is the alerts' (logs/live/apply_notification.h), the update
// check's and download's results the update window's (side/apply_update.h).
#pragma once

#include "app/kit/message_route.h"

namespace quorvel {

void apply_open_request(App& app, Document* doc, AppMessage& message);
void apply_low_disk_space(App& app, Document* doc, AppMessage& message);
void apply_notice_text(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kAppRoutes[] = {
    route_of<msg::OpenRequest>({.name = "OpenRequest", .lookup = drain::Lookup::None}, apply_open_request),
    route_of<msg::LowDiskSpace>({.name = "LowDiskSpace", .lookup = drain::Lookup::None}, apply_low_disk_space),
    route_of<msg::NoticeText>({.name = "NoticeText", .lookup = drain::Lookup::None}, apply_notice_text),
};

// What raising the main window asks of it: to leave the minimized state (only when it is
// minimized: restoring a maximized window would shrink it), to take the keyboard focus, and, for
// a second launch, to request the user's attention.
struct WindowRaise {
    bool restore = false;
    bool focus = true;
    bool attention = false;
    bool operator==(const WindowRaise&) const = default;
};
WindowRaise window_raise(bool minimized, bool attention);

}  // namespace quorvel
