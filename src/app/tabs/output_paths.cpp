/*
 * Picks output paths and keeps them away from files that tabs have open. A dialog request is built
 * from the active tab, and its answer passes one shared filter, which shows an error or turns a
 * path clash into a refusal. The waiting and the callback forms differ in how the answer arrives,
 * not in what they accept. A separate check scans the tabs for unsaved edits on a given path.
 */
#include "app/tabs/output_paths.h"

#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/shell/file_dialog.h"
#include "app/ui/error.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

std::string unsaved_changes_refusal(std::string_view name) {
    return translate_format("Save or close \xE2\x80\x9C{name}\xE2\x80\x9D first: it has unsaved changes.",
                            {{"name", std::string(name)}});
}

// A modified tab ends the scan at once, so matches gathered before it are dropped: with a saved
// and then an edited tab on the same path, the caller gets the sentence, not a list of one.
std::variant<std::string, std::vector<OpenTabOfPath>> check_path_not_unsaved(
    const std::vector<std::unique_ptr<Document>>& tabs, const fs::path& path) {
    std::vector<OpenTabOfPath> open;
    for (const auto& doc : tabs) {
        const auto own = doc->path();
        if (!own || !paths_equal(*own, path)) continue;
        if (doc->modified()) {
            return unsaved_changes_refusal(doc->tab_name());
        }
        open.push_back({doc->id(), *own});
    }
    return open;
}

namespace {

FileDialogRequest output_path_request(const App& app, std::string_view title, std::string_view proposed_name) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.title = std::string(title);
    request.proposed_name = std::string(proposed_name);
    if (const Document* doc = app.active_document()) {
        // A tab without a path, or with a bare file name, leaves the folder unset.
        if (const auto path = doc->path(); path && path->has_parent_path()) request.folder = display_path(path->parent_path());
    }
    return request;
}

// The chosen output, or none after a cancel or a refusal (said in the error window).
std::optional<fs::path> usable_output(App& app, FileDialogAnswer answer) {
    if (answer.error) {
        show_error(app, std::move(*answer.error));
        return std::nullopt;
    }
    // An answer without paths is a cancel and stays silent.
    if (answer.paths.empty()) return std::nullopt;
    const fs::path chosen = answer.paths.front();
    // This holds for unmodified tabs too, the active one included.
    for (const auto& doc : app.tabs) {
        if (const auto path = doc->path(); path && paths_equal(*path, chosen)) {
            show_error(app, std::string(translate("That file is open in Pendrasolve. Choose another file.")));
            return std::nullopt;
        }
    }
    return chosen;
}

}  // namespace

std::optional<fs::path> ask_output_path(App& app, std::string_view title, std::string_view proposed_name) {
    // Without the desktop's dialogs no path is chosen.
    if (!file_dialogs(app).choose_files) return std::nullopt;
    return usable_output(app, file_dialogs(app).choose_files(output_path_request(app, title, proposed_name)));
}

void ask_output_path_then(App& app, std::string_view title, std::string_view proposed_name,
                          std::function<void(App& app, const fs::path& target)> then) {
    ask_output_path_then(app, title, proposed_name, {}, std::move(then));
}

void ask_output_path_then(App& app, std::string_view title, std::string_view proposed_name,
                          std::vector<FileDialogFilter> filters, std::function<void(App& app, const fs::path& target)> then) {
    FileDialogRequest request = output_path_request(app, title, proposed_name);
    request.filters = std::move(filters);
    // The request owns copies of the title and name, so the views passed in need not outlive this
    // call.
    ask_file_dialog(app, std::move(request), [then = std::move(then)](App& app, FileDialogAnswer answer) {
        if (const auto target = usable_output(app, std::move(answer))) then(app, *target);
    });
}

}  // namespace quorvel
