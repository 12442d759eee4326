// The desktop's open, save and folder dialogs: zenity's file selection started with an argument
// vector (never a shell line), its answer read from its standard output, exit status 1 meaning
// the person cancelled. The caller waits for the answer (the dialog is modal to the window).
//
// Tests never wait on a real dialog: with a script file set (QUORVEL_TEST_FILE_CHOOSER, read
// once at start-up), each dialog takes the first line of that file as its answer and removes
// it ("cancel" or a missing line: cancelled; an Open line may hold several paths separated by
// tabs), and appends what it was asked to the file's
// ".log" beside it, one line per dialog: "{kind}\t{title}\t{proposed name}\t{folder}".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

enum class ChooserKind : std::uint8_t { Open, Save, Folder };

struct ChooserRequest {
    ChooserKind kind = ChooserKind::Save;
    std::string title;
    std::string proposed_name;                  // the file name the dialog starts with
    std::optional<std::filesystem::path> folder;  // the folder it opens in
};

// The dialog's answer: the chosen paths (several only for Open; none: cancelled), or an error
// text when no dialog could be shown.
struct ChooserAnswer {
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> error;
};

class FileChooser {
public:
    // The real dialog, or the script of answers when `script` is given.
    explicit FileChooser(std::optional<std::filesystem::path> script = std::nullopt) : script_(std::move(script)) {}
    // Reads QUORVEL_TEST_FILE_CHOOSER; only program entries call this, once.
    static FileChooser from_environment();

    ChooserAnswer ask(const ChooserRequest& request) const;

private:
    ChooserAnswer ask_script(const ChooserRequest& request) const;
    std::optional<std::filesystem::path> script_;
};

// zenity's arguments for a request (without the program name).
std::vector<std::string> zenity_arguments(const ChooserRequest& request);

}  // namespace quorvel::platform
