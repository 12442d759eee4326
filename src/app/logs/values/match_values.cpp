/*
 * Turns the active tab's find-all run into a file of its matches or a CSV table of the different
 * matched texts with their counts. start_match_values compiles the run's query and, when the
 * pattern has groups, opens MatchGroupWindow to ask which one counts; otherwise it goes on with
 * group 0, the whole match. Both ways lead to start_save_matches, which starts a task over a
 * snapshot and gets its outcome back through a TaskFinished message. The window only records a
 * choice while drawing and acts on it in apply.
 */
#include "app/logs/values/match_values.h"

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/find/search/find_all_run.h"
#include "app/tabs/output_paths.h"
#include "app/task_outcome.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "compress_out.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "search/regex.h"
#include "table/fields.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The table is small next to the document: a small buffer is enough.
constexpr std::size_t kTableBuffer = 8'192;

}  // namespace

// Groups count from 1 and the names from index 0, so group 2 reads names[1]. A group with an empty
// name, or one past the end of the list, gets the caption with the number alone.
std::string group_caption(std::uint64_t group, const std::vector<std::string>& names) {
    if (group == 0) return translate("The whole match");
    const std::string n = std::to_string(group);
    if (group <= names.size() && !names[group - 1].empty())
        return translate_format("Group {n} ({name})", {{"n", n}, {"name", names[group - 1]}});
    return translate_format("Group {n}", {{"n", n}});
}

// Gives one entry per group, empty where the group has no name: two groups with only the second
// named "x" give {"", "x"}. An empty result therefore means there is no group to choose, either
// because the matcher has no regex or because its pattern has no groups.
std::vector<std::string> capture_group_names(const Matcher& matcher) {
    const Regex* regex = matcher.regex();
    if (!regex) return {};
    std::vector<std::string> names(regex->group_count());
    for (auto& [name, number] : regex->group_names()) {
        // Keeps number - 1 inside the list; a number outside 1 to the group count is skipped.
        if (number >= 1 && number <= names.size()) names[number - 1] = std::move(name);
    }
    return names;
}

// Writes the header even when there are no entries, and stops at the first write that fails,
// handing its status back.
IoStatus write_values_csv(const ValueCounts& counts, const ByteSink& sink) {
    if (auto s = sink("value,matches,percent\n"); !s) return s;
    std::string row;
    for (const ValueCount& v : counts.entries) {
        // The test for zero avoids dividing 0 by 0. One match out of 3 is written as 33.33.
        const double percent = counts.total == 0 ? 0.0 : double(v.count) * 100.0 / double(counts.total);
        // Only the text can hold commas, quotes or line breaks, so it alone is quoted.
        row = fmt::format("{},{},{:.2f}\n", csv_quote(v.text), v.count, percent);
        if (auto s = sink(row); !s) return s;
    }
    return {};
}

std::string match_values_message(const ValueCounts& counts) {
    std::string text = translate_format("{n} different values in {matches} matches.",
                                        {{"n", group_thousands(counts.entries.size())},
                                         {"matches", group_thousands(counts.total)}});
    if (counts.dropped != 0) {
        text += " " + translate_format("Only the first {max} different values are listed; {n} matches have others.",
                                       {{"max", group_thousands(kMaxDistinctTexts)},
                                        {"n", group_thousands(counts.dropped)}});
    }
    return text;
}

// Does nothing when there is no active document or no run for it. A query that does not compile is
// reported here, while start_save_matches leaves quietly in that case.
void start_match_values(App& app, bool save) {
    Document* doc = app.active_document();
    const std::shared_ptr<FindAllJob> run = doc ? find_all_run(app, doc->id()) : nullptr;
    if (!run) return;
    auto compiled = Matcher::compile(run->query, doc->tree.encoding());
    if (!compiled) {
        show_error(app, std::move(compiled.error()));
        return;
    }
    std::vector<std::string> names = capture_group_names(*compiled);
    // Unnamed groups count too, since they have empty entries in the list; the question is skipped
    // only when there are no groups at all.
    if (!names.empty()) {
        app.windows.find<MatchGroupWindow>().open(std::move(names), save);
        return;
    }
    start_save_matches(app, save, 0);
}

// Looks up the document, the run and the matcher afresh, because the group window can stay open
// for many frames and the active tab or its run may have changed meanwhile.
void start_save_matches(App& app, bool save, std::uint64_t group) {
    Document* doc = app.active_document();
    const std::shared_ptr<FindAllJob> job = doc ? find_all_run(app, doc->id()) : nullptr;
    if (!job) return;
    const FindAllJob& run = *job;
    auto compiled = Matcher::compile(run.query, doc->tree.encoding());
    if (!compiled) return;
    // Shared so that the path callback and the task can each hold the one compiled matcher after
    // this function has returned.
    auto matcher = std::make_shared<const Matcher>(std::move(*compiled));
    const std::string name = doc->tab_name();
    const std::uint64_t start = run.range_start, end = run.range_end;

    if (save) {
        // The snapshot is taken before the path is asked for, so edits made while the question is
        // open do not reach the saved matches.
        ask_output_path_then(app, translate("Save matches"), name + ".matches.txt",
                             [snapshot = doc->tree.snapshot(), matcher, group, start, end](App& app, const fs::path& target) {
            start_task(app.tasks, std::string(translate("Saving matches")),
                       [snapshot, matcher, group, start, end, target,
                        sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                           // Progress runs over the length of the searched range: a run from 1000
                           // to 5000 has a total of 4000.
                           entry.total.store(end - start);
                           const ProgressPair progress{entry.done, entry.total};
                           auto outcome = std::make_shared<TaskOutcome>();
                           auto saved = save_matches_to_file(snapshot, *matcher, group, std::nullopt, start, end, target,
                                                             entry.cancel, &progress);
                           if (!saved) {
                               outcome->value = TaskOutcome::Failed{std::move(saved.error())};
                           } else if (saved->cancelled) {
                               outcome->value = TaskOutcome::Cancelled{};
                           } else {
                               std::string text = translate_format(
                                   "Saved {n} matches to {file}.",
                                   {{"n", group_thousands(saved->written)}, {"file", target.string()}});
                               // With an error code file_size does not throw inside the task; if
                               // the size cannot be read, the message just leaves out the
                               // compressed size.
                               std::error_code ec;
                               const std::uintmax_t size = fs::file_size(target, ec);
                               if (compression_from_path(target) != Compression::None && !ec)
                                   text += " " + translate_format("Compressed to {size}.", {{"size", format_size(size)}});
                               outcome->value = TaskOutcome::Done{std::move(text), target};
                           }
                           (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                           notify(repaint);
                       });
                             });
        return;
    }

    const fs::path output = temp_output_path("values.csv");
    const std::string title =
        translate_format("Values of \xE2\x80\x9C{pattern}\xE2\x80\x9D ({name})", {{"pattern", run.query.pattern}, {"name", name}});
    start_task(app.tasks, std::string(translate("Counting values")),
               [snapshot = doc->tree.snapshot(), matcher, group, start, end, output, title,
                sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                   entry.total.store(end - start);
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>();
                   // Every failure of the count or the table goes through here, so the temporary
                   // output is removed before the error is reported.
                   const auto fail = [&](std::string text) {
                       remove_temp_copy(output);
                       outcome->value = TaskOutcome::Failed{std::move(text)};
                   };
                   // The result has two layers: the outer one holds an error, the inner one is
                   // empty when the count was cancelled. The counts themselves are therefore
                   // reached with two dereferences.
                   auto counted = count_match_texts(snapshot, *matcher, group, start, end, entry.cancel, &progress);
                   if (!counted) {
                       fail(std::move(counted.error()));
                   } else if (!*counted) {
                       remove_temp_copy(output);
                       outcome->value = TaskOutcome::Cancelled{};
                   } else if (auto made = create_temp_output_folder(output); !made) {
                       fail(made.error().message);
                   } else if (auto file = FileWriter::create_new(output, kTableBuffer); !file) {
                       fail(file.error().message);
                   } else {
                       const ByteSink sink = [&](std::string_view bytes) { return file->write(bytes); };
                       if (auto wrote = write_values_csv(**counted, sink); !wrote) {
                           fail(wrote.error().message);
                       } else if (auto flushed = file->flush(); !flushed) {
                           fail(flushed.error().message);
                       } else {
                           // Closed before the outcome is sent, so the table is finished by the
                           // time the receiver opens it.
                           file->close();
                           outcome->value = TaskOutcome::OpenOutput{output, title, match_values_message(**counted)};
                       }
                   }
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   notify(repaint);
               });
}

void MatchGroupWindow::open(std::vector<std::string> names, bool save) {
    names_ = std::move(names);
    save_ = save;
    // Preselects the first group, which exists because start_match_values opens the window only
    // with a list that is not empty.
    group_ = 1;
    open_ = true;
}

void MatchGroupWindow::draw(const App&, WindowFrame&) {
    // Each frame starts without a choice, so a click is acted on once at most.
    choice_.reset();
    const char* title = save_ ? translate("Save matches") : translate("Top values");
    ToolWindow window("match-groups", title, ToolWindowOptions{});
    // A window that fits its content settles in its second frame, which nothing else asks for.
    appearing_ = ImGui::IsWindowAppearing();
    if (window.visible()) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("Of"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(220);
        const std::string shown = group_caption(group_, names_);
        if (ImGui::BeginCombo("##group", shown.c_str())) {
            // Runs up to and including names_.size(), because 0 stands for the whole match: two
            // groups give the entries 0, 1 and 2.
            for (std::uint64_t g = 0; g <= names_.size(); ++g) {
                const std::string caption = group_caption(g, names_);
                // ImGui hides what follows "##" but uses it for the item's id, so entries with
                // equal captions stay distinct.
                if (ImGui::Selectable((caption + "##" + std::to_string(g)).c_str(), g == group_) && g != group_)
                    group_ = g;
                note_item("match-groups/group/" + std::to_string(g), true, caption);
            }
            ImGui::EndCombo();
        }
        note_item("match-groups/of", true, shown);
        ImGui::SameLine();
        if (ImGui::Button(translate("OK"))) choice_ = Ok{};
        note_item("match-groups/ok");
    }
    // Closing the window in the frame of OK leaves nothing started.
    if (window.closed()) choice_ = Close{};
}

void MatchGroupWindow::apply(App& app) {
    if (!open_) return;
    if (std::exchange(appearing_, false)) notify(app.repaint);
    // Takes the choice out of the member, so it cannot be applied again in a later frame.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    // OK and Close both end the window, and only OK starts the work. save_ and group_ keep their
    // values, so they can still be read after the names are cleared.
    open_ = false;
    names_.clear();
    if (std::holds_alternative<Ok>(*choice)) start_save_matches(app, save_, group_);
}

}  // namespace quorvel
