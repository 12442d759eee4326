#include "app/frame/app_frame.h"
#include "app/ops/code/code_paint.h"
#include "app/frame/a11y_frame.h"
#include "app/frame/a11y_keys.h"
#include "app/frame/app_construction.h"
#include "app/frame/window_host.h"
#include "app/find/search/search_panel.h"
#include "app/tabs/open_requested.h"
#include "self_test/self_test_steps.h"
#include "app/comparison/compare/compare_steps.h"
#include "app/frame/central_view.h"
#include "app/appearance/theme_step.h"
#include "app/appearance/view_commands.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/commands/dispatcher.h"
#include "app/kit/feature_record.h"
#include "app/side/about_window.h"
#include "app/side/welcome_page.h"
#include "app/side/update_window.h"
#include "app/side/whats_new_window.h"
#include "update/release.h"
#include "app/frame/upkeep.h"
#include "app/frame/view_dump.h"
#include "app/frame/end_of_frame.h"
#include "app/frame/panel_host.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/tables/table_commands.h"
#include "app/logs/live/live_frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "app/comparison/compare/compare_ops.h"
#include "app/find/navigation/history.h"
#include "app/side/folder/folder_ops.h"
#include "app/recovery/recovery_window.h"
#include "app/tabs/archive_window.h"
#include "app/status_bar/status_bar.h"
#include "app/tabs/banner.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_switcher.h"
#include "app/ops/clipboard/clipboard_commands.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "view/merge_labels.h"
#include "app/logs/tools/merge_logs.h"
#include "app/input/chord_match.h"
#include "app/menus/ribbon_keys.h"
#include "app/frame/frame_keys.h"
#include "app/ui/confirm.h"
#include "app/shell/file_dialog.h"
#include "app/shell/instance.h"
#include "app/shell/placement.h"
#include "app/recovery/recovery_window.h"
#include "app/shell/shutdown.h"
#include "file/paths.h"
#include "app/shell/repaint.h"
#include "view/fonts/user_font.h"
#include "view/fonts/widget_font.h"
#include "app/session_state.h"
#include "view/text_layer.h"
#include "app/ui/ui_context.h"
#include "app/shell/window_shell.h"
#include "i18n.h"
#include "platform/a11y_bridge.h"
#include "platform/file_chooser.h"
#include "state/state_file.h"
#include "view/text_view.h"

namespace quorvel {

namespace fs = std::filesystem;

std::optional<fs::path> default_state_file_path() { return state_file_path(StateEnvironment::from_process()); }

namespace {

// Each dialog draws with the list keys it took in the keys step; the commands they asked for run
// after the last one's apply.
void draw_dialogs(App& app, FrameContext& ctx, const WindowKeys& keys) {
    WindowFrame frame = window_frame_of(ctx);
    for (Window* window : app.windows.dialogs()) {
        if (window->shown(app)) {
            frame.list_keys = keys.for_window(window->id());
            window->draw(app, frame);
        }
        window->apply(app);
    }
    run_window_commands(app, frame);
}

// The App's frame: what install_app_frame gives the loop for every step.
struct AppFrame {
    std::shared_ptr<App> app;
    AppFrameOptions options;
    std::unique_ptr<ViewDump> dump;
    Probe probe;  // the named items of this frame, from the first window drawn to the view dump
    WindowKeys keys;  // what the windows took in this frame's keys step
    // The window placement restored at the first frame, written at exit when present.
    std::optional<PlacementTarget> placement;
};

// While a desktop dialog is up, what is given to the window is dropped: typed into the window,
// it would else land in the tab the dialog then opens.
void drop_input_under_file_dialog(const App& app, FrameInput& input) {
    if (!file_dialog_up(app)) return;
    input.events.clear();
    input.dropped_files.clear();
}

// A key or a menu entry of this frame that put up the desktop dialog leaves the rest of the
// frame's input to no one (F12 and "QQ" typed at once would else type into the tab being saved).
void drop_rest_of_input_under_file_dialog(const App& app, FrameContext& ctx) {
    if (file_dialog_up(app) && ctx.input) {
        ctx.input->remove_if([](const InputEvent&) { return true; });
        ctx.input->dropped_files.clear();
    }
}

void start_step(AppFrame& f, FrameContext& ctx) {
    App& app = *f.app;
    begin_a11y_frame(f.options.a11y, ctx);
    if (ctx.frame_number == 1 && ctx.shell)
        f.placement = restore_window_placement(ctx.shell->sdl_window(), f.options.restore_placement, f.options.state_file);
    // The toolkit starts in its dark colours: the interface theme kept in the state file is
    // applied with the first frame.
    if (ctx.frame_number == 1) apply_appearance(app, ctx.ui);
}

void user_font_step(App& app, FrameContext& ctx) {
    TextLayer* layer = ctx.text;
    if (!layer) return;
    if (!app.services.load_user_font) {
        app.services.load_user_font = [layer](ImGuiContext*, const FontChoice& choice) { return load_user_font(*layer, choice); };
        // The remembered font is kept only when it still loads; a Chinese interface gets its
        // Chinese fallback font at once.
        if (app.settings.user_font && !load_user_font(*layer, app.settings.user_font)) app.settings.user_font.reset();
        if (!app.settings.user_font && current_ui_language() == UiLanguage::Chinese) (void)load_user_font(*layer, std::nullopt);
    }
    if (reload_font_if_requested(*layer, app.settings.user_font) && ctx.repaint) ctx.repaint->request_now();
}

// Each window that reads keys takes its own before the command keys see the rest.
void keys_step(AppFrame& f, FrameContext& ctx) {
    App& app = *f.app;
    watch_toolkit_clipboard(ctx);
    f.keys = ctx.input ? take_window_keys(app, *ctx.input) : WindowKeys{};
    if (ctx.input) close_about_windows_on_escape(app, *ctx.input);
    if (ctx.input) handle_ribbon_keys(app, ctx.ui, *ctx.input);
    if (ctx.input) handle_command_keys(app, ctx.ui, *ctx.input);
    drop_rest_of_input_under_file_dialog(app, ctx);
}

void panels_step(AppFrame& f, FrameContext& ctx) {
    App& app = *f.app;
    f.probe.clear();
    set_current_probe(&f.probe);
    draw_panels(app, ctx);
    if (const auto after = app.windows.find<StatusBar>().repaint_after(); after && ctx.repaint) ctx.repaint->request_after(*after);
    drop_rest_of_input_under_file_dialog(app, ctx);
}

void central_view_step(AppFrame& f, FrameContext& ctx) {
    App& app = *f.app;
    const std::optional<CentralDrawn> drawn = draw_central_view(app, ctx);
    if (drawn && f.dump) note_central_view(*f.dump, app, *drawn);
}

void end_of_frame_step(AppFrame& f, FrameContext& ctx) {
    App& app = *f.app;
    record_copied_texts(app);
    draw_perf_overlay(app);
    publish_a11y_frame(f.options.a11y, ctx, &f.probe);
    set_current_probe(nullptr);
    if (f.dump) write_view_dump(*f.dump, app, &f.probe);
    finish_frame(app, ctx);
}

// One step of the frame; the loop runs them in the order of FrameStep. A slot's own work comes
// first, then the features' steps of that slot in the order of the list of features
// (frame/features.cpp).
void run_frame_step(AppFrame& f, FrameStep step, FrameContext& ctx) {
    App& app = *f.app;
    switch (step) {  // a slot without its own work runs only its features' steps
    case FrameStep::Start: start_step(f, ctx); break;
    case FrameStep::NavigationHistory: note_navigation(app); break;
    case FrameStep::DrainMessages: app.drain_messages(); break;
    case FrameStep::PendingCompare: settle_pending_compare(app); break;
    case FrameStep::SideBySide: keep_side_by_side_document(app); break;
    case FrameStep::CloseRequest: {
        const bool requested = ctx.close_requested || std::exchange(app.run.close_window_requested, false);
        if (handle_close_request(app, requested) == CloseVerdict::Close) ctx.request_quit();
        break;
    }
    case FrameStep::UserFont: user_font_step(app, ctx); break;
    case FrameStep::DroppedFiles:
        if (!ctx.input) break;
        for (const std::string& path : dropped_file_paths(*ctx.input)) app.open_path(path);
        ctx.input->dropped_files.clear();
        break;
    case FrameStep::ScriptedRun: break;
    case FrameStep::SampleLog: break;
    case FrameStep::Theme: follow_system_theme_step(app, ctx); break;
    case FrameStep::KeysAndPointer: keys_step(f, ctx); break;
    case FrameStep::TabUpkeep: tab_upkeep_step(app, ctx); break;
    case FrameStep::JsonPath: break;
    case FrameStep::FollowEnded: break;
    case FrameStep::Alerts: break;
    case FrameStep::IndexJobs: break;
    case FrameStep::CompareMarks: copy_compare_marks(app); break;
    case FrameStep::Fullscreen:
        app.settings.fullscreen = ctx.fullscreen;
        if (f.placement) note_window_placement(*f.placement);
        break;
    case FrameStep::Panels: panels_step(f, ctx); break;
    case FrameStep::CentralView: central_view_step(f, ctx); break;
    case FrameStep::Dialogs: draw_dialogs(app, ctx, f.keys); break;
    case FrameStep::EndOfFrame: end_of_frame_step(f, ctx); break;
    }
    for (const FrameStepRow& row : frame_steps_of(step)) row.run(app, ctx);
}

// When the window closes.
void exit_step(AppFrame& f) {
    App& app = *f.app;
    // Journals go only when nothing is left unsaved (or quitting without saving was
    // confirmed); otherwise they stay for the next start to offer.
    const bool unsaved = std::any_of(app.tabs.begin(), app.tabs.end(), [](const auto& d) { return d->modified(); });
    if (!unsaved || app.run.exit_confirmed) app.remove_own_journals();
    remove_open_temporary_copies(app);
    finish_update_at_exit(app);
    // A window closed in full screen leaves the previous file as it is.
    if (f.placement && !app.settings.fullscreen) (void)capture_window_placement(*f.placement);  // a failed write is dropped silently
    // The last state is written before the process ends, not on a thread it may outlive.
    if (app.run.session_saving) save_app_session_now(app);
}

}  // namespace

void install_app_frame(std::shared_ptr<App> app, FrameHooks& hooks, AppFrameOptions options) {
    auto frame = std::make_shared<AppFrame>();
    frame->app = app;
    if (options.view_dump) frame->dump = std::make_unique<ViewDump>(ViewDump{*options.view_dump, {}, {}, {}, false, false});
    frame->options = std::move(options);
    install_welcome_page(*app);
    use_window_bell();
    connect_chart_to_conditions(*app);  // a chart bar's rows open in its conditions window from the first frame
    for (std::size_t i = 0; i < kFrameStepCount; ++i) {
        hooks.steps[i] = [frame, step = FrameStep(i)](FrameContext& ctx) { run_frame_step(*frame, step, ctx); };
    }
    hooks.raw_input = [app, previous = std::move(hooks.raw_input)](FrameInput& input) {
        drop_input_under_file_dialog(*app, input);
        if (previous) previous(input);
    };
    if (platform::A11yBridge* bridge = frame->options.a11y)
        hooks.take_event = [bridge](const SDL_Event& event) { return a11y_takes_event(*bridge, event); };
    if (frame->dump) hooks.after_present = [frame] { flush_view_dump(*frame->dump); };
    hooks.on_exit = [frame] { exit_step(*frame); };
}

AppCreator make_app_creator() {
    return [](AppCreation& creation, FrameHooks& hooks, RepaintHub& repaint) {
        auto app = std::make_shared<App>(repaint.notifier(), creation.start_time);
        if (creation.normal_run) app->memory.environment = StateEnvironment::from_process();
        const std::optional<fs::path> state_file = creation.normal_run ? app->memory.state_file() : std::nullopt;
        // Test, demo and benchmark runs never touch the recovery journal.
        if (creation.normal_run) app->init_recovery(recovery_options_from_environment(state_file));
        app->run.session_saving = creation.normal_run;
        // The desktop's dialogs (or the test script) run beside the window; nothing waits for one.
        file_dialogs(*app).start_file_dialog =
            desktop_file_dialogs(platform::FileChooser::from_environment(), [repaint = app->repaint] { notify(repaint); });
        app->system_programs = platform::SystemPrograms::from_environment();
        // The welcome page greets a start with nothing to open, never one that asked for files.
        app->windows.host.welcome_on = creation.normal_run && creation.request.files.empty() && !creation.request.stdin_file;
        // Test, demo and benchmark runs neither read nor write the state file.
        LoadedState loaded;
        if (creation.normal_run) loaded = load_session_state(state_file, LoadOptions{.window_keys = window_state_keys()});
        std::optional<std::string_view> stored_language;
        if (loaded.state.lang) stored_language = *loaded.state.lang;
        set_ui_language(start_up_language(stored_language, creation.locale));
        app->services.save_session = save_app_session;
        const bool files_asked = !creation.request.files.empty() || creation.request.stdin_file;
        if (creation.normal_run) apply_loaded_state(*app, loaded, !files_asked);
        if (creation.normal_run) show_whats_new_after_update(*app);
        if (creation.normal_run) {
            const char* feed = std::getenv("QUORVEL_UPDATE_FEED");
            update_record(*app).feed = feed && *feed ? feed : std::string(kDefaultUpdateFeed);
            start_automatic_update_check(*app);
            // Not over What's new: one window at a start is enough; the question waits for the next.
            const bool whats_new = app->windows.find<WhatsNewWindow>().shown(*app);
            put_update_question(*app, loaded.file_read && !whats_new, files_asked);
        }
        if (creation.normal_run) tell_refused_data_folder(*app);
        handle_open_request(*app, creation.request);
        if (app->tabs.empty()) app->new_untitled_tab();
        finish_app_construction(*app, creation);
        AppFrameOptions options;
        options.view_dump = creation.view_dump;
        options.restore_placement = creation.normal_run;
        options.state_file = state_file;
        // Screen readers reach the window of every run; the bridge costs nothing while none listens.
        options.a11y = &platform::A11yBridge::start("Quorvel", app->repaint);
        install_app_frame(app, hooks, std::move(options));
        app->frame.exit_code = creation.exit_code;
        install_scripted_run(*app, hooks, creation.test);
    };
}

}  // namespace quorvel
