/*
 * Draws two small windows about where the program keeps its files and carries out what is pressed
 * in them. In both, draw() sees the App as const and only records a choice; apply() then takes
 * that choice and does the work, so no setting changes in the middle of a frame. The command
 * functions at the end of each half merely open the window. make_portable() holds the real work of
 * the second window, and its steps depend on their order.
 */
#include "app/tabs/archive/unpacked_windows.h"

#include <imgui.h>

#include <utility>

#include <system_error>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/session_state.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "decompress/unpacked.h"
#include "file/io_message.h"
#include "file/paths.h"
#include "i18n.h"
#include "platform/file_associations.h"
#include "state/data_folder.h"
#include "state/state_store.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Used both for creating the folder and in the window's text, so the name the user reads is the
// one made on disk.
constexpr std::string_view kPortableFolder = "Pendrasolve-data";
constexpr float kPortableWidth = 440;  // the portable window's body, in points

void dimmed_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    outside_text(text);
    ImGui::PopStyleColor();
}

// Compares the paths part by part without asking the disk: "a//b" equals "a/b", while a link and
// its target count as different. Both ends are passed, so a path that is only the beginning of the
// other is not equal.
bool same_folder(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

// --- unpacked copies folder ---

void UnpackFolderWindow::draw(const App& app, WindowFrame&) {
    // A choice lives for one frame; whatever the previous frame recorded is dropped before the
    // buttons are asked again.
    choice_.reset();
    ToolWindow frame("unpack-folder", translate("Unpacked copies folder"), ToolWindowOptions{});
    if (frame.visible()) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        outside_text(translate("Compressed files and archive members are unpacked into temporary copies here; joins, "
                               "pivots and comparisons keep their temporary files here too."));
        ImGui::PopTextWrapPos();
        const std::string shown = display_path(unpacked_folder());
        outside_text(shown);
        note_item("unpack-folder/path", true, shown);
        // An unset `unpack_dir` means the system temp folder is in use; the note then says so, and
        // the button for going back to it appears only when a folder has been set.
        if (!app.settings.unpack_dir) {
            ImGui::TextDisabled("%s", std::string(translate("(the system temp folder)")).c_str());
            note_item("unpack-folder/system");
        }
        if (ImGui::Button(outside_label(translate("Choose folder\xE2\x80\xA6"), "unpack-choose").c_str())) choice_ = Choose{};
        note_item("unpack-folder/choose");
        if (app.settings.unpack_dir) {
            ImGui::SameLine();
            if (ImGui::Button(outside_label(translate("Use the system temp folder"), "unpack-system").c_str()))
                choice_ = UseSystem{};
            note_item("unpack-folder/use-system");
        }
    }
    // A button pressed in the same frame wins over closing, since there is room for one choice
    // only.
    if (frame.closed() && !choice_) choice_ = Close{};
}

// Takes the choice out of the member, so one press is acted on once. Only Close hides the window;
// after the other two it stays open and the next draw shows the folder then in force.
void UnpackFolderWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (chosen<UseSystem>(choice)) app.set_unpack_folder(std::nullopt);
    if (chosen<Choose>(choice)) {
        // The answer comes through the callback, which captures nothing and gets the App as an
        // argument, so it does not depend on this window. An answer with neither error nor paths
        // leaves the folder as it is.
        ask_file_dialog(app, FileDialogRequest{FileDialogRequest::Kind::Folder, std::string(translate("Folder for unpacked copies"))},
                        [](App& app, FileDialogAnswer answer) {
                            if (answer.error) {
                                show_error(app, std::move(*answer.error));
                            } else if (!answer.paths.empty()) {
                                app.set_unpack_folder(answer.paths.front());
                            }
                        });
    }
    if (chosen<Close>(choice)) open_ = false;
}

void run_unpack_dir(CommandContext& context, Command) { context.app.windows.find<UnpackFolderWindow>().open(); }

// --- portable mode ---

std::expected<void, std::string> make_portable(App& app) {
    // A reference, so the assignment to env.executable further down changes the App's own
    // environment and not a copy.
    StateEnvironment& env = app.memory.environment;
    fs::path program;
    // An executable already set in the environment takes precedence; the platform is asked only
    // when there is none.
    if (env.executable) {
        program = *env.executable;
    } else {
        auto own = platform::own_program_path();
        if (!own) return std::unexpected(own.error());
        program = *own;
    }
    // A bare file name such as "app.exe" has an empty parent, which would put the data folder in
    // the current directory instead of beside the program, so it is refused before anything is
    // created.
    if (!program.has_parent_path() || program.parent_path().empty())
        return std::unexpected(std::string(translate("no program folder")));
    const fs::path data = program.parent_path() / kPortableFolder;
    // Has to be read before env.executable is assigned: it is the place to copy from, and is
    // compared below with what the same call gives afterwards.
    const std::optional<fs::path> old_sessions = sessions_dir(app.memory.state_file());
    std::error_code ec;
    // A folder that already exists is no error here, so running this again over an earlier data
    // folder goes on. A failure returns while the environment is still untouched.
    fs::create_directories(data, ec);
    if (ec) return std::unexpected(io_error_message(IoError::from_errno(ec.value()), data));
    // The state is looked for beside this program from now on.
    env.executable = program;
    // Runs after the environment is switched, so that state_file() is asked with the new program
    // path.
    save_session_state_now(app.memory.state_file(), collect_session_state(app));
    const std::optional<fs::path> new_sessions = sessions_dir(app.memory.state_file());
    // Without this comparison, a state file that has not moved would have each session copied onto
    // itself.
    if (old_sessions && new_sessions && !same_folder(*old_sessions, *new_sessions)) {
        // Named sessions come along when they can; a failure here leaves the move itself done.
        fs::create_directories(*new_sessions, ec);
        for (const auto& entry : fs::directory_iterator(*old_sessions, ec)) {
            // Each entry has its own error code, so one that cannot be copied, such as a
            // subfolder, does not stop the rest. Files of the same name in the new folder are
            // overwritten, and the old ones stay where they are.
            std::error_code copy_ec;
            fs::copy_file(entry.path(), *new_sessions / entry.path().filename(), fs::copy_options::overwrite_existing,
                          copy_ec);
        }
    }
    return {};
}

// Shows one of two bodies, depending on whether a portable data folder is found at this moment.
// The question is asked anew in each frame, so the text follows the state without a flag of its
// own.
void PortableWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    ToolWindow frame("portable", translate("Portable mode"), ToolWindowOptions{});
    if (frame.visible()) {
        // An item without height that holds the body at its fixed width; the wrap position below
        // is set to the same width from the cursor.
        ImGui::Dummy(ImVec2(kPortableWidth, 0));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPortableWidth);
        if (const auto dir = portable_data_dir(app.memory.environment)) {
            // Already portable: where the settings are and how to undo it; nothing to press.
            const std::string_view kept = translate("Pendrasolve is portable: its settings, recent files and sessions are kept in");
            outside_text(kept);
            note_item("portable/on", true, kept);
            const std::string shown = display_path(*dir);
            ImFont* mono = widget_monospace_font();
            // The monospace font may be missing; push and pop test the same pointer so that
            // ImGui's font stack stays balanced.
            if (mono) ImGui::PushFont(mono);
            outside_text(shown);
            if (mono) ImGui::PopFont();
            note_item("portable/folder", true, shown);
            const std::string_view undo =
                translate("Delete that folder (with Pendrasolve closed) to keep the settings in your user profile again.");
            dimmed_text(undo);
            note_item("portable/undo", true, undo);
        } else {
            outside_text(translate("Keep the settings, recent files and sessions next to Pendrasolve.exe instead of your "
                                   "user profile, to run Pendrasolve with its settings from a USB stick."));
            const std::string creates = translate_format(
                "This creates a \xE2\x80\x9C{dir}\xE2\x80\x9D folder next to the program.", {{"dir", std::string(kPortableFolder)}});
            dimmed_text(creates);
            note_item("portable/creates", true, creates);
            if (ImGui::Button(outside_label(translate("Make portable"), "portable-make").c_str())) choice_ = Make{};
            note_item("portable/make");
        }
        ImGui::PopTextWrapPos();
    }
    if (frame.closed() && !choice_) choice_ = Close{};
}

void PortableWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (chosen<Make>(choice)) {
        // Success and failure both leave the window open: after success the next draw can show the
        // folder in use, after failure the button is still there for another try.
        if (auto made = make_portable(app); made) {
            app.set_status(std::string(translate("Pendrasolve is portable now.")));
        } else {
            show_error(app, std::move(made.error()));
        }
    }
    if (chosen<Close>(choice)) open_ = false;
}

void run_portable(CommandContext& context, Command) { context.app.windows.find<PortableWindow>().open(); }

}  // namespace quorvel
