/*
 * Lets the user pick two text tabs, runs the comparison on a worker thread and shows the lines
 * found in a docked panel. The dialog and the panel work alike: draw gets a const App and records
 * at most one choice, and apply then carries it out and may change the app. Both Find and "run
 * again" go through start_only_in, which replaces the panel's run. Panel and worker share the
 * result slot, the cancel flag and the progress, while the worker reads snapshots of the two
 * texts. Tabs are kept as ids and looked up again at each use, since a tab may be closed in
 * between.
 */
#include "app/comparison/onlyin/only_in_window.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/comparison/onlyin/only_in_jobs.h"
#include "app/find/filter/result_row.h"
#include "app/tabs/output_paths.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "jobs/thread_names.h"
#include "view/fonts/widget_font.h"
#include "view/view_frame.h"

namespace quorvel {

namespace {

// Null when the tab has been closed since its id was noted, so callers test the result before use.
const Document* tab_of(const App& app, std::uint64_t id) {
    const auto index = app.tab_index_of(id);
    return index ? app.tabs[*index].get() : nullptr;
}

// The drop-down list of text tabs for one side; its face names the chosen tab.
void tab_chooser(const char* id, std::string_view item, const std::vector<OnlyInChoice>& choices, std::uint64_t& value) {
    // Stays empty when the chosen id is not among the choices, for instance after its tab was
    // closed or switched to the hex view.
    std::string face;
    for (const OnlyInChoice& c : choices) {
        if (c.document_id == value) face = c.name;
    }
    ImGui::SetNextItemWidth(240);
    if (ImGui::BeginCombo(id, face.c_str())) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            // The index as id keeps two tabs with the same name apart.
            ImGui::PushID(static_cast<int>(i));
            if (outside_row(choices[i].name, choices[i].document_id == value)) value = choices[i].document_id;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    note_item(item, true, face);
}

// Edits the settings in place. The mask is plain text here; it is not compiled until
// start_only_in, so a half-typed expression does no harm while the dialog is open.
void ignore_options(CompareSettings& s) {
    ImGui::AlignTextToFramePadding();
    outside_text(translate("Ignore:"));
    ImGui::SameLine();
    ImGui::Checkbox(outside_label(translate("white space"), "only-in-ws").c_str(), &s.ignore_white_space);
    note_item("only-in-dialog/white-space");
    ImGui::SameLine();
    ImGui::Checkbox(outside_label(translate("case"), "only-in-case").c_str(), &s.ignore_case);
    note_item("only-in-dialog/case");
    ImGui::SameLine();
    ImGui::Checkbox(outside_label(translate("timestamps"), "only-in-time").c_str(), &s.ignore_timestamps);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("The time at the start of each line")).c_str());
    note_item("only-in-dialog/timestamps");
    ImGui::SameLine();
    outside_text(translate("mask"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    text_field("##only-in-mask", s.mask, "req=[0-9a-f]+");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(translate("A regular expression; its matches do not count (ids, durations)")).c_str());
    note_item("only-in-dialog/mask", true, s.mask);
}

// The panel's monospace font at the text's size, at most 14 points. The scale belongs to each
// window, so the list's own child window sets it again.
constexpr float kPanelFontPoints = 14.0f;

void scale_panel_font(const App& app) {
    // The factor is capped at 1, so the font is shrunk to match a small text size but never
    // enlarged beyond the size it was made for.
    ImGui::SetWindowFontScale(std::min(1.0f, text_pixels(std::min(app.settings.font_size, kPanelFontPoints)) / kMonospaceWidgetPx));
}

}  // namespace

// Joins the sections of the row layout into one string, which serves both as the row's label and
// as the text noted for the probe.
std::string only_in_row_text(const PieceTree& a, std::uint64_t offset) {
    std::string text;
    for (const RowSection& section : result_row_layout(a, offset, nullptr, false)) text += section.text;
    return text;
}

// Tabs that are still loading or show the hex view are left out. The result holds positions in
// app.tabs, good only until the tabs change, so what outlives the call is stored as ids.
std::vector<std::size_t> text_tab_indexes(const App& app) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i]->ready() && !app.tabs[i]->hex_view()) out.push_back(i);
    }
    return out;
}

std::vector<OnlyInChoice> only_in_tab_choices(const App& app, const std::vector<std::size_t>& indexes) {
    std::vector<OnlyInChoice> out;
    out.reserve(indexes.size());
    for (const std::size_t i : indexes) out.push_back({app.tabs[i]->id(), app.tabs[i]->tab_name()});
    return out;
}

// Fills in the dialog's state, which is what opens it. With fewer than two text tabs there is
// nothing to compare, and the status line says what to do instead.
void open_only_in(App& app) {
    const std::vector<std::size_t> texts = text_tab_indexes(app);
    if (texts.size() < 2) {
        app.set_status(std::string(translate("Open the other file in a tab too, then look for the lines only in one of them.")));
        return;
    }
    const bool active_is_text = std::find(texts.begin(), texts.end(), app.active_tab) != texts.end();
    const std::size_t a = active_is_text ? app.active_tab : texts.front();
    // B is the first text tab that is not A. With text tabs 0, 2 and 3, active tab 2 gives A = 2
    // and B = 0; active tab 0 gives A = 0 and B = 2; active tab 1, not a text, gives A = 0 and B =
    // 2.
    const std::size_t b = a == texts.front() ? texts[1] : texts.front();
    std::optional<OnlyInDialogState>& dialog = app.windows.find<OnlyInDialog>().state();
    // A dialog that is already open keeps the options set in it, while its two tabs are chosen
    // afresh; otherwise the options last used for comparing are taken.
    const CompareSettings settings = dialog ? dialog->settings : compare_settings(app);
    dialog = OnlyInDialogState{settings, app.tabs[a]->id(), app.tabs[b]->id()};
}

// Takes the settings by value, because "run again" passes those of the very run that panel.close()
// destroys below.
void start_only_in(App& app, std::uint64_t a, std::uint64_t b, CompareSettings settings) {
    // Compiled before anything is touched: a mask that is not a valid expression gives a message,
    // and the run already in the panel stays.
    auto options = build_mask_regex(settings);
    if (!options) {
        app.set_status(std::move(options.error()));
        return;
    }
    const Document* doc_a = tab_of(app, a);
    const Document* doc_b = tab_of(app, b);
    if (!doc_a || !doc_b) return;
    OnlyInPanel& panel = app.windows.find<OnlyInPanel>();
    // Cancels the earlier run and drops it. Its worker keeps its own slot, so whatever it still
    // writes cannot reach the new run's result.
    panel.close();
    OnlyInRun run;
    run.b_name = doc_b->tab_name();
    run.settings = std::move(settings);
    run.result = JobSlot<OnlyInResult>(OnlyInResult{});
    run.a = a;
    // Noted in the same call that takes the snapshot, so the version belongs to exactly the text
    // whose offsets will be listed.
    run.a_version = doc_a->version();
    run.b = b;
    // The captures are copies made before `run` is moved into the panel, and the worker holds no
    // pointer to a document. Editing or closing either tab during the run is therefore possible.
    spawn_worker(thread_names::only_in,
                 [ta = doc_a->tree.snapshot(), tb = doc_b->tree.snapshot(),
                  opts = std::make_shared<const CompareOptions>(std::move(*options)), slot = run.result,
                  cancel = run.cancel, progress = run.progress, repaint = app.repaint] {
                     run_only_in_list(ta, tb, *opts, slot, cancel, progress, repaint);
                 });
    panel.run() = std::move(run);
}

// The listed offsets are positions in one version of A. Once A has another version they may point
// elsewhere, so saving, copying and jumping are refused.
bool only_in_outdated(const App& app, const OnlyInRun& run) {
    const Document* a = tab_of(app, run.a);
    return !a || a->version() != run.a_version || !tab_of(app, run.b);
}

// False without a run; otherwise the worker's own finished flag decides, so a cancelled run counts
// as running until its worker has stored the final state.
bool only_in_running(const App& app) {
    const auto& run = app.windows.find<OnlyInPanel>().run();
    return run && !run->result.update([](const OnlyInResult& r) { return r.finished; });
}

void run_only_in(CommandContext& context, Command) { open_only_in(context.app); }

// --- the dialog ---

void OnlyInDialog::draw(const App& app, WindowFrame&) {
    choice_.reset();
    OnlyInDialogState& s = *state_;
    // Rebuilt for each drawing, so tabs opened, closed or renamed while the dialog is up show at
    // once.
    const std::vector<OnlyInChoice> choices = only_in_tab_choices(app, text_tab_indexes(app));
    ToolWindow frame("only-in-dialog", translate("Lines only in one file"), ToolWindowOptions{});
    if (frame.visible()) {
        outside_text(translate("Lists the lines of one file that occur nowhere in the other, whatever their order."));
        if (ImGui::BeginTable("only-in", 2)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            outside_text(translate("Lines of"));
            ImGui::TableNextColumn();
            tab_chooser("##only-in-a", "only-in-dialog/a", choices, s.a);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            outside_text(translate("not found in"));
            ImGui::TableNextColumn();
            tab_chooser("##only-in-b", "only-in-dialog/b", choices, s.b);
            ImGui::SameLine();
            if (ImGui::SmallButton("\xE2\x87\x85##only-in-swap")) std::swap(s.a, s.b);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("The other way round")).c_str());
            note_item("only-in-dialog/swap");
            ImGui::EndTable();
        }
        ignore_options(s.settings);
        ImGui::TextDisabled("%s",
                            std::string(translate("Log lines rarely repeat exactly: ignore the timestamps, and mask ids and durations.")).c_str());
        // A file compared with itself could have no lines of its own, so Find is disabled while
        // both sides name the same tab.
        const bool differ = s.a != s.b;
        ImGui::BeginDisabled(!differ);
        if (ImGui::Button(outside_label(translate("Find"), "only-in-find").c_str())) choice_ = Find{};
        ImGui::EndDisabled();
        note_item("only-in-dialog/find", differ);
    }
    // Find wins when both happen in the same frame.
    if (frame.closed() && !choice_) choice_ = Close{};
}

// Takes the choice out so that it is acted on once, and empties state_ before starting the run,
// which closes the dialog for Find and Close alike.
void OnlyInDialog::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    const OnlyInDialogState s = std::move(*state_);
    state_.reset();
    if (!chosen<Find>(choice)) return;
    start_only_in(app, s.a, s.b, s.settings);
    // Remembered even when the mask did not compile, so the next dialog opens with the text the
    // user typed and can correct.
    compare_settings(app) = s.settings;
}

// --- the panel ---

void OnlyInPanel::close() {
    if (run_) run_->cancel.set();
    run_.reset();
}

// Needs a run, since run_ is dereferenced at once. The state of the result is read afresh in each
// frame, which is how the list grows while the worker is still going.
void OnlyInPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    const OnlyInRun& run = *run_;
    const Document* a = tab_of(app, run.a);
    DockedPanel frame("only-in", *this, 220);
    // Returns before the font is pushed, so pushes and pops stay balanced.
    if (!a) return;  // the run is dropped in apply
    ImFont* mono = widget_monospace_font();
    if (mono) {
        ImGui::PushFont(mono);
        scale_panel_font(app);
    }
    std::optional<OnlyInStatus> status;
    Counts counts;
    std::size_t listed = 0;
    bool capped = false, finished = false;
    std::optional<std::string> error;
    double seconds = 0;
    // All the figures are copied in one call, so the header, buttons and list of this frame
    // describe the same moment. The two parts of the time are joined here: 1 second and 250000000
    // nanoseconds become 1.25.
    run.result.update([&](const OnlyInResult& r) {
        status = r.status;
        counts = {r.only, r.common};
        listed = r.offsets.size();
        capped = r.capped;
        finished = r.finished;
        error = r.error;
        seconds = double(r.elapsed_seconds) + double(r.elapsed_nanoseconds) / 1e9;
    });
    const bool outdated = only_in_outdated(app, run);
    // An empty status compares unequal to Done, so a run under way or cancelled gets the header
    // without counts.
    const bool done = status == OnlyInStatus::Done;

    ImGui::AlignTextToFramePadding();
    std::string header = done ? translate_format("{n} lines of {a} are not in {b}", {{"n", group_thousands(counts.only)},
                                                                                     {"a", a->tab_name()},
                                                                                     {"b", run.b_name}})
                              : translate_format("Lines of {a} not in {b}", {{"a", a->tab_name()}, {"b", run.b_name}});
    outside_text(header);
    if (done) {
        ImGui::SameLine();
        const std::string both = translate_format("({n} in both)", {{"n", group_thousands(counts.common)}});
        outside_text(both);
        header += " " + both;
    }
    note_item("only-in/header", true, header);
    if (const auto what = compare_options_text(run.settings)) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", translate_format("ignoring {what}", {{"what", *what}}).c_str());
    }
    if (capped) {
        ImGui::SameLine();
        const std::string note = translate_format("(list capped at {n}; Save lines writes all)",
                                                  {{"n", group_thousands(kOnlyInListLimit)}});
        outside_text(note);
        note_item("only-in/capped", true, note);
    }
    ImGui::SameLine();
    if (error) {
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
        outside_text(*error);
        ImGui::PopStyleColor();
        note_item("only-in/status", true, *error);
    } else if (finished) {
        const std::string took = std::string(translate("in")) + " " + fmt::format("{:.2f}s", seconds);
        outside_text(took);
        note_item("only-in/status", true, took);
    }
    // The text beside the bar cuts the percentage off rather than rounding it: 0.437 shows as 43%.
    const float fraction = float(run.progress.fraction());
    const JobLineChoice line = job_line("only-in", {.running = !error && !finished,
                                                    .fraction = fraction,
                                                    .bar_width = 160,
                                                    .bar_text = fmt::format("{}%", int(fraction * 100)),
                                                    .stale = finished && outdated,
                                                    .small_buttons = true,
                                                    .stale_text = translate("(outdated, run again)"),
                                                    .progress_id = "status",
                                                    .stale_id = "outdated"});
    if (line.cancel) choice_ = Cancel{};
    if (line.run_again) choice_ = RunAgain{};
    // The buttons at the right end.
    const bool can_save = finished && !outdated && !error;
    const bool can_copy = finished && !outdated && listed > 0;
    const std::string save_text = outside_label(translate("Save lines\xE2\x80\xA6"), "only-in-save");
    const std::string copy_text = outside_label(translate("Copy lines"), "only-in-copy");
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measures a label as SmallButton will draw it: the part after ## is an id and takes no width,
    // and the frame padding counts on both sides.
    const auto small_width = [&](std::string_view label) {
        return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x + style.FramePadding.x * 2;
    };
    // Room for the three buttons and the spacing around them, worked out in advance because they
    // are placed from the row's right end.
    const float right = small_width(copy_text) + small_width(save_text) + small_width("\xC3\x97") + style.ItemSpacing.x * 3;
    at_row_end(right);
    ImGui::BeginDisabled(!can_copy);
    if (ImGui::SmallButton(copy_text.c_str())) choice_ = Copy{};
    ImGui::EndDisabled();
    note_item("only-in/copy", can_copy);
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_save);
    if (ImGui::SmallButton(save_text.c_str())) choice_ = Save{};
    ImGui::EndDisabled();
    note_item("only-in/save", can_save);
    ImGui::SameLine();
    if (ImGui::SmallButton("\xC3\x97##only-in-close")) choice_ = Close{};
    note_item("only-in/close");

    // The list: one row per listed offset, only the visible ones read from A.
    ImGui::BeginChild("only-in-rows", ImVec2(0, 0), false);
    if (mono) scale_panel_font(app);
    // Dims the rows to half while they are outdated. The matching pop below tests the same
    // constant, so the two stay paired.
    if (outdated) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, style.Alpha * 0.5f);
    ImGuiListClipper clipper;
    // The clipper counts in int, hence the cap. The row height given here must equal what a row
    // really takes up, or the rows drift from the scroll position.
    clipper.Begin(int(std::min<std::size_t>(listed, std::size_t(INT32_MAX))), ImGui::GetTextLineHeight() + 4);
    while (clipper.Step()) {
        std::vector<std::uint64_t> slice;
        // Copies just the offsets in view, so reading text from A happens outside the slot and the
        // worker is not held up. Both ends are clamped to the list: rows 90 to 110 of 100 offsets
        // give 90 to 100.
        run.result.update([&](const OnlyInResult& r) {
            const std::size_t from = std::min<std::size_t>(std::size_t(clipper.DisplayStart), r.offsets.size());
            const std::size_t to = std::min<std::size_t>(std::size_t(clipper.DisplayEnd), r.offsets.size());
            slice.assign(r.offsets.begin() + std::ptrdiff_t(from), r.offsets.begin() + std::ptrdiff_t(to));
        });
        for (std::size_t k = 0; k < slice.size(); ++k) {
            const int i = clipper.DisplayStart + int(k);
            ImGui::PushID(i);
            const std::string text = only_in_row_text(a->tree, slice[k]);
            // ImGui adds the item spacing after each row, so it is taken off here to match the
            // clipper: a line height of 14 and a spacing of 4 make a selectable 14 high and a step
            // of 18.
            if (ImGui::Selectable(outside_label(text, "row").c_str(), false, ImGuiSelectableFlags_None,
                                  ImVec2(0, ImGui::GetTextLineHeight() + 4 - style.ItemSpacing.y)))
                choice_ = Jump{slice[k]};
            note_item(fmt::format("only-in/row/{}", i), true, text);
            ImGui::PopID();
        }
    }
    if (outdated) ImGui::PopStyleVar();
    ImGui::EndChild();
    if (mono) ImGui::PopFont();
}

void OnlyInPanel::apply(App& app) {
    // Looks for A before it looks at the choice, so a run whose tab was closed is dropped even
    // when nothing was clicked.
    if (!run_) return;
    const auto choice = std::exchange(choice_, std::nullopt);
    Document* a = app.find_tab(run_->a);
    if (!a) {
        // A is gone: the run is dropped; its job runs to its end and nobody reads the result.
        run_.reset();
        return;
    }
    // Worked out again instead of relying on the buttons' state, which dates from the drawing.
    const bool outdated = only_in_outdated(app, *run_);
    bool finished = false, failed = false;
    run_->result.update([&](const OnlyInResult& res) {
        finished = res.finished;
        failed = res.error.has_value();
    });
    if (!choice) return;
    if (const Jump* jump = chosen<Jump>(choice); jump && !outdated) {
        if (const auto index = app.tab_index_of(run_->a)) app.active_tab = *index;
        a->jump_to_offset(jump->offset);
    }
    // Cancel sets the flag and keeps the run, so the rows found so far stay on show; Close drops
    // them.
    if (chosen<Cancel>(choice)) run_->cancel.set();
    // Saving compares the two texts again rather than writing the listed offsets, because the list
    // may be capped and the file is to hold every line.
    if (chosen<Save>(choice) && finished && !outdated && !failed) {
        Document* b = app.find_tab(run_->b);
        // The run keeps the settings but not the compiled options, which went to its worker, so
        // they are built again.
        auto options = build_mask_regex(run_->settings);
        if (b && options) {
            // Taken before the path is asked for, so edits made while the user chooses a name do
            // not reach the saved file. The callbacks capture nothing of the panel, which may be
            // closed meanwhile.
            PieceTree ta = a->tree.snapshot(), tb = b->tree.snapshot();
            ask_output_path_then(
                app, translate("Save lines"), a->tab_name() + ".only.txt",
                [ta = std::move(ta), tb = std::move(tb), opts = std::make_shared<const CompareOptions>(std::move(*options))](
                    App& app, const std::filesystem::path& target) {
                    start_task(app.tasks, std::string(translate("Saving lines")),
                               [ta, tb, opts, target, sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                                   const ProgressPair progress{task.done, task.total};
                                   TaskOutcome outcome = save_only_lines_to(ta, tb, *opts, target, task.cancel, &progress);
                                   (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                                   // Comes after the send, so the frame it wakes can find the
                                   // message waiting.
                                   notify(repaint);
                               });
                });
        }
    }
    if (chosen<Copy>(choice) && finished && !outdated) {
        // Copies the offsets out of the slot. They fit the snapshot taken next because A was just
        // found to have the version they were made from.
        std::vector<std::uint64_t> offsets = run_->result.update([](const OnlyInResult& res) { return res.offsets; });
        copy_lines_to_clipboard(app, a->id(), [ta = a->tree.snapshot(), offsets = std::move(offsets)] {
            return copy_only_lines(ta, offsets);
        });
    }
    // Both ids and the settings are passed by value, so they survive the replacement of run_
    // inside the call.
    if (chosen<RunAgain>(choice) && app.find_tab(run_->b)) start_only_in(app, run_->a, run_->b, run_->settings);
    if (chosen<Close>(choice)) close();
}

}  // namespace quorvel
