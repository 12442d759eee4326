/*
 * Builds the App and plugs its per-frame work into the steps of FrameHooks. The creator sets the
 * language, makes the App, opens the start request and installs lambdas that share ownership of
 * that one App, so it lives as long as a hook does. Drawing code for tabs and text records what
 * the user asked for, and the request is applied once the widgets are finished, so the lists being
 * drawn do not change midway. A pending confirmation or an error text acts as a modal switch that
 * cuts off the frame's key commands and the text view's input. Background work brings no input
 * events, so the hooks ask for timed repaints while it runs.
 */
#include "app/app_frame.h"

#include <imgui.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "app/chord_match.h"
#include "app/confirm.h"
#include "app/saving.h"
#include "app/shutdown.h"
#include "file/paths.h"
#include "app/repaint.h"
#include "app/text_layer.h"
#include "app/ui_context.h"
#include "app/window_shell.h"
#include "i18n.h"
#include "state/state_file.h"
#include "view/text_view.h"

namespace quorvel {

namespace fs = std::filesystem;

std::optional<fs::path> default_state_file_path() { return state_file_path(StateEnvironment::from_process()); }

void draw_status_bar(App& app) {
    // Expired messages are dropped before anything is drawn, so the rest of the function only sees
    // a message that is still due.
    if (app.status.message && !status_message_visible(*app.status.message, App::Clock::now())) app.status.message.reset();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float height = ImGui::GetFrameHeightWithSpacing();
    // Anchors the bar to the bottom edge: in a viewport 800 high with a bar of 25, it starts at
    // 775. The CentralView hook subtracts the same height, so a change here must be made there too
    // or the two windows overlap or leave a gap.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - height));
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("status", nullptr, flags);
    // True until something has been drawn. SameLine goes only between two items, so whichever of
    // the three sources comes first starts the row.
    bool first = true;
    if (app.status.message) {
        ImGui::TextUnformatted(app.status.message->text.c_str());
        first = false;
    }
    if (const Document* doc = app.active_document(); doc && doc->on_disk_op) {
        if (!first) ImGui::SameLine();
        const RunningDiskOp& op = *doc->on_disk_op;
        // The fraction is scaled to a percentage and rounded to whole numbers: 0.256 is shown as
        // 26%.
        const std::string text = fmt::format("{} {:.0f}%", op.label, op.progress.fraction() * 100);
        ImGui::TextUnformatted(text.c_str());
        first = false;
    }
    for (const TaskEntry& task : app.tasks.tasks) {
        if (!first) ImGui::SameLine();
        const std::string text = task.progress_text();
        ImGui::TextUnformatted(text.c_str());
        first = false;
    }
    // ImGui needs End for every Begin, whatever Begin returned, unlike the tab bar calls further
    // down.
    ImGui::End();
}

namespace {

// NoBringToFrontOnFocus keeps these full-width panels behind floating windows such as the tab
// switcher when they are clicked.
const ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus;

// Keeps a text on one line and free of tabs, since the dump separates its fields with tabs and its
// records with line breaks. The backslash is doubled as well, so a backslash followed by n in the
// text stays distinct from an escaped line break. Other characters, including a carriage return,
// pass through unchanged.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// What the central view showed last, written to the dump file when it changes.
struct ViewDump {
    std::filesystem::path path;
    // Starts empty, and a dump always begins with a tab line, so the first comparison differs and
    // the first dump is written.
    std::string last;
};

// Builds the whole state as text, compares it with the last one and replaces the file only on a
// difference. Each record starts with a keyword, except the visible runs at the end, which are
// tab-separated fields.
void write_view_dump(ViewDump& dump, const App& app, const std::vector<VisibleRun>& runs) {
    const Document* doc = app.active_document();
    // Tabs are counted from 1 here: active_tab 0 among three tabs gives "tab 1/3". Without a
    // document the name is empty and the caret, layout and index lines are left out.
    std::string text = fmt::format("tab {}/{} {}\n", app.active_tab + 1, app.tabs.size(), doc ? doc->tab_name() : "");
    if (doc) {
        text += fmt::format("caret {} anchor {} top {} version {} modified {} length {}\n", doc->caret(), doc->anchor(),
                            doc->view_top(), doc->version(), doc->modified() ? 1 : 0, doc->text_length());
        text += fmt::format("layout {} {} {} {} {}\n", doc->view.text_left, doc->view.text_top, doc->view.char_width,
                            doc->view.row_height, doc->view.rows_visible);
        if (const LineIndex* index = doc->tree.line_index().get())
            text += fmt::format("indexed {} complete {}\n", index->indexed_bytes(), index->complete() ? 1 : 0);
    }
    // The modal windows, so that tests see what the person sees.
    if (app.pending_confirm) text += "confirm " + app.pending_confirm->message + "\n";
    if (app.error_text) text += "error " + escaped(*app.error_text) + "\n";
    // Button positions are cut to whole numbers, so 120.7 is written as 120.
    for (const DialogButton& b : app.dialog_buttons) text += fmt::format("button {} {} {}\n", b.label, int(b.x), int(b.y));
    if (doc && doc->on_disk_op) text += "disk-op " + doc->on_disk_op->label + "\n";
    if (doc && doc->load_state.phase == LoadPhase::Finalizing) text += "finalizing " + doc->load_state.text + "\n";
    for (const VisibleRun& r : runs) text += fmt::format("{}\t{}\t{}\t{}\n", r.start, r.end, r.line_number, escaped(r.text));
    if (text == dump.last) return;
    dump.last = text;
    // The text goes to a neighbouring file that is then renamed over the real one, so a reader
    // polling the dump does not meet a half-written text.
    const std::filesystem::path tmp = dump.path.string() + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename below. Binary
        // mode keeps line breaks as single bytes on every platform.
        std::ofstream out(tmp, std::ios::trunc | std::ios::binary);
        out << text;
    }
    // Taking the error code makes a failed rename return instead of throwing out of the frame.
    std::error_code ignored;
    std::filesystem::rename(tmp, dump.path, ignored);
}

// The keys the frame handles before the central view (the commands of tabs and history).
void handle_frame_keys(App& app, FrameInput& input) {
    Document* doc = app.active_document();
    if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::Z, true)) ||
        chord_pressed_dropping_text(input, Chord::ctrl_of(Key::Y))) {
        if (doc) doc->redo();
    }
    if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::Z))) {
        if (doc) doc->undo();
    }
    if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::A))) {
        if (doc) doc->set_selection(doc->text_start(), doc->text_length());
    }
    if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::W))) {
        // Nothing below reads doc again, so the pointer may go stale here. The save commands use
        // active_tab, read after the close.
        if (doc) app.close_tab(doc->id(), false);
    }
    if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::N))) app.new_untitled_tab();
    // Save As first: the plain chord must not also match with Shift held.
    if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::S, true))) {
        save_tab(app, app.active_tab, true, 0, 2);
    } else if (chord_pressed_dropping_text(input, Chord::ctrl_of(Key::S))) {
        save_tab(app, app.active_tab, false, 0, 2);
    }
    const Chord next_tab = Chord::ctrl_of(Key::Tab), prev_tab = Chord::ctrl_of(Key::Tab, true);
    // While the switcher is open it takes over key handling: the chords and the arrow keys step,
    // Escape leaves the active tab as it was, and Enter or letting go of Ctrl switches to the
    // selected one.
    if (app.tab_switcher) {
        const SwitcherKeys keys = switcher_keys(input, next_tab, prev_tab);
        if (keys.next_tab || keys.down) app.open_tab_switcher(true);
        if (keys.prev_tab || keys.up) app.open_tab_switcher(false);
        if (keys.escape) {
            app.tab_switcher.reset();
        } else if (!keys.ctrl_held || keys.enter) {
            // Read after the stepping above, so a step made in the same frame as the release of
            // Ctrl counts. The reference points into the switcher, which is why the reset comes
            // last.
            const TabSwitcher& s = *app.tab_switcher;
            // The range check covers an empty snapshot. The snapshot holds document ids, not
            // positions, so an id whose tab has gone yields no index and the active tab stays.
            if (s.selected < s.snapshot.size()) {
                if (const auto index = app.tab_index_of(s.snapshot[s.selected])) app.active_tab = *index;
            }
            app.tab_switcher.reset();
        }
    } else if (consume_chord(input, prev_tab)) {
        app.open_tab_switcher(false);
    } else if (consume_chord(input, next_tab)) {
        app.open_tab_switcher(true);
    }
    app.prune_tab_order();
}

// Lists the tabs in the snapshot's order and lets a click choose one, as an alternative to the
// keys in handle_frame_keys.
void draw_tab_switcher(App& app) {
    if (!app.tab_switcher) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window on the given point: in a viewport 1000 wide, a window of
    // 360 runs from 320 to 680.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + 80), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::Begin("tab-switcher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                              ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    // The translated text is passed as an argument, not as the format, so a percent sign in it is
    // printed as it is.
    ImGui::TextDisabled("%s", std::string(translate("Hold Ctrl, press Tab to step, release to switch")).c_str());
    ImGui::Separator();
    std::optional<std::uint64_t> clicked;
    const TabSwitcher& s = *app.tab_switcher;
    for (std::size_t p = 0; p < s.snapshot.size(); ++p) {
        const Document* doc = app.find_tab(s.snapshot[p]);
        if (!doc) continue;
        std::string label = doc->tab_name();
        if (doc->modified()) label += " *";
        // The part after ## is hidden but counts towards the widget's identity, so two tabs with
        // the same name remain separate entries.
        label += fmt::format("##switch{}", doc->id());
        if (ImGui::Selectable(label.c_str(), p == s.selected)) clicked = doc->id();
        if (const auto path = doc->path()) ImGui::TextDisabled("%s", display_path(*path).c_str());
    }
    ImGui::End();
    // Applied only after the loop, because resetting the switcher earlier would destroy the
    // snapshot that s refers to.
    if (clicked) {
        if (const auto index = app.tab_index_of(*clicked)) app.active_tab = *index;
        app.tab_switcher.reset();
    }
}

}  // namespace

// Draws the tabs and notes clicks in app.tab_bar without touching the tab list.
// apply_tab_bar_requests must follow for them to take effect.
void draw_tab_bar(App& app) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, ImGui::GetFrameHeightWithSpacing() + 4));
    ImGui::Begin("tabs", nullptr, kPanelFlags);
    if (ImGui::BeginTabBar("##tabbar", ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_NoTooltip)) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            const Document& doc = *app.tabs[i];
            std::string label = doc.tab_name();
            if (doc.modified()) label += " \xE2\x97\x8F";
            // With ### the identity comes from this suffix alone, so a renamed document or a
            // modified mark that comes and goes does not make ImGui treat it as a new tab.
            label += fmt::format("###tab{}", doc.id());
            bool open = true;
            ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoReorder;
            // The App decides which tab is active; a click only asks for it.
            if (i == app.active_tab) flags |= ImGuiTabItemFlags_SetSelected;
            // ImGui clears open when the tab's close button is pressed. EndTabItem may be called
            // only if this returned true, hence the saved result.
            const bool shown = ImGui::BeginTabItem(label.c_str(), &open, flags);
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) app.tab_bar.activate = doc.id();
            if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) app.tab_bar.close = doc.id();
            if (shown) ImGui::EndTabItem();
            if (!open) app.tab_bar.close = doc.id();
        }
        ImGui::EndTabBar();
    }
    // Must be read before End, while this window is current. The CentralView hook uses it as the
    // top edge of the text.
    app.tab_bar.height = ImGui::GetWindowHeight();
    ImGui::End();
}

// Requests carry document ids, so one for a tab that no longer exists finds no index and is
// ignored. Activation comes first, so its index is looked up in the list as it was before the
// close. Both are cleared even when nothing came of them.
void apply_tab_bar_requests(App& app) {
    if (auto id = app.tab_bar.activate) {
        if (auto index = app.tab_index_of(*id)) app.active_tab = *index;
    }
    app.tab_bar.activate.reset();
    if (auto id = app.tab_bar.close) app.close_tab(*id, false);
    app.tab_bar.close.reset();
}

void install_app_frame(std::shared_ptr<App> app, FrameHooks& hooks, AppFrameOptions options) {
    // Null when no dump was asked for. It is shared because hooks are copyable function objects
    // and the last text must persist between frames.
    auto dump = options.view_dump ? std::make_shared<ViewDump>(ViewDump{*options.view_dump, {}}) : nullptr;
    hooks[FrameStep::Start] = [app, options](FrameContext& ctx) {
        // The placement is restored once, in the first frame, and only with a real window.
        // Otherwise app->placement is not set here, and the later steps that use it check for
        // that.
        if (ctx.frame_number != 1 || !ctx.shell) return;
        app->placement = restore_window_placement(ctx.shell->sdl_window(), options.restore_placement, options.state_file);
    };
    hooks[FrameStep::NavigationHistory] = [app](FrameContext&) { app->note_navigation(); };
    hooks[FrameStep::DrainMessages] = [app](FrameContext&) { app->drain_messages(); };
    hooks[FrameStep::Fullscreen] = [app](FrameContext& ctx) {
        app->settings.fullscreen = ctx.fullscreen;
        if (app->placement) note_window_placement(*app->placement);
    };
    hooks[FrameStep::DroppedFiles] = [app](FrameContext& ctx) {
        if (!ctx.input) return;
        for (const std::string& path : dropped_file_paths(*ctx.input)) app->open_path(path);
        // Cleared once opened, so the same files are not opened again by a later reader of this
        // input.
        ctx.input->dropped_files.clear();
    };
    hooks[FrameStep::CloseRequest] = [app](FrameContext& ctx) {
        const bool requested = ctx.close_requested || std::exchange(app->close_window_requested, false);
        // Called every frame, also with requested false, and the quit follows only from a Close
        // verdict.
        if (handle_close_request(*app, requested) == CloseVerdict::Close) ctx.request_quit();
    };
    hooks[FrameStep::KeysAndPointer] = [app](FrameContext& ctx) {
        if (ctx.input && !app->pending_confirm && !app->error_text) handle_frame_keys(*app, *ctx.input);
    };
    hooks[FrameStep::TabUpkeep] = [app](FrameContext&) { app->tab_upkeep(); };
    hooks[FrameStep::Panels] = [app](FrameContext& ctx) {
        draw_status_bar(*app);
        apply_recorded_ui_actions(*app, ctx.ui);
        if (!app->tabs.empty()) {
            draw_tab_bar(*app);
            // Applied right after drawing, so a click takes effect within this step and not a
            // frame later.
            apply_tab_bar_requests(*app);
        }
    };
    hooks[FrameStep::CentralView] = [app, dump](FrameContext& ctx) {
        Document* doc = app->active_document();
        if (!doc) return;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const float top = viewport->Pos.y + app->tab_bar.height;
        const float bottom = viewport->Pos.y + viewport->Size.y - ImGui::GetFrameHeightWithSpacing();
        ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, top));
        // In a very low window the panels can use up all the height: 40 high with a tab bar of 30
        // and a status bar of 25 gives -15, which becomes 1. ImGui reads a size of 0 as a wish to
        // fit the content.
        ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, std::max(bottom - top, 1.0f)));
        // Padding is taken up by Begin, so it has to be pushed before it. Without it the window's
        // content area would not match the edges given in frame.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("central", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
        std::vector<ViewRequest> requests;
        std::vector<VisibleRun> runs;
        TextViewOptions options;
        options.font_size = &app->settings.font_size;
        options.line_numbers = true;
        options.show_whitespace = app->settings.show_ws;
        options.has_keyboard = !app->pending_confirm && !app->error_text;
        // Both lists are locals that the view fills through these pointers, so they are valid only
        // during this frame's call to show.
        options.requests = &requests;
        options.runs = &runs;
        TextViewFrame frame;
        frame.left = viewport->Pos.x;
        frame.top = top;
        frame.right = viewport->Pos.x + viewport->Size.x;
        frame.bottom = bottom;
        frame.text = ctx.text;
        // A modal window takes all input: a click on its buttons must not also move the caret.
        const bool modal = app->pending_confirm || app->error_text;
        // Null input is how the view is told to ignore the mouse and keys while it still draws.
        frame.input = modal ? nullptr : ctx.input;
        frame.frame_number = ctx.frame_number;
        RepaintHub* hub = ctx.repaint;
        // Captures the hub pointer by value, as ctx is only a parameter of this call, and does
        // nothing when there is no hub.
        frame.repaint_after = [hub](int ms) {
            if (hub) hub->request_after(std::chrono::milliseconds(ms));
        };
        TextView::show(frame, *doc, options);
        ImGui::End();
        ImGui::PopStyleVar();
        for (const ViewRequest& r : requests) {
            if (r.kind == ViewRequest::Kind::TooLong) {
                // The copy job for selections above 4 MiB is not built yet; the user is told so.
                app->set_status(std::string(translate("The selection is too large to copy this way (over 4 MB).")));
                app->record_unapplied("start_copy_job", doc->id());
            } else if (r.kind == ViewRequest::Kind::Escape && app->settings.zen_mode) {
                app->settings.zen_mode = false;
            }
        }
        if (dump) write_view_dump(*dump, *app, runs);
        // The open job's progress and the indexer's counts arrive without input.
        if (!doc->ready() || !doc->tree.line_index() || !doc->tree.line_index()->complete()) {
            // Asks for about ten frames a second until the document is ready and its line index
            // complete, then stops, so an idle window is not redrawn for this.
            if (ctx.repaint) ctx.repaint->request_after(std::chrono::milliseconds(100));
        }
    };
    hooks[FrameStep::Dialogs] = [app](FrameContext&) {
        draw_tab_switcher(*app);
        // A copy and not a reference, because the comparison below needs the buttons as they were
        // before the dialogs were drawn.
        const std::vector<DialogButton> before = app->dialog_buttons;
        show_confirm_dialog(*app);
        show_error_dialog(*app);
        // One more frame after the buttons moved, so the view dump shows where they are now.
        if (app->dialog_buttons != before) notify(app->repaint);
    };
    hooks[FrameStep::EndOfFrame] = [app](FrameContext& ctx) {
        std::string title = app->window_title();
        // The window title is set only when it differs from the last one, which saves a call to
        // the window system in each frame.
        if (title != app->frame.last_title) {
            if (ctx.shell) ctx.shell->set_title(title);
            app->frame.last_title = std::move(title);
        }
        if (!app->tasks.tasks.empty() && ctx.repaint) ctx.repaint->request_after(std::chrono::milliseconds(100));
        app->note_frame_time(ctx.start, FrameContext::Clock::now());
    };
    // Relies on two earlier steps: Start, which may leave the placement empty, and Fullscreen,
    // which keeps settings.fullscreen current.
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
        app->file_chooser = platform::FileChooser::from_environment();
        app->system_programs = platform::SystemPrograms::from_environment();
        app->welcome_on = creation.normal_run;
        app->handle_open_request(creation.request);
        // Checked after the open request, so the untitled tab appears only when the request
        // produced no tab.
        if (app->tabs.empty()) app->new_untitled_tab();
        AppFrameOptions options;
        options.view_dump = creation.view_dump;
        options.restore_placement = creation.normal_run;
        // Outside a normal run the path stays empty and restore_placement is false, so such a run
        // is not tied to the user's state file.
        if (creation.normal_run) options.state_file = default_state_file_path();
        // The local pointer is given up here, and from then on the hooks own the App.
        install_app_frame(std::move(app), hooks, std::move(options));
    };
}

}  // namespace quorvel
