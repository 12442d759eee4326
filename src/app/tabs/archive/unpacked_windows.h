// Two small windows about where the program keeps its files: "Unpacked copies folder", which
// shows and changes the folder receiving unpacked copies (and the temporary files of joins,
// pivots and comparisons), and "Portable mode", which moves the settings into a data folder
// beside the program.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/tabs/archive/unpacked_commands.h"
#include "app/ui/window.h"

namespace quorvel {

class UnpackFolderWindow : public Window {
public:
    std::string_view id() const override { return "unpack-folder"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    void open() { open_ = true; }
    bool is_open() const { return open_; }

private:
    bool open_ = false;
    struct Choose {};     // "Choose folder…" was pressed
    struct UseSystem {};  // "Use the system temp folder" was pressed
    struct Close {};
    std::optional<std::variant<Choose, UseSystem, Close>> choice_;  // what the last frame chose
};

// Makes the program portable: the data folder "Pendrasolve-data" beside the program is created,
// the session state is written into it at once, and the named sessions are copied over. The
// failure's text otherwise (the steps stop at the first).
std::expected<void, std::string> make_portable(App& app);

class PortableWindow : public Window {
public:
    std::string_view id() const override { return "portable"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    void open() { open_ = true; }
    bool is_open() const { return open_; }

private:
    bool open_ = false;
    struct Make {};
    struct Close {};
    std::optional<std::variant<Make, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
