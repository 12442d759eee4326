#include "app/appearance/theme_step.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/appearance/view_commands.h"

namespace quorvel {

UiTheme theme_for_system(std::optional<platform::ColourScheme> scheme) {
    return scheme == platform::ColourScheme::Dark ? UiTheme::Dark : UiTheme::Light;
}

void follow_system_theme(App& app, ImGuiContext* ui, std::optional<platform::ColourScheme> scheme) {
    if (!app.settings.theme_follows_system) return;
    const std::uint8_t theme = std::uint8_t(theme_for_system(scheme));
    if (app.settings.theme == theme) return;
    app.settings.theme = theme;
    apply_appearance(app, ui);
}

void follow_system_theme_step(App& app, FrameContext& ctx) {
    if (!app.settings.theme_follows_system) return;
    platform::watch_colour_scheme([repaint = app.repaint] { notify(repaint); });
    // Until the desktop has answered (or plainly will not), the theme of the last session
    // stays: a dark desktop's window does not flash light at start.
    if (!platform::system_colour_scheme_settled()) return;
    follow_system_theme(app, ctx.ui, platform::system_colour_scheme());
}

}  // namespace quorvel
