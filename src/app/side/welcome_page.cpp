/*
 * Draws the welcome page with ImGui and runs the background job that writes a sample log. The
 * drawing functions get a const App and only fill in a WelcomeChoice, which the page returns for
 * its caller to act on. The job lives in the SampleLog state: start_sample_log puts it there, the
 * page reads its progress while drawing, and take_sample_log removes it once the worker has
 * reported.
 */
#include "app/ui/error.h"
#include "app/side/welcome_page.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <imgui.h>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/commands/command.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/search_commands.h"
#include "app/logs/live/live_commands.h"
#include "app/side/folder/folder_commands.h"
#include "app/side/sample_log_job.h"
#include "app/tabs/file_commands.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "platform/system_paths.h"
#include "sample_log.h"
#include "version.h"

namespace quorvel {

namespace {

// The order matters: open_buttons builds its row from this array and uses the pressed index on it
// again, so index 1 is kOpenFolder.
constexpr std::array<Command, 3> kOpenCommands = {cmd::kOpen, cmd::kOpenFolder, cmd::kOpenRemote};
constexpr std::array<Command, 5> kKeyCommands = {cmd::kFind, cmd::kFindInFiles, cmd::kGotoLine, cmd::kGotoFile,
                                                 cmd::kPalette};
constexpr std::size_t kRecentShown = 5;

void weak_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    outside_text(text);
    ImGui::PopStyleColor();
}

void heading(const App&) {
    // The toolkit has one font: the name is drawn larger by scaling it for this one item.
    const float base = ImGui::GetFontSize();
    // The scale is the wanted height over the current font size, so a 13 pixel font is scaled by
    // about 2.67 to reach roughly 34.7 pixels. A base of 0 would divide by zero and falls back to
    // 1.
    ImGui::SetWindowFontScale(base > 0 ? 26.0f * 4 / 3 / base : 1.0f);
    outside_text("Pendrasolve");
    // The scale belongs to the window and stays until it is set again; without this the version
    // text and the rest of the page would be enlarged too.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SameLine();
    weak_text(build_version_text());
}

void open_buttons(WelcomeChoice& choice) {
    // These arrays own the strings until button_row has returned, so a button that merely refers
    // to its name or title stays valid.
    std::array<std::string, kOpenCommands.size()> titles;
    std::array<std::string, kOpenCommands.size()> names;
    std::array<RowButton, kOpenCommands.size()> buttons;
    for (std::size_t i = 0; i < kOpenCommands.size(); ++i) {
        const Command command(kOpenCommands[i]);
        titles[i] = std::string(translate(command_title(command)));
        names[i] = command.id_text();
        buttons[i] = RowButton{.name = names[i], .text = titles[i]};
    }
    const ButtonRow row = button_row("welcome", buttons);
    if (row.pressed) choice.command = Command(kOpenCommands[*row.pressed]);
}

void recent_files(const App& app, WelcomeChoice& choice) {
    if (app.memory.recent_files.empty()) return;
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextUnformatted(translate("Open recent"));
    const std::size_t shown = std::min(app.memory.recent_files.size(), kRecentShown);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::filesystem::path& path = app.memory.recent_files[i];
        // A path such as a bare root has no file name; the whole path is then the label, and the
        // folder text beside it is left out.
        const std::string name = path.has_filename() ? path.filename().string() : path.string();
        // Recent files in different folders can have the same name; the index in the ID stack
        // keeps their rows distinct for ImGui.
        ImGui::PushID(int(i));
        if (outside_row(name, false, ImGui::CalcTextSize(name.c_str()).x)) choice.open = path;
        ImGui::PopID();
        note_item("welcome/recent/" + std::to_string(i), true, path.string());
        if (path.has_filename()) {
            ImGui::SameLine();
            weak_text(path.parent_path().string());
        }
    }
}

void sample_log_row(const App& app, WelcomeChoice& choice) {
    const std::optional<SampleLogJob>& job = sample_log(app).job;
    if (!job) {
        // The translation goes in as an argument, not as the format, so a percent sign in it is
        // printed as it stands.
        ImGui::TextWrapped("%s", translate("No big file at hand? Pendrasolve can write a 1 GB sample log to try it on."));
        const std::string folder = sample_log_target(app).parent_path().string();
        const std::string tip = translate_format("It goes to {dir} and opens when it is written.", {{"dir", folder}});
        const std::string text(translate("Create a 1 GB sample log"));
        const std::array<RowButton, 1> button = {RowButton{.name = "sample-log", .text = text, .tooltip = tip}};
        if (button_row("welcome", button).pressed) choice.sample_log = true;
        return;
    }
    const std::uint64_t written = job->written.get();
    const int percent = sample_log_percent(written, job->target);
    const std::string text = translate_format("Writing the sample log… {p}%", {{"p", std::to_string(percent)}});
    ImGui::ProgressBar(float(percent) / 100.0f, ImVec2(-1, 0), text.c_str());
    note_item("welcome/sample-progress", true, text);
}

void key_grid(const App& app) {
    // ImGui wants EndTable only after a BeginTable that returned true, so this return comes before
    // the style push and leaves nothing to undo.
    if (!ImGui::BeginTable("welcome-keys", 2, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9, 2));
    for (const Command kind : kKeyCommands) {
        const Command command(kind);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The chord is looked up on each draw, so a changed key binding shows here without further
        // work.
        const std::string chord = chord_display_text(app.key_bindings.chord_for_command(command));
        outside_text(chord);
        ImGui::TableNextColumn();
        const std::string_view title = translate(command_title(command));
        outside_text(title);
        note_item("welcome-keys/" + command.id_text(), true, chord + "\t" + std::string(title));
    }
    ImGui::PopStyleVar();
    ImGui::EndTable();
}

}  // namespace

int sample_log_percent(std::uint64_t written, std::uint64_t target) {
    // The cast below cuts off instead of rounding: 999 of 1000 bytes gives 99. The fraction is
    // binary, so 29 of 100 gives 28.
    const double fraction = std::min(1.0, double(written) / double(std::max<std::uint64_t>(target, 1)));
    return int(fraction * 100);
}

std::filesystem::path sample_log_target(const App& app) {
    if (sample_log(app).path_override) return *sample_log(app).path_override;
    return sample_log_path(platform::system_temp_folder());
}

WelcomeChoice welcome_page(const App& app) {
    WelcomeChoice choice;
    heading(app);
    ImGui::TextWrapped("%s", translate("A text editor for huge files: it opens 1–50+ GB without loading them into memory."));
    ImGui::Dummy(ImVec2(0, 10));
    open_buttons(choice);
    recent_files(app, choice);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    sample_log_row(app, choice);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    key_grid(app);
    ImGui::Dummy(ImVec2(0, 6));
    weak_text(translate("Or just start typing: this page goes away by itself."));
    return choice;
}

void start_sample_log(App& app) {
    // A job that has finished but was not yet taken by take_sample_log also counts as present
    // here.
    if (sample_log(app).job) return;
    const std::filesystem::path path = sample_log_target(app);
    const std::uint64_t target = sample_log(app).size;
    std::error_code ec;
    // The error code is tested last on purpose: on failure file_size returns the largest possible
    // value, which would pass the size comparison by itself.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) >= target && !ec) {
        app.open_path(path);
        return;
    }
    SampleLogJob job{.path = path, .result = {}, .written = ProgressCounter(0), .target = target};
    // The worker gets its own copies of the path, the result and counter handles and the repaint
    // handle, and no reference to the App. The captures are made before the job is moved into the
    // state below.
    spawn_worker(thread_names::sample_log,
                 [path, target, result = job.result, written = job.written, repaint = app.repaint] {
                     const auto outcome = write_sample_log(path, target, written);
                     // The outcome is set before the repaint is requested, so the frame this wakes
                     // finds it finished. An empty error means the log was written.
                     result.set(SampleLogOutcome{true, outcome ? std::nullopt : std::optional(outcome.error())});
                     notify(repaint);
                 });
    sample_log(app).job = std::move(job);
}

SampleLog& sample_log(App& app) { return app.windows.find<SampleLogHolder>().state(); }
const SampleLog& sample_log(const App& app) { return app.windows.find<SampleLogHolder>().state(); }

void take_sample_log(App& app) {
    std::optional<SampleLogJob>& job = sample_log(app).job;
    if (!job) return;
    const SampleLogOutcome outcome = job->result.get();
    // An unfinished job stays where it is and is looked at again on the next call.
    if (!outcome.finished) return;
    // The path is moved out because the reset destroys the job holding it. Resetting before the
    // error or the open means the page offers its button again in either case.
    const std::filesystem::path path = std::move(job->path);
    job.reset();
    if (outcome.error) {
        show_error(app, translate_format("Could not write the sample log: {e}", {{"e", *outcome.error}}));
    } else {
        app.open_path(path);
    }
}

void install_welcome_page(App& app) { app.windows.host.welcome_body = welcome_page; }

}  // namespace quorvel
