// The modal "name-dialog" of the folder side bar: asks for the name of a new file or folder, or
// the new name of an item, and then creates or renames it. A refused name or a failure stays in
// the dialog as its error so the name can be corrected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/ui/window.h"

namespace quorvel {

enum class NameDialogKind : std::uint8_t { NewFile = 0, NewFolder = 1, Rename = 2 };

// Opens the dialog (replacing one already open): for a new file or folder `path` is the folder
// to create in, for a rename the item.
void open_name_dialog(App& app, NameDialogKind kind, const std::filesystem::path& path);

// What the dialog holds while it is open.
struct NameDialogState {
    std::optional<std::filesystem::path> target;  // none: closed
    std::string name;
    std::optional<std::string> error;
    bool focus = false;
    NameDialogKind kind = NameDialogKind::NewFile;
};

// Carries out a confirmed name: none when done (the dialog closes), else the sentence to show.
std::optional<std::string> submit_name(App& app, const NameDialogState& state);

class NameDialog : public Window {
public:
    std::string_view id() const override { return "name-dialog"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    NameDialogState& state() { return state_; }
    const NameDialogState& state() const { return state_; }

private:
    NameDialogState state_;
    bool select_pending_ = false;
    struct Submit {};  // Enter, or the Create/Rename button
    struct Cancel {};  // Escape, or the Cancel button
    std::optional<std::variant<Submit, Cancel>> choice_;  // what the last frame chose
    bool closing_ = false;  // the dialog closed after a name was carried out: end the modal next frame
    bool refocus_ = false;  // the name field takes the keyboard again after a refused name
};

}  // namespace quorvel
