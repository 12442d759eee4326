#include "app/app_frame.h"

#include <imgui.h>

#include <cstdlib>

#include "app/repaint.h"
#include "app/window_shell.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

std::optional<fs::path> default_state_file_path() {
    if (std::getenv("QUORVEL_NO_STATE")) return std::nullopt;
    auto non_empty = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value && *value ? value : nullptr;
    };
    if (const char* appdata = non_empty("APPDATA")) return fs::path(appdata) / "Pendrasolve" / "state.txt";
    if (const char* config = non_empty("XDG_CONFIG_HOME")) return fs::path(config) / "Pendrasolve" / "state.txt";
    if (const char* home = non_empty("HOME")) return fs::path(home) / ".config" / "Pendrasolve" / "state.txt";
    return std::nullopt;
}

void draw_status_bar(App& app) {
    if (app.status_message && !status_message_visible(*app.status_message, App::Clock::now())) app.status_message.reset();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float height = ImGui::GetFrameHeightWithSpacing();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - height));
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("status", nullptr, flags);
    bool first = true;
    if (app.status_message) {
        ImGui::TextUnformatted(app.status_message->text.c_str());
        first = false;
    }
    for (const TaskEntry& task : app.tasks.tasks) {
        if (!first) ImGui::SameLine();
        const std::string text = task.progress_text();
        ImGui::TextUnformatted(text.c_str());
        first = false;
    }
    ImGui::End();
}

void install_app_frame(std::shared_ptr<App> app, FrameHooks& hooks, AppFrameOptions options) {
    hooks[FrameStep::Start] = [app, options](FrameContext& ctx) {
        if (ctx.frame_number != 1 || !ctx.shell) return;
        app->placement = restore_window_placement(ctx.shell->sdl_window(), options.restore_placement, options.state_file);
    };
    hooks[FrameStep::NavigationHistory] = [app](FrameContext&) { app->note_navigation(); };
    hooks[FrameStep::DrainMessages] = [app](FrameContext&) { app->drain_messages(); };
    hooks[FrameStep::Fullscreen] = [app](FrameContext& ctx) {
        app->settings.fullscreen = ctx.fullscreen;
        if (app->placement) note_window_placement(*app->placement);
    };
    hooks[FrameStep::Panels] = [app](FrameContext& ctx) {
        draw_status_bar(*app);
        apply_recorded_ui_actions(*app, ctx.ui);
    };
    hooks[FrameStep::EndOfFrame] = [app](FrameContext& ctx) {
        std::string title = app->window_title();
        if (title != app->last_title) {
            if (ctx.shell) ctx.shell->set_title(title);
            app->last_title = std::move(title);
        }
        if (!app->tasks.tasks.empty() && ctx.repaint) ctx.repaint->request_after(std::chrono::milliseconds(100));
        app->note_frame_time(ctx.start, FrameContext::Clock::now());
    };
    hooks.on_exit = [app] {
        // A window closed in full screen leaves the previous file as it is.
        if (!app->placement || app->settings.fullscreen) return;
        (void)capture_window_placement(*app->placement);  // a failed write is dropped silently
    };
}

AppCreator make_app_creator() {
    return [](AppCreation& creation, FrameHooks& hooks, RepaintHub& repaint) {
        // No state file is read yet, so no remembered language can win over the system's.
        set_ui_language(start_up_language(std::nullopt, creation.locale));
        auto app = std::make_shared<App>(repaint.notifier(), creation.start_time);
        app->session_saving = creation.normal_run;
        app->welcome_on = creation.normal_run;
        AppFrameOptions options;
        options.restore_placement = creation.normal_run;
        if (creation.normal_run) options.state_file = default_state_file_path();
        install_app_frame(std::move(app), hooks, std::move(options));
    };
}

}  // namespace quorvel
