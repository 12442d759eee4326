/*
 * Shows the update dialog and carries out its choices, from the question about automatic checks to
 * restarting into a new version. The state in the update record decides which page is drawn;
 * drawing records the chosen action, and the apply step turns it into a new state. Checks and
 * downloads run on workers, which report by message through the app's sender and do not touch the
 * record themselves. A prepared update is started at exit, and then only if the user asked for the
 * restart.
 */
#include "app/side/update_window.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstring>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "app/commands/dispatcher.h"
#include "app/format.h"
#include "app/session_state.h"
#include "app/shell/message_box.h"
#include "app/side/notes_view.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "platform/system_open.h"
#include "settings.h"
#include "update/install.h"
#include "update/release.h"

namespace quorvel {

// The record lives in the window object, so the dialog and the functions below work on one shared
// state. The window has to be in the window set before either is called.
UpdateRecord& update_record(App& app) { return app.windows.find<UpdateWindow>().record(); }
const UpdateRecord& update_record(const App& app) { return app.windows.find<UpdateWindow>().record(); }

namespace {

using namespace update_action;
constexpr std::uint64_t kDay = 24 * 3600;

// Falls back to 0.0.0 when the program's own version text does not parse, so that callers have no
// missing version to deal with.
Version running_version() { return parse_version(version_text(kProgramVersion)).value_or(Version{0, 0, 0}); }

// Brings the text to about 21.3 pixels (16 * 4 / 3) whatever the base size: at 16 the scale is
// about 1.33. A base of zero gives a scale of 1 instead of a division by zero. The scale belongs
// to the whole window, so it is put back for the text that follows.
void heading(std::string_view text) {
    const float base = ImGui::GetFontSize();
    ImGui::SetWindowFontScale(base > 0 ? 16.0f * 4 / 3 / base : 1.0f);
    outside_text(text);
    ImGui::SetWindowFontScale(1.0f);
}

// The wrap position is counted from the window's left edge, not from the cursor, so the cursor's
// own offset is added. The 560 matches the content width given to the modal.
void wrapped(std::string_view text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560);
    outside_text(text);
    ImGui::PopTextWrapPos();
}

// Buttons side by side; answers the index pressed.
std::optional<std::size_t> buttons(std::initializer_list<std::pair<std::string_view, std::string_view>> named) {
    // The texts are completed before the first button takes one. Filling both lists in one pass
    // could move a string, as the vector grows, while a button still refers to it.
    std::vector<std::string> texts;
    for (const auto& [name, english] : named) texts.emplace_back(translate(english));
    std::vector<RowButton> row;
    std::size_t i = 0;
    for (const auto& [name, english] : named) row.push_back(RowButton{.name = name, .text = texts[i++]});
    return button_row("update", row).pressed;
}

// The pressed button's action: the first of `actions` for button 0, and so on.
void choose(std::optional<UpdateAction>& out, std::optional<std::size_t> pressed, std::vector<UpdateAction> actions) {
    // With nothing pressed, `out` keeps its value. The page of an offer depends on this: it calls
    // here more than once in a frame, and a link clicked earlier must not be lost. A press beyond
    // the list is ignored.
    if (pressed && *pressed < actions.size()) out.emplace(std::move(actions[*pressed]));
}

}  // namespace

// While a confirmation or an error is up the dialog steps aside, but its state is kept, so it
// comes back when the other one is gone.
bool UpdateWindow::shown(const App& app) const {
    return !update_record(app).state.is<UpdateState::Hidden>() && !pending_confirm(app) && !error_shown(app);
}

// Picks the page by the record's state and notes the answer in `action_`, `auto_check_` and
// `dismissed_`. All three are cleared first, so an old answer cannot be taken for one given in
// this frame.
void UpdateWindow::draw(const App& app, WindowFrame&) {
    action_.reset();
    auto_check_.reset();
    dismissed_ = false;
    ModalOptions options;
    options.content_width = 560;
    Modal modal("update", options);
    if (!modal.visible()) return;
    const UpdateState& state = update_record(app).state;
    const std::string current = version_text(running_version());
    if (state.is<UpdateState::Asking>()) {
        heading(translate("Check for updates automatically?"));
        wrapped(translate("Quorvel can ask GitHub once a day whether a newer version is out. Only that request goes out, "
                          "with Quorvel's version; nothing about you or your files."));
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560);
        ImGui::TextDisabled("%s", translate("Help → Check for updates… works either way, and the Help menu changes this choice later."));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 6));
        // Buttons and actions are matched by position, so both lists must keep the same order.
        choose(action_, buttons({{"check-automatically", "Check automatically"}, {"dont-check", "Don't check"}}),
               {SetAutoCheck{true}, SetAutoCheck{false}});
    } else if (state.is<UpdateState::Checking>()) {
        spinner();
        outside_text(translate("Checking for updates…"));
        note_item("update/checking");
        ImGui::Dummy(ImVec2(0, 6));
        // Cancel hides the dialog and does not stop the check: that worker is given no cancel
        // flag, so it runs on and still sends its result.
        choose(action_, buttons({{"cancel", "Cancel"}}), {Dismiss{}});
    } else if (const auto* offer = std::get_if<UpdateState::Available>(&state.value)) {
        const UpdateReleaseData* data = offer->release.data.get();
        heading(translate("Update available"));
        const std::string text = translate_format("Quorvel {new} is available. You have {current}.",
                                                  {{"new", version_text(offer->release.version)}, {"current", current}});
        outside_text(text);
        note_item("update/offer", true, text);
        ImGui::Dummy(ImVec2(0, 6));
        // An offer without release data shows just its version line and the checkbox, as the
        // notes, the page and the plan all come from the data.
        if (data) {
            ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
            if (ImGui::BeginChild("notes", ImVec2(560, 200), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
                if (const auto url = release_notes_view(data->notes)) action_ = OpenUrl{*url};
            }
            // ImGui wants EndChild after BeginChild whatever that returned, so it stands outside
            // the condition. The pop takes back the two style values pushed above.
            ImGui::EndChild();
            ImGui::PopStyleVar(2);
            ImGui::TextColored(ImColor(role_text(ColourRole::Info)), "%s", translate("Full release notes on GitHub"));
            // Plain coloured text made into a link by testing the item just drawn, so nothing may
            // be drawn between the two lines.
            if (ImGui::IsItemClicked()) action_ = OpenUrl{data->page_url};
            ImGui::Dummy(ImVec2(0, 6));
            const std::string page = data->page_url;
            // The plan decides which choices are offered. A copy that can be replaced in place
            // gets "Update now", one owned by a package manager gets the command to run, and
            // without either there is the download page.
            if (std::holds_alternative<install_plan::ReplaceFile>(data->plan)) {
                choose(action_, buttons({{"update-now", "Update now"}, {"later", "Remind me later"}, {"skip", "Skip this version"}}),
                       {UpdateNow{}, Dismiss{}, SkipVersion{}});
            } else if (const auto* owned = std::get_if<install_plan::PackageManager>(&data->plan)) {
                const PackageNotice notice = package_manager_notice(owned->owner);
                wrapped(notice.notice);
                outside_text(notice.command);
                ImGui::SameLine();
                // Copying leaves the dialog open, so the user can still choose one of the buttons
                // below.
                choose(action_, buttons({{"copy", "Copy"}}), {CopyText{notice.command}});
                if (owned->owner == 5) {
                    choose(action_, buttons({{"download-page", "Open download page"}, {"later", "Remind me later"}, {"skip", "Skip this version"}}),
                           {OpenUrl{page}, Dismiss{}, SkipVersion{}});
                } else {
                    choose(action_, buttons({{"later", "Remind me later"}, {"skip", "Skip this version"}}), {Dismiss{}, SkipVersion{}});
                }
            } else {
                wrapped(translate("This release has no download for your platform."));
                choose(action_, buttons({{"download-page", "Open download page"}, {"later", "Remind me later"}, {"skip", "Skip this version"}}),
                       {OpenUrl{page}, Dismiss{}, SkipVersion{}});
            }
        }
        // The checkbox edits a local copy, because the app is const here, and apply stores the new
        // value. It is kept apart from the action, so ticking it does not close the dialog.
        bool check = app.settings.update_check;
        if (ImGui::Checkbox(outside_label(translate("Check for updates automatically"), "auto-check").c_str(), &check))
            auto_check_ = check;
    } else if (const auto* down = std::get_if<UpdateState::Downloading>(&state.value)) {
        heading(translate_format("Downloading Quorvel {v}", {{"v", version_text(down->release.version)}}));
        ImGui::Dummy(ImVec2(0, 6));
        const std::uint64_t done = down->done.get(), total = down->total.get();
        // The total can be zero, and the bar then stays empty instead of dividing by it. With 5 MB
        // done of 20 MB the fraction is 0.25, and it is capped at 1 in case more arrives than was
        // announced.
        const float fraction = total == 0 ? 0.0f : std::min(1.0f, float(double(done) / double(total)));
        const std::string text = translate_format("{done} of {total}", {{"done", format_size(done)}, {"total", format_size(total)}});
        ImGui::ProgressBar(fraction, ImVec2(560, 0), text.c_str());
        note_item("update/progress", true, text);
        ImGui::Dummy(ImVec2(0, 6));
        // Cancelling sets a flag that the worker has yet to notice. Until the state changes, a
        // disabled button shows that the press was taken.
        if (down->cancel.is_set()) {
            ImGui::BeginDisabled();
            ImGui::Button(translate("Cancelling…"));
            ImGui::EndDisabled();
        } else {
            choose(action_, buttons({{"cancel", "Cancel"}}), {CancelDownload{}});
        }
    } else if (state.is<UpdateState::Ready>()) {
        // The prepared update is held beside the state and can be null; the heading then falls
        // back to the running version.
        const PreparedUpdate* ready = update_record(app).ready.get();
        heading(translate_format("Quorvel {v} is ready", {{"v", ready ? version_text(ready->version) : current}}));
        if (ready && ready->kind == 1)
            wrapped(translate("The new version starts the next time you open Quorvel. Restart now to switch to it; your open files reopen."));
        note_item("update/ready");
        ImGui::Dummy(ImVec2(0, 6));
        choose(action_, buttons({{"restart", "Restart now"}, {"later", "Later"}}), {RestartNow{}, Dismiss{}});
    } else if (state.is<UpdateState::UpToDate>()) {
        heading(translate("Quorvel is up to date"));
        outside_text(translate_format("You have the latest version, {v}.", {{"v", current}}));
        note_item("update/up-to-date");
        ImGui::Dummy(ImVec2(0, 6));
        choose(action_, buttons({{"ok", "OK"}}), {Dismiss{}});
    } else if (const auto* failed = std::get_if<UpdateState::Failed>(&state.value)) {
        heading(failed->title);
        wrapped(failed->message);
        note_item("update/failed", true, failed->message);
        ImGui::Dummy(ImVec2(0, 6));
        choose(action_, buttons({{"download-page", "Open download page"}, {"close", "Close"}}),
               {OpenUrl{std::string(kProjectPage) + "/releases/latest"}, Dismiss{}});
    }
    // Escape or a click outside the window; apply decides what that means in each state.
    dismissed_ = modal.escape() || clicked_outside_modal();
}

// The checkbox is handled first and by itself, since it can change in a frame without any action.
void UpdateWindow::apply(App& app) {
    if (const auto check = std::exchange(auto_check_, std::nullopt)) {
        app.settings.update_check = *check;
        // Using the checkbox counts as an answer, so put_update_question will not ask afterwards.
        app.settings.update_asked = true;
        app.session_changed();
    }
    // Moved out of the window, so the action is carried out once and does not depend on members
    // that the next draw clears.
    std::optional<UpdateAction> action = std::exchange(action_, std::nullopt);
    // Escape or a click outside dismisses any state but a download, which only its Cancel
    // button stops.
    if (!action && std::exchange(dismissed_, false) && !update_record(app).state.is<UpdateState::Downloading>()) {
        // Closing the question is not an answer. It is marked as put off in the record, and the
        // settings still say that the user has not been asked.
        if (update_record(app).state.is<UpdateState::Asking>()) update_record(app).question_put_off = true;
        action = Dismiss{};
    }
    // The download's bar moves without input: the frame's running work repaints it every 100 ms.
    if (!action) return;
    apply_update_action(app, *action);
    notify(app.repaint);
}

// Most branches end by putting an empty state in place, which hides the dialog. Copying,
// cancelling a download and a refused restart leave it open.
void apply_update_action(App& app, const UpdateAction& action) {
    UpdateRecord& update = update_record(app);
    if (std::holds_alternative<UpdateNow>(action)) {
        // The state is taken out before it is examined, so the dialog is already hidden if there
        // turns out to be no offer or no data. `offer` points into this local, which has to live
        // until the worker has its own copy of the release.
        UpdateState taken = std::exchange(update.state, UpdateState{});
        auto* offer = std::get_if<UpdateState::Available>(&taken.value);
        if (!offer || !offer->release.data) return;
        UpdateState::Downloading running{offer->release, ProgressCounter(0), ProgressCounter(0), CancelFlag()};
        // The captured counters and flag are those of the state stored below: the worker reports
        // through them, and the dialog reads the progress and asks for the stop.
        spawn_worker(thread_names::update_download,
                     [release = offer->release, done = running.done, total = running.total, cancel = running.cancel,
                      sender = app.message_sender, repaint = app.repaint, remote = engine_settings().remote] {
                         // Starts out as the refusal text, which stands if the plan is not a
                         // replacement in place. Otherwise the prepared update or the installer's
                         // error takes its place.
                         UpdateDownloadResult result{std::string(translate("This copy of Quorvel cannot update itself."))};
                         if (const auto* plan = std::get_if<install_plan::ReplaceFile>(&release.data->plan)) {
                             auto installed = install_in_place(plan->asset, plan->target, done, total, cancel, remote);
                             if (installed)
                                 result.value = std::make_shared<PreparedUpdate>(PreparedUpdate{1, plan->target, release.version});
                             else
                                 result.value = installed.error();
                         }
                         // The outcome goes back as a message, so the record is not changed from
                         // the worker's thread. A check sends its result by the same message type.
                         sender.send(msg::UpdateDownloaded{std::make_shared<UpdateResult>(UpdateResult{std::move(result)})});
                         notify(repaint);
                     });
        // Comes after the worker has been started because it moves from `running`, whose members
        // the capture list copies.
        update.state.value = std::move(running);
    } else if (std::holds_alternative<Dismiss>(action)) {
        update.state = UpdateState{};
    } else if (std::holds_alternative<SkipVersion>(action)) {
        if (const auto* offer = std::get_if<UpdateState::Available>(&update.state.value)) {
            app.settings.skip_version = offer->release.version;
            // Saved at once when the session is being saved at all, so the skipped version is
            // remembered even if the program does not end in the normal way.
            if (app.run.session_saving) save_app_session_now(app);
        }
        update.state = UpdateState{};
    } else if (std::holds_alternative<CancelDownload>(action)) {
        // Sets the flag and keeps the state, so the dialog goes on showing the download as being
        // cancelled.
        if (const auto* down = std::get_if<UpdateState::Downloading>(&update.state.value)) down->cancel.set();
    } else if (std::holds_alternative<RestartNow>(action)) {
        // A restart closes the program, so it is refused while a tab has a disk operation running
        // or a load in its finalizing phase.
        const bool saving = std::any_of(app.tabs.begin(), app.tabs.end(), [](const auto& d) {
            return d->disk_op_running() || d->load_state.phase == LoadPhase::Finalizing;
        });
        if (saving) {
            // The update stays ready; the dialog comes back once the error is dismissed.
            show_error(app, std::string(translate("A file is being saved. Restart Quorvel when saving has finished.")));
            return;
        }
        // This just asks for the window to close. The new program is started by
        // finish_update_at_exit, which looks at `restart_requested`.
        update.state = UpdateState{};
        update.restart_requested = true;
        app.run.close_window_requested = true;
    } else if (const auto* set = std::get_if<SetAutoCheck>(&action)) {
        app.settings.update_check = set->on;
        app.settings.update_asked = true;
        update.state = UpdateState{};
        app.session_changed();
    } else if (const auto* open = std::get_if<OpenUrl>(&action)) {
        open_web_address(open->url);
        update.state = UpdateState{};
    } else if (const auto* copy = std::get_if<CopyText>(&action)) {
        (void)copy_or_show_refusal(app, copy->text);
    }
}

// One check runs at a time. If the user asks while an automatic one is under way, the dialog
// changes to the checking page but no second worker is started, which is why the state is set
// before the test.
void start_update_check(App& app, bool asked) {
    UpdateRecord& update = update_record(app);
    if (asked) update.state.value = UpdateState::Checking{};
    if (update.check_running) return;
    update.check_running = true;
    std::optional<ThisCopy> copy;
    // With an override the check is made as if that program file were the running copy.
    if (update.program_override) copy = ThisCopy{*update.program_override, std::nullopt, false};
    spawn_worker("update-check", [feed = update.feed, sender = app.message_sender, repaint = app.repaint,
                                  remote = engine_settings().remote, copy] {
        UpdateResult result{check_for_update(feed, running_version(), copy.value_or(ThisCopy::of_running_program()), remote)};
        sender.send(msg::UpdateDownloaded{std::make_shared<UpdateResult>(std::move(result))});
        notify(repaint);
    });
}

// Returns without a check unless the user has agreed, none is running, any retry time has passed
// and a day has gone by since the last one.
void start_automatic_update_check(App& app) {
    const AppSettings& s = app.settings;
    // Only with the user's yes (put_update_question asks for it).
    if (!s.update_asked || !s.update_check || update_record(app).check_running) return;
    // The retry time is measured on the steady clock, so setting the computer's clock neither
    // shortens nor lengthens the wait.
    if (update_record(app).retry_at && std::chrono::steady_clock::now() < *update_record(app).retry_at) return;
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch()).count());
    // Both times are in seconds. After a check at 1,000,000 the next is due from 1,086,400 on, and
    // a stored zero skips the wait. The day is added to the old time rather than subtracting the
    // two, because an unsigned difference would wrap if the clock had been set back.
    if (s.last_update_check != 0 && now < s.last_update_check + kDay) return;
    start_update_check(app, false);
}

// Asks just when `earlier_start` is set, `files_asked` is not, and the user has neither answered
// nor put the question off.
void put_update_question(App& app, bool earlier_start, bool files_asked) {
    if (!earlier_start || files_asked || app.settings.update_asked || update_record(app).question_put_off) return;
    // The question does not replace a page that is already showing, such as an offer or a running
    // download.
    if (!update_record(app).state.is<UpdateState::Hidden>()) return;
    update_record(app).state.value = UpdateState::Asking{};
}

// Takes the prepared update out of the record, so a second call finds nothing to start. Without a
// requested restart it returns without starting anything.
void finish_update_at_exit(App& app) {
    const std::shared_ptr<PreparedUpdate> ready = std::exchange(update_record(app).ready, nullptr);
    if (!ready || ready->kind != 1 || !update_record(app).restart_requested) return;
    // The session is saved before the new program starts, so that the open files are on record by
    // the time it looks for them.
    if (app.run.session_saving) save_app_session_now(app);
    const auto started = platform::start_program(platform::SystemCommand{ready->file.string(), {}, std::nullopt});
    if (!started)
        show_message_box("Quorvel", translate_format("Could not start the update: {e}", {{"e", std::strerror(started.error())}}), true);
}

// Passes true for `asked`, so the checking page appears at once; the consent and the daily
// interval are tested only on the automatic path.
void run_check_updates(CommandContext& context, Command) { start_update_check(context.app, true); }

}  // namespace quorvel
