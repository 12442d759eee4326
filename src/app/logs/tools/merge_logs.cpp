/*
 * Gathers ticked tabs in a dialog, takes snapshots of them and merges these in a task into a
 * temporary file. draw gets a const App and records the frame's input in choice_ and ticks_; apply
 * then updates the ticks, starts the merge or closes. The task sends its outcome back as a
 * TaskFinished message. For a merged tab, keep_merged_log stores the labels and matchers that
 * merge_sources and file_matchers look up by document id.
 */
#include "app/logs/tools/merge_logs.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "compress_out.h"
#include "app/shell/file_dialog.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "decompress/unpacked.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "textutil.h"
#include "view/highlight/language.h"

namespace quorvel {

namespace {

// `name` whole when it is at most `width` points wide, else its start and end around "…".
std::string name_within(const std::string& name, float width) {
    if (text_width(name) <= width) return name;
    std::vector<std::size_t> starts;  // of each character
    // UTF-8 continuation bytes have 10 as their top two bits; skipping them leaves offsets at
    // which a cut cannot split a character.
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    // An odd character goes to the start: of ten characters, a keep of 5 takes the first 3 and the
    // last 2.
    const auto cut = [&](std::size_t keep) {
        const std::size_t head = (keep + 1) / 2, tail = keep - head;
        return name.substr(0, starts[head]) + "\u2026" + name.substr(starts[starts.size() - tail]);
    };
    // The most characters that fit, kept half from each end.
    std::size_t lo = 0, hi = starts.size() - 1;
    while (lo < hi) {
        // Rounding up makes lo = mid move forward: with lo 3 and hi 4, rounding down would give 3
        // again and loop forever.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (text_width(cut(mid)) <= width) lo = mid;
        else hi = mid - 1;
    }
    return cut(lo);
}

// The limit holds before numbering: a cut label that also needs " (2)" ends up longer than this.
constexpr std::size_t kLabelChars = 32;

bool is_log_tab(const Document& doc) {
    return doc.ready() && doc.language().tag == LanguageTag::Log && doc.text_length() > 0;
}

// Listed unless it is an untitled tab with nothing in it.
bool listed(const Document& doc) { return static_cast<bool>(doc.path()) || doc.text_length() > 0; }

}  // namespace

// The label at an index belongs to the title at that index; start pairs them with its tabs that
// way.
std::vector<std::string> merge_tab_labels(const std::vector<std::string>& titles) {
    std::vector<std::string> labels;
    for (const std::string& title : titles) {
        std::string base = title;
        // A different byte size shows that take_chars dropped something. A title of 40 characters
        // keeps 31 and gets the ellipsis, 32 in all.
        if (take_chars(title, kLabelChars).size() != title.size()) base = take_chars(title, kLabelChars - 1) + "\u2026";
        std::string label = base;
        // Numbers are tried against the labels given so far, including titles that already end in
        // one: app.log, app.log (2), app.log becomes app.log, app.log (2), app.log (3).
        for (int n = 2; std::find(labels.begin(), labels.end(), label) != labels.end(); ++n)
            label = fmt::format("{} ({})", base, n);
        labels.push_back(std::move(label));
    }
    return labels;
}

// Works on its arguments and not on the App, so a task can run it while the tabs change.
TaskOutcome merge_task_body(const std::vector<MergeInput>& inputs, const std::filesystem::path& output,
                            const ProgressPair& progress, const CancelFlag& cancel) {
    const auto failed = [&](const IoError& e) {
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Failed{translate_format(
            "Could not merge the logs into {file}: {e}", {{"file", display_path(output)}, {"e", e.message}})}};
    };
    if (auto made = create_temp_output_folder(output); !made) return failed(made.error());
    const MergeOutcome merged = merge_logs_to_file(inputs, output, kOutputBuffer, cancel, &progress);
    if (merged.kind == MergeOutcome::Kind::Cancelled) {
        remove_temp_copy(output);
        return {TaskOutcome::Cancelled{}};
    }
    if (merged.kind == MergeOutcome::Kind::Failed) return failed(merged.error);
    std::string text = translate_format("Merged {files} logs: {lines} lines ({size}).",
                                        {{"files", std::to_string(inputs.size())},
                                         {"lines", group_thousands(merged.done.lines)},
                                         {"size", format_size(merged.done.bytes)}});
    if (merged.done.untimed_files > 0)
        text += " " + translate_format("{n} of them had no times; their lines come first.",
                                       {{"n", std::to_string(merged.done.untimed_files)}});
    // The labels go along instead of the titles, so that the matchers are later built from the
    // names the merge was given.
    std::vector<std::string> labels;
    for (const MergeInput& input : inputs) labels.push_back(input.label);
    return {TaskOutcome::Merged{output, std::move(labels), std::move(text)}};
}

void MergeLogsDialog::keep_merged_log(const App& app, std::uint64_t document_id, std::vector<std::string> inputs) {
    // The entries of tabs closed since go with this change.
    merged_.drop_closed([&](std::uint64_t id) { return app.tab_index_of(id).has_value(); });
    // Has to come before the next line, which moves inputs away; the matchers would otherwise be
    // built from an emptied list.
    std::vector<MergedFileMatcher> matchers = merged_log_matchers(inputs);
    merged_.put(document_id, MergedLog{std::move(inputs), std::move(matchers)});
}

// The pointer leads into the entry in merged_, so do not keep it across forget_tab or
// keep_merged_log, which can drop that entry.
const std::vector<std::string>* MergeLogsDialog::merge_sources(std::uint64_t document_id) const {
    const MergedLog* merged = merged_.find(document_id);
    return merged ? &merged->sources : nullptr;
}

const std::vector<MergedFileMatcher>* MergeLogsDialog::file_matchers(std::uint64_t document_id) const {
    const MergedLog* merged = merged_.find(document_id);
    return merged ? &merged->matchers : nullptr;
}

// Earlier ticks are discarded. A log still opening stays unticked, since a ticked one would hold
// back the merge.
void MergeLogsDialog::open(App& app) {
    open_ = true;
    ticked_.clear();
    for (const auto& tab : app.tabs) {
        if (is_log_tab(*tab)) ticked_.insert(tab->id());
    }
    notify(app.repaint);
}

// Tests the button's conditions again, because the method is public and select accepts any ids.
// When they fail, the dialog stays open.
void MergeLogsDialog::start(App& app) {
    std::vector<const Document*> tabs;
    // Walking the tabs instead of the set gives tab order, and the id of a closed tab simply
    // matches nothing.
    for (const auto& tab : app.tabs) {
        if (ticked_.contains(tab->id())) tabs.push_back(tab.get());
    }
    if (tabs.size() < 2) return;
    if (std::any_of(tabs.begin(), tabs.end(), [](const Document* d) { return !d->ready(); })) return;
    std::vector<std::string> titles;
    for (const Document* doc : tabs) titles.push_back(doc->tab_name());
    const std::vector<std::string> labels = merge_tab_labels(titles);
    std::vector<MergeInput> inputs;
    // The task reads this snapshot and not the document, whose raw pointer must not outlive this
    // call.
    for (std::size_t i = 0; i < tabs.size(); ++i) inputs.push_back(MergeInput{labels[i], tabs[i]->tree.snapshot()});
    const std::filesystem::path output = temp_output_path("merged.log");
    open_ = false;
    // The lambda owns what it uses and captures neither this nor app, as it may run after this
    // call has returned.
    start_task(app.tasks, std::string(translate("Merging logs")),
               [inputs = std::move(inputs), output, sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                   const ProgressPair progress{task.done, task.total};
                   auto outcome = std::make_shared<TaskOutcome>(merge_task_body(inputs, output, progress, task.cancel));
                   (void)sender.send(msg::TaskFinished{std::move(outcome), task.id});
                   // Comes after the send, so that the frame it wakes can find the message.
                   notify(repaint);
               });
}

void MergeLogsDialog::draw(const App& app, WindowFrame&) {
    choice_.reset();
    ticks_.clear();
    drawn_ = true;
    ToolWindow frame("merge-logs", translate("Merge logs by time"), ToolWindowOptions{.fit = ToolWindowFit::First});
    if (frame.visible()) {
        push_text_wrap(ImGui::GetFontSize() * 34);
        ImGui::TextUnformatted(translate("Puts the lines of the ticked logs in time order in a new read-only document. "
                                         "Lines without a time (stack traces) stay with the line above. Each line "
                                         "starts with its file's name in that file's colour."));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 4));
        // Counted from ticked_ as it stood before this frame, so a tick made now counts in the
        // next one, which apply asks for.
        std::size_t ticked = 0;
        bool any_opening = false;
        // The first time: as wide as the longest name and as tall as the list (within reason).
        ImVec2 natural(0, 0);
        if (window_measuring()) {
            int rows = 0;
            for (const auto& tab : app.tabs) {
                if (!listed(*tab)) continue;
                ++rows;
                const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(tab->tab_name()) +
                                  ImGui::GetStyle().ItemSpacing.x + text_width("999.9 MiB");
                natural.x = std::max(natural.x, row + ImGui::GetStyle().ScrollbarSize);
            }
            // Room for at least three rows, up to 260: at 30 a row, two tabs give 90 and ten give
            // 260, not 300.
            natural.y = std::min(260.0f, float(std::max(rows, 3)) * ImGui::GetFrameHeightWithSpacing());
        }
        if (ImGui::BeginChild("merge-rows", fill_or_natural(ImVec2(0, std::min(260.0f, ImGui::GetContentRegionAvail().y - 40)), natural))) {
            for (const auto& tab : app.tabs) {
                if (!listed(*tab)) continue;
                // The id comes from the document and not from its position, so a row keeps its
                // identity when other tabs close.
                ImGui::PushID(static_cast<int>(tab->id()));
                bool on = ticked_.contains(tab->id());
                if (on) {
                    ++ticked;
                    any_opening = any_opening || !tab->ready();
                }
                // A name too long for the list gives up its middle, so the size stays in view.
                const std::string size = tab->ready() ? format_size(tab->text_length()) : std::string(translate("opening\u2026"));
                // What the checkbox, two gaps and the size leave for the name: of 400, a box of
                // 20, gaps of 4 and 8 and a size of 60 leave 308.
                const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() -
                                   ImGui::GetStyle().ItemInnerSpacing.x - ImGui::GetStyle().ItemSpacing.x - text_width(size);
                const std::string name = name_within(tab->tab_name(), room);
                // Checkbox changes the local copy; ticked_ itself waits for apply.
                if (ImGui::Checkbox(outside_label(name, "tick").c_str(), &on)) ticks_.emplace_back(tab->id(), on);
                note_item("merge-logs/tab/" + std::to_string(tab->id()), true, on ? "on" : "off");
                // IsItemHovered asks about the item drawn last, so this has to stay between the
                // checkbox and the size.
                if (name != tab->tab_name() && ImGui::IsItemHovered()) {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35);
                    outside_text(tab->tab_name());
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
                ImGui::SameLine();
                ImGui::TextDisabled("%s", size.c_str());
                note_item("merge-logs/size/" + std::to_string(tab->id()), true, size);
                ImGui::PopID();
            }
        }
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 4));
        const bool can_merge = ticked >= 2 && !any_opening;
        const RowButton buttons[] = {
            {.name = "add", .text = translate("Add files\u2026")},
            {.name = "cancel", .text = translate("Cancel")},
            {.name = "merge", .text = translate("Merge"), .enabled = can_merge,
             .tooltip = can_merge ? std::string_view() : translate("Tick at least two logs that have finished opening")},
        };
        const ButtonRow row = button_row("merge-logs", buttons);
        // pressed is an index into buttons, so these numbers must follow the order of that array.
        if (row.pressed == 0u) choice_ = AddFiles{};
        if (row.pressed == 1u) choice_ = Close{};
        if (row.pressed == 2u && can_merge) choice_ = Merge{};
    }
    // A button pressed in the same frame wins over closing the window.
    if (frame.closed() && !choice_) choice_ = Close{};
}

void MergeLogsDialog::apply(App& app) {
    if (!std::exchange(drawn_, false)) return;
    const auto choice = std::exchange(choice_, std::nullopt);
    const auto ticks = std::exchange(ticks_, {});
    // The ticks go in before the choice is carried out, so that a Merge from the same frame
    // includes them.
    for (const auto& [id, on] : ticks) {
        if (on) ticked_.insert(id);
        else ticked_.erase(id);
    }
    if (chosen<AddFiles>(choice)) {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::OpenFiles;
        request.title = std::string(translate("Add files\u2026"));
        // The callback holds a plain this, so the dialog must still exist when the answer comes.
        // An answer without paths changes nothing.
        ask_file_dialog(app, std::move(request), [this](App& app, FileDialogAnswer answer) {
            for (const std::filesystem::path& path : answer.paths) {
                app.open_path(path);
                // No is_log_tab test here: a file of another language can be merged too, but Merge
                // stays disabled while it is still opening.
                if (const Document* doc = app.active_document()) ticked_.insert(doc->id());
            }
        });
    }
    if (chosen<Merge>(choice)) start(app);
    if (chosen<Close>(choice)) open_ = false;
    if (choice || !ticks.empty()) notify(app.repaint);
}

}  // namespace quorvel
