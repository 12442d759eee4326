// The "File Associations" dialog: registers extensions so that they open in the program from the
// file manager, removes them, makes the program their default app when the user asks, and adds
// or removes the "Edit with" entry. The list is always read back from the desktop entry, so it
// shows what is registered rather than what was clicked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/side/file_associations_commands.h"
#include "app/ui/window.h"
#include "platform/file_associations.h"

namespace quorvel {

struct App;

class FileAssociationsWindow : public Window {
public:
    std::string_view id() const override { return "file-associations"; }
    bool shown(const App&) const override { return open_; }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens the dialog over `folders`, the error cleared and the registrations read again.
    void open(platform::DesktopFolders folders);

    const std::vector<std::string>& registered() const { return registered_; }
    const std::optional<std::string>& error() const { return error_; }
    bool edit_entry() const { return edit_entry_; }

    // What the buttons do, for the dialog and its tests.
    void add(const std::string& text);
    void remove(const std::string& extension);
    void set_edit_entry(bool on);
    void make_default();

private:
    void reread();

    platform::DesktopFolders folders_;
    std::string extension_text_;
    std::vector<std::string> registered_;
    std::optional<std::string> error_;
    bool open_ = false;
    bool edit_entry_ = false;
    // What the dialog recorded this frame, carried out by apply.
    struct Chosen {
        bool add = false, make_default = false, close = false;
        std::optional<std::string> remove;
        std::optional<bool> edit_entry;
    } chosen_;
};

}  // namespace quorvel
