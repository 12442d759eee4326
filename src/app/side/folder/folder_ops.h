// The folder side bar's operations on the App: opening, closing and re-reading the folder,
// expanding and collapsing folders, the per-frame intake of the listing jobs and of the moves
// to the trash, the file list for quick open, and the commands OpenFolder, CloseFolder and
// Sidebar. The side bar panel holds both what is remembered (FolderSideBar) and the rest
// (FolderTree).
#pragma once

#include <filesystem>
#include <optional>

#include "app/side/folder/folder_commands.h"
#include "app/kit/question_row.h"
#include "app/side/folder/folder_state.h"

namespace quorvel {

struct App;

FolderTree& folder_tree(App& app);
const FolderTree& folder_tree(const App& app);
FolderSideBar& folder_side_bar(App& app);
const FolderSideBar& folder_side_bar(const App& app);
// The folder "Find in this folder" asks find in files to search, while its command runs.
std::optional<std::filesystem::path> folder_asked_to_search(const App& app);

// Shows the folder in the side bar: the same folder keeps its listings, expanded folders and
// filter and is read again; another one starts afresh.
void open_folder(App& app, const std::filesystem::path& path);
void close_folder(App& app);
// Reads every expanded folder again and the open folder's file list (forced).
void reread_folders(App& app);
// The folder picker ("Open folder"); a chosen folder is opened.
void choose_folder(App& app);
// Inserts the folder into the expanded set and reads the folders again.
void expand_folder(App& app, const std::filesystem::path& path);
// A click on a folder row: collapses an expanded folder, else expands it (reading it when never read).
void toggle_folder(App& app, const std::filesystem::path& path);
// Keeps only the open folder expanded.
void collapse_folders(App& app);
// Starts the `list-folder` job of the folder unless one runs for it.
void start_list_folder(App& app, const std::filesystem::path& path);
// Starts the `list-files` walk of `root` when its list is missing, older than 15 s, or forced.
void start_list_files(App& app, const std::filesystem::path& root, bool force);
// The rows of the tree, rebuilt first when something changed.
const std::vector<FolderRow>& folder_rows(FolderTree& tree, const FolderSideBar& side);

namespace confirm {
// Moving a file or folder of the side bar to the trash.
struct MoveToTrash {
    static constexpr std::string_view kKind = "move to trash";
    static const QuestionRow kRow;  // its row, after the answers below
    std::filesystem::path path;
};
}  // namespace confirm

// Asks before moving the path to the trash.
void ask_move_to_trash(App& app, const std::filesystem::path& path);
// The question was confirmed: refused while a tab on the path holds unsaved changes, else those
// tabs close and the "trash" job moves it.
void move_to_trash_confirmed(App& app, const std::filesystem::path& path);
void answer_move_to_trash(App& app, const confirm::MoveToTrash& trash, bool checked);

inline constexpr QuestionRow confirm::MoveToTrash::kRow =
    confirmed_question_of<confirm::MoveToTrash, answer_move_to_trash>("Move to the Recycle Bin");
inline constexpr QuestionRow kFolderQuestions[] = {
    confirm::MoveToTrash::kRow,
};

// Takes the finished listings, file lists and moves to the trash (once a frame).
void take_folder_results(App& app);

}  // namespace quorvel
