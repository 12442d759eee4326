/*
 * Shows and edits which file extensions the desktop associates with the program. Drawing changes
 * no registration: it records the user's choices in chosen_, and apply then carries them out in
 * the same object. Adding, removing and toggling the edit entry end by reading the associations
 * back, so the lists show what the desktop holds and not what was asked for. A failure at any step
 * lands in error_, which the next drawing shows under the list.
 */
#include "app/side/file_associations_window.h"

#include <imgui.h>

#include <array>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

namespace {

constexpr std::array<const char*, 7> kCommonTypes = {".txt", ".log", ".csv", ".json", ".xml", ".ini", ".md"};

}  // namespace

void FileAssociationsWindow::open(platform::DesktopFolders folders) {
    folders_ = std::move(folders);
    open_ = true;
    // Cleared before reread, which sets an error on failure but doesn't remove an old one.
    error_.reset();
    reread();
}

void FileAssociationsWindow::reread() {
    auto found = platform::read_associations(folders_);
    if (!found) {
        // A failed read keeps the previous list and edit entry on show beside the error.
        error_ = found.error();
        return;
    }
    registered_ = std::move(found->extensions);
    edit_entry_ = found->edit_entry;
}

void FileAssociationsWindow::add(const std::string& text) {
    const std::optional<std::string> extension = platform::normalize_extension(text);
    if (!extension) {
        // Returns without clearing the field, so the user can correct what was typed.
        error_ = std::string(translate("Enter an extension like .txt or .log."));
        return;
    }
    auto program = platform::own_program_path();
    // A failure to find the program's own path is turned into the same result type, so the branch
    // below handles both kinds of failure.
    auto added = program ? platform::add_association(folders_, *program, *extension)
                         : std::expected<void, std::string>(std::unexpected(program.error()));
    if (added) {
        error_.reset();
        extension_text_.clear();
    } else {
        error_ = added.error();
    }
    // Runs after error_ is settled: a successful read leaves the message from the operation
    // standing, while a failed read replaces it.
    reread();
}

void FileAssociationsWindow::remove(const std::string& extension) {
    // As long as the program is the extension's default app the registration stays: removing it
    // would leave the desktop opening such files with a program that no longer claims them.
    if (platform::is_default_for(folders_, extension)) {
        error_ = std::string(translate("Choose another default app for this extension before removing it."));
        return;
    }
    auto program = platform::own_program_path();
    auto removed = program ? platform::remove_association(folders_, *program, extension)
                           : std::expected<void, std::string>(std::unexpected(program.error()));
    if (removed) error_.reset();
    else error_ = removed.error();
    reread();
}

void FileAssociationsWindow::set_edit_entry(bool on) {
    auto program = platform::own_program_path();
    auto changed = program ? platform::set_edit_entry(folders_, *program, on)
                           : std::expected<void, std::string>(std::unexpected(program.error()));
    if (changed) error_.reset();
    else error_ = changed.error();
    reread();
}

void FileAssociationsWindow::make_default() {
    // Registers nothing new, so there is no reread here; only the error changes.
    if (auto made = platform::make_default_for_all(folders_)) error_.reset();
    else error_ = made.error();
}

void FileAssociationsWindow::draw(const App&, WindowFrame&) {
    // Choices last for a single frame; one left over from an earlier drawing must not be carried
    // out now.
    chosen_ = {};
    ModalOptions options;
    options.content_width = 390;
    Modal modal("file-associations", options);
    if (!modal.visible()) return;
    ImGui::TextUnformatted(translate("File Associations"));
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 390);
    ImGui::TextUnformatted(translate("Add extensions, then make Pendrasolve their default app below or in your file manager."));
    ImGui::PopTextWrapPos();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Extension"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    // Cuts overlong text to 65 bytes before the field is drawn, so a long paste is shortened on
    // the next frame.
    if (extension_text_.size() > 65) extension_text_.resize(65);
    text_field("##extension", extension_text_, ".txt");
    note_item("file-associations/extension");
    ImGui::SameLine();
    if (ImGui::Button(outside_label(translate("Common types"), "common-extensions").c_str()))
        ImGui::OpenPopup("common-extensions-menu");
    note_item("file-associations/common-extensions");
    if (ImGui::BeginPopup("common-extensions-menu")) {
        for (const char* type : kCommonTypes) {
            // Picking a type just fills the field; nothing is registered until Add is pressed.
            if (ImGui::Selectable(type, extension_text_ == type)) extension_text_ = type;
            note_item(std::string("file-associations/common/") + type);
        }
        // Unlike EndChild below, EndPopup may be called only when its Begin call returned true.
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    const std::string add_text(translate("Add"));
    const std::array<RowButton, 1> add_button = {RowButton{.name = "add", .text = add_text}};
    if (button_row("file-associations", add_button).pressed) chosen_.add = true;

    ImGui::TextUnformatted(translate("Registered extensions"));
    const float row = ImGui::GetFrameHeightWithSpacing();
    // Room for at least one row, so the empty-list message fits, and at most 150. With rows of 23,
    // three extensions give 77, while seven would give 169 and are held to 150, leaving the rest
    // to scrolling.
    const float height = std::min(150.0f, row * float(std::max<std::size_t>(registered_.size(), 1)) + 8);
    if (ImGui::BeginChild("registered", ImVec2(0, height), true)) {
        if (registered_.empty()) ImGui::TextDisabled("%s", translate("No extensions added."));
        for (const std::string& extension : registered_) {
            // The Remove buttons share one label, so the extension is pushed as an ID to tell them
            // apart.
            ImGui::PushID(extension.c_str());
            // Only noted here: removing at once would change registered_ while this loop walks it.
            if (ImGui::SmallButton(translate("Remove"))) chosen_.remove = extension;
            note_item("file-associations/remove/" + extension);
            ImGui::SameLine();
            outside_text(extension);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();

    // The checkbox toggles a copy. edit_entry_ changes when the associations are read back, so
    // after a failed change the box returns to the state last read.
    bool edit = edit_entry_;
    if (ImGui::Checkbox(outside_label(translate("Add Edit with Pendrasolve to the file manager's Open With list"), "edit-entry").c_str(),
                        &edit))
        chosen_.edit_entry = edit;
    note_item("file-associations/edit-entry", true, edit_entry_ ? "on" : "off");
    if (error_) {
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 390);
        outside_text(*error_);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        note_item("file-associations/error", true, *error_);
    }
    const std::string make_text(translate("Make Pendrasolve the default app"));
    const std::string close_text(translate("Close"));
    const std::array<RowButton, 2> buttons = {
        RowButton{.name = "make-default", .text = make_text, .enabled = !registered_.empty()},
        RowButton{.name = "close", .text = close_text}};
    const ButtonRow pressed = button_row("file-associations", buttons);
    // The index follows the order of the array above: 0 is make-default, 1 is close. Reordering
    // the buttons means changing this line too.
    if (pressed.pressed) (*pressed.pressed == 0 ? chosen_.make_default : chosen_.close) = true;
    if (modal.escape() || clicked_outside_modal()) chosen_.close = true;
    // Closes the modal itself during drawing; open_ is cleared afterwards in apply.
    if (chosen_.close) modal.close();
}

void FileAssociationsWindow::apply(App& app) {
    // Emptying chosen_ first means the same press can't be carried out twice.
    const Chosen chosen = std::exchange(chosen_, {});
    if (chosen.add) add(extension_text_);
    if (chosen.remove) remove(*chosen.remove);
    if (chosen.edit_entry) set_edit_entry(*chosen.edit_entry);
    if (chosen.make_default) make_default();
    if (chosen.close) open_ = false;
    // Asks for another frame, because the new list or error was produced after this one was drawn.
    if (chosen.add || chosen.remove || chosen.edit_entry || chosen.make_default || chosen.close) notify(app.repaint);
}

void run_file_associations(CommandContext& context, Command) {
    context.app.windows.find<FileAssociationsWindow>().open(platform::DesktopFolders::from_environment());
}

}  // namespace quorvel
