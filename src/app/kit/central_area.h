// What a painter of the central view is given and gives back: the rectangle it fills and whether
// the view has the keyboard, and the zoom it asked for, which becomes the App's font size. The
// frame of a painter over its rectangle comes from the frame's context (shell/view_frame.h).
#pragma once

#include <optional>

#include "view/view_frame.h"

namespace quorvel {

struct App;

// The rectangle of the central window a painter draws into, points, and whether it has the keyboard.
struct CentralArea {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool has_keyboard = true;
};

// A painter's zoom request, taken once it drew: the App's font size.
void take_view_zoom(App& app, const std::optional<ViewZoom>& zoom);

}  // namespace quorvel
