// The desktop's open, save and folder dialogs: zenity's file selection started with an argument
// vector (never a shell line), its answer read from its standard output, exit status 1 meaning
// the person cancelled. `ask` waits for the answer; `start` and `finish` let the caller wait
// elsewhere while the window goes on.
//
// Tests never wait on a real dialog: with a script file set (QUORVEL_TEST_FILE_CHOOSER, read
// once at start-up), each dialog takes the first line of that file as its answer and removes
// it ("cancel" or a missing line: cancelled; an Open line may hold several paths separated by
// tabs), and appends what it was asked to the file's
// ".log" beside it, one line per dialog: "{kind}\t{title}\t{proposed name}\t{folder}", and
// for a dialog with file types one more field per type, "{name} | {pattern} {pattern}…".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/child_process.h"

namespace quorvel::platform {

enum class ChooserKind : std::uint8_t { Open, Save, Folder };

// One entry of a dialog's list of file types: its name and the patterns of the file names it
// shows ("*.diff"; "*" for every file).
struct ChooserFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct ChooserRequest {
    ChooserKind kind = ChooserKind::Save;
    std::string title;
    std::string proposed_name;                  // the file name the dialog starts with
    std::optional<std::filesystem::path> folder;  // the folder it opens in
    std::vector<ChooserFilter> filters;         // the file types it offers, the first chosen; none: every file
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

    // A dialog's process that is up: its answer comes from `finish`, which waits for it.
    struct Started {
        ChildProcess child;
        ChooserKind kind = ChooserKind::Open;
    };
    // Starts the dialog without waiting: the answer at once (the script, or a dialog that could
    // not start), or the running dialog.
    std::variant<ChooserAnswer, Started> start(const ChooserRequest& request) const;
    // Reads a started dialog's answer, waiting for it to end.
    static ChooserAnswer finish(Started& started);
    // The answer of a started dialog whose output `chosen` has been read to its end: waits for
    // the process (which has closed its output, so it is ending).
    static ChooserAnswer finish_read(Started& started, std::string_view chosen);

private:
    ChooserAnswer ask_script(const ChooserRequest& request) const;
    std::optional<std::filesystem::path> script_;
};

// zenity's arguments for a request (without the program name).
std::vector<std::string> zenity_arguments(const ChooserRequest& request);

}  // namespace quorvel::platform
