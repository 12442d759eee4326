// What the ribbon's menus keep in the App beyond one frame: the mode that a new scroll link
// between two tabs takes (chosen in "Link scrolling with", used by the tab context menu too).
#pragma once

#include "app/document/tab_views.h"

namespace quorvel {

struct RibbonState {
    SplitSync link_mode = SplitSync::Time;
};

}  // namespace quorvel
