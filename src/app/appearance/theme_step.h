// The frame step that keeps the theme on the desktop's preference while "System theme" is
// chosen: the desktop's dark or light wish (read off the frame by platform/desktop_theme.h),
// light when it states none or no desktop answers, and a change followed as it comes.
#pragma once

#include <memory>
#include <optional>

#include "app/shell/frame_loop.h"
#include "platform/desktop_theme.h"
#include "ui_theme.h"

struct ImGuiContext;

namespace quorvel {

struct App;

// The theme for the desktop's preference: dark for dark, light for light, none or no answer.
UiTheme theme_for_system(std::optional<platform::ColourScheme> scheme);

// While the theme follows the system, `theme` becomes the one for `scheme` and, when that is a
// change, the toolkit's colours follow (through `ui`, when there is one). Otherwise nothing.
void follow_system_theme(App& app, ImGuiContext* ui, std::optional<platform::ColourScheme> scheme);

// The step itself: starts the desktop watch on first use (its answer and changes wake the frame)
// and follows it once the desktop has answered or plainly will not.
void follow_system_theme_step(App& app, FrameContext& ctx);

}  // namespace quorvel
