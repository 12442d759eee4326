// Choosing the path of an output file without ever pointing it at a file that a tab has open,
// and refusing to touch a file whose tab holds unsaved changes (the sentence for an error on a
// path is in file/io_message.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/shell/file_dialog.h"
#include "error.h"
#include "file/io_message.h"

namespace quorvel {

struct App;
class Document;


// A tab that has a file open.
struct OpenTabOfPath {
    std::uint64_t document_id = 0;
    std::filesystem::path path;
};
// What stops an operation on a file whose tab (named `name`) holds unsaved changes.
std::string unsaved_changes_refusal(std::string_view name);

// The message that stops the caller (the first tab on that path with unsaved changes), or the
// tabs that have the file open, in tab order.
std::variant<std::string, std::vector<OpenTabOfPath>> check_path_not_unsaved(
    const std::vector<std::unique_ptr<Document>>& tabs, const std::filesystem::path& path);

// The save dialog with that title and proposed name, opening in the active tab's folder. None
// when the user cancelled, or chose a file open in a tab (then the error window says so).
std::optional<std::filesystem::path> ask_output_path(App& app, std::string_view title, std::string_view proposed_name);
// The same dialog without holding the window: `then` runs with the chosen file, in the frame in
// which the dialog ends (at once with a chooser that answers at once); not after a cancel or a
// refusal.
void ask_output_path_then(App& app, std::string_view title, std::string_view proposed_name,
                          std::function<void(App& app, const std::filesystem::path& target)> then);
// The same, the dialog offering the file types `filters` (the first one chosen).
void ask_output_path_then(App& app, std::string_view title, std::string_view proposed_name,
                          std::vector<FileDialogFilter> filters,
                          std::function<void(App& app, const std::filesystem::path& target)> then);

}  // namespace quorvel
