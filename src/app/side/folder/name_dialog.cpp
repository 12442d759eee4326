/*
 * Asks for a name in a modal and carries it out in two phases: draw sees the app as const and
 * records a choice, and apply then acts on it with the app open to change. open_name_dialog fills
 * the state, whose target marks the dialog as open, and submit_name checks the name and does the
 * file work. A refusal is kept as the error with the target still set. Success clears the target
 * and sets closing_, which keeps the window shown for one more frame so that draw can end the
 * modal.
 */
#include "app/side/folder/name_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/document/document.h"
#include "app/ui/error.h"
#include "app/ui/take_keyboard.h"
#include "app/app.h"
#include "app/tabs/output_paths.h"
#include "app/ui/confirm.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/name_check.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "error.h"
#include "file/io_message.h"
#include "file/paths.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyThere = "A file or folder with this name is already there.";

// Folds only A to Z, so names that differ in the case of an accented letter count as different.
// The sizes are compared first because std::equal is given no end for `b`.
bool ascii_case_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lx = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
               const auto ly = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
               return lx == ly;
           });
}

// Device and inode are compared together, since an inode number is unique only within one file
// system. lstat looks at a link itself, not its target, and a missing path makes the answer false.
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A link whose target is gone still counts as existing, because its name is taken.
bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A name taken between the check in submit_name and the system call gets the same sentence as one
// found by that check.
std::string failure(int err, const fs::path& path) {
    if (err == EEXIST) return std::string(translate(kAlreadyThere));
    return io_error_message(IoError::from_errno(err), path);
}

// The byte length of the first `chars` characters of UTF-8 text.
std::size_t bytes_of_chars(std::string_view text, std::size_t chars) {
    // ImGui selects by byte offset while rename_selection_chars counts characters: for "é.txt" one
    // character becomes two bytes.
    std::size_t at = 0;
    while (at < text.size() && chars > 0) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        --chars;
    }
    return at;
}

std::optional<std::string> rename_item(App& app, const fs::path& item, const fs::path& renamed, bool case_only) {
    // Tabs on the item or inside it: one with unsaved changes stops the rename; the others are
    // closed while the item moves and opened again at their new place.
    std::vector<std::pair<std::uint64_t, fs::path>> moving;
    // This pass only collects, so a modified tab found late stops the rename with every tab still
    // open. Ids and paths are copied because closing a tab while walking app.tabs could upset the
    // loop.
    for (const auto& tab : app.tabs) {
        const auto shown = tab->path();
        if (!shown || !is_same_or_inside(*shown, item)) continue;
        if (tab->modified())
            return unsaved_changes_refusal(path_to_string_lossy(shown->filename()));
        moving.emplace_back(tab->id(), *shown);
    }
    for (const auto& [id, shown] : moving) app.close_tab(id, true);
    // Never replaces what is there: a name taken meanwhile is refused, not overwritten. Only a
    // change of case of the same file may meet its own old name.
    const int result = case_only ? ::rename(item.c_str(), renamed.c_str())
                                 : int(::syscall(SYS_renameat2, AT_FDCWD, item.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE));
    if (result != 0) {
        // errno is saved first, since opening the tabs again could overwrite it. The item has not
        // moved, so they go back to their old paths.
        const int err = errno;
        for (const auto& [id, shown] : moving) app.open_path(shown);
        return failure(err, item);
    }
    const fs::path old_key = folder_key(item), new_key = folder_key(renamed);
    for (const auto& [id, shown] : moving) {
        // With keys /p/a and /p/b, a tab on /p/a/x.txt leaves the rest x.txt and opens /p/b/x.txt.
        // A tab on the item itself leaves ".", which is not appended because the path would end in
        // "/.".
        const fs::path rest = folder_key(shown).lexically_relative(old_key);
        app.open_path(rest == "." ? new_key : new_key / rest);
    }
    // The elements of a set cannot be changed in place, so a new one is built: folders outside the
    // item keep their key, and those at or below it move to the new one.
    std::set<fs::path> expanded;
    for (const fs::path& p : folder_side_bar(app).expanded) {
        const fs::path key = folder_key(p);
        if (!is_same_or_inside(key, old_key)) {
            expanded.insert(key);
            continue;
        }
        const fs::path rest = key.lexically_relative(old_key);
        expanded.insert(rest == "." ? new_key : new_key / rest);
    }
    folder_side_bar(app).expanded = std::move(expanded);
    // Runs after the assignment above, which would otherwise overwrite what this call changes in
    // the expanded set.
    expand_folder(app, item.parent_path());
    return std::nullopt;
}

}  // namespace

void open_name_dialog(App& app, NameDialogKind kind, const fs::path& path) {
    NameDialogState& s = app.windows.find<NameDialog>().state();
    s.target = path;
    // A path such as "/" has no filename, so even a rename then starts with an empty field.
    s.name = kind == NameDialogKind::Rename && !path.filename().empty() ? path_to_string_lossy(path.filename()) : std::string();
    s.error.reset();
    s.focus = true;
    s.kind = kind;
    notify(app.repaint);
}

std::optional<std::string> submit_name(App& app, const NameDialogState& state) {
    if (!state.target) return std::nullopt;
    // The trimmed text is what reaches the disk, so " a.txt " creates a.txt.
    const std::string name(trim_white_space(state.name));
    if (const auto refused = validate_file_name(name)) return std::string(translate(*refused));
    const bool rename = state.kind == NameDialogKind::Rename;
    const fs::path& target = *state.target;
    const fs::path folder = rename ? target.parent_path() : target;
    const fs::path created = folder / name;
    // Where the file system ignores case, renaming Readme to README finds the item itself under
    // the new name, and this lets it through. The inode test matters where case counts: README may
    // be a different file there, and a plain rename would replace it.
    const bool case_only = rename && ascii_case_equal(path_to_string_lossy(target.filename()), name) &&
                           same_file(target, created);
    if (exists_no_follow(created) && !case_only) return std::string(translate(kAlreadyThere));
    switch (state.kind) {
    case NameDialogKind::NewFile: {
        // O_EXCL makes the call fail if the name appeared after the check above, so an existing
        // file is never opened or emptied. The descriptor is closed at once because only the empty
        // file is wanted; open_path then opens it by path.
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return failure(errno, created);
        ::close(fd);
        expand_folder(app, folder);
        app.open_path(created);
        break;
    }
    case NameDialogKind::NewFolder:
        if (::mkdir(created.c_str(), 0777) != 0) return failure(errno, created);
        expand_folder(app, folder);
        folder_side_bar(app).expanded.insert(folder_key(created));
        break;
    case NameDialogKind::Rename:
        if (auto refused = rename_item(app, target, created, case_only)) return refused;
        break;
    }
    // Reached only after success, as each failure has already returned its sentence.
    app.session_changed();
    return std::nullopt;
}

// closing_ is tested first because the target is already gone in that last frame. An error or a
// pending confirmation hides the dialog without touching its state, so it comes back with the
// typed name.
bool NameDialog::shown(const App& app) const {
    return closing_ || (state_.target.has_value() && !error_shown(app) && !pending_confirm(app));
}

void NameDialog::draw(const App&, WindowFrame&) {
    // Cleared before the early returns below, so a frame without input leaves nothing for apply to
    // carry out.
    choice_.reset();
    ModalOptions options;
    options.content_width = 380;
    options.dim = IM_COL32(0, 0, 0, 100);
    Modal modal("name-dialog", options);
    // Must come before the target is dereferenced further down: after a success it is empty.
    if (std::exchange(closing_, false)) {
        // Closed by what the last frame's name did: the toolkit's modal ends here, or it would
        // keep the input from the windows below.
        modal.close();
        return;
    }
    if (!modal.visible()) return;
    const bool rename = state_.kind == NameDialogKind::Rename;
    const char* title = rename ? "Rename" : state_.kind == NameDialogKind::NewFolder ? "New folder" : "New file";
    outside_text(translate(title));
    ImGui::Separator();
    const fs::path& target = *state_.target;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    outside_text(display_path(rename ? target.parent_path() : target));
    ImGui::PopStyleColor();
    if (state_.focus) {
        take_keyboard_here();
        select_pending_ = true;
        state_.focus = false;
    } else if (std::exchange(refocus_, false)) {
        // Enter left the field; after a refusal the name is corrected in it.
        take_keyboard_here();
    }
    // Kept for comparison after the field is drawn, so an error disappears with the first edit and
    // not merely because another frame passed.
    const std::string before = state_.name;
    ImGui::SetNextItemWidth(380);
    const auto select = [](ImGuiInputTextCallbackData* data) {
        auto* self = static_cast<NameDialog*>(data->UserData);
        // ImGui calls this on every frame in which the field is active. Without the one-time flag
        // the selection would return each frame and the next typed character would replace it.
        if (!self->select_pending_) return 0;
        self->select_pending_ = false;
        const std::string_view text(data->Buf, std::size_t(data->BufTextLen));
        const bool whole = self->state_.kind != NameDialogKind::Rename;
        const std::size_t end = whole ? text.size() : bytes_of_chars(text, rename_selection_chars(text));
        data->SelectionStart = 0;
        data->SelectionEnd = int(end);
        data->CursorPos = int(end);
        return 0;
    };
    const bool entered = ImGui::InputTextWithHint("##name", std::string(translate("Name")).c_str(), &state_.name,
                                                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                                  select, this);
    note_item("name-dialog/name", true, state_.name);
    if (state_.name != before) state_.error.reset();
    if (state_.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
        outside_text(*state_.error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        note_item("name-dialog/error", true, *state_.error);
    }
    ImGui::Dummy(ImVec2(0, 4));
    const RowButton buttons[] = {
        {rename ? "rename" : "create", translate(rename ? "Rename" : "Create")},
        {"cancel", translate("Cancel")},
    };
    const ButtonRow row = button_row("name-dialog", buttons);
    // The index follows the order of `buttons`: 0 confirms and 1 cancels, so reordering that array
    // means changing these tests too.
    if (entered || (row.pressed && *row.pressed == 0)) choice_ = Submit{};
    // Escape wins over an Enter in the same frame.
    if (modal.escape() || (row.pressed && *row.pressed == 1)) choice_ = Cancel{};
    // Only a cancel ends the modal here. A submit may still be refused in apply, and the dialog
    // must then stay open.
    if (chosen<Cancel>(choice_)) modal.close();
}

void NameDialog::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!state_.target) return;
    if (chosen<Cancel>(choice)) {
        state_.target.reset();
        notify(app.repaint);
        return;
    }
    if (!chosen<Submit>(choice)) return;
    // Asked for before the outcome is known, since both need another frame: a refusal to show its
    // error, a success to end the modal.
    notify(app.repaint);
    if (auto refused = submit_name(app, state_)) {
        state_.error = std::move(refused);
        refocus_ = true;
        return;
    }
    // Cleared only after submit_name has returned, because it works through a reference to this
    // path.
    state_.target.reset();
    closing_ = true;
}

}  // namespace quorvel
