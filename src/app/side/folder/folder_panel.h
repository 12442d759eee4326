// The panel "folder": the folder side bar's header with its toolbar, the name filter, the tree
// rows (only those in view are laid out) and the context menus of folders and files. What the
// user picks while it draws is one action, the last pick of the frame, carried out afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/side/folder/folder_state.h"
#include "app/ui/window.h"
#include "state/state_key.h"
#include "platform/system_open.h"

namespace quorvel {

struct FolderAction {
    enum class Kind : std::uint8_t {
        ToggleFolder,
        OpenFile,
        OpenInSystem,
        CopyPath,
        FindInFolder,
        ReadAgain,
        CollapseAll,
        Hide,
        Close,
        NewFile,
        NewFolder,
        Rename,
        MoveToRecycleBin,
    };
    Kind kind = Kind::ReadAgain;
    std::filesystem::path path;
    platform::SystemAction mode = platform::SystemAction::ShowInFolder;
    bool operator==(const FolderAction&) const = default;
};

// Carries out one action of the panel.
void apply_folder_action(App& app, const FolderAction& action);

// The side bar's root, whether it shows, and the folders expanded in it; the last two only with
// a root. An empty root reads as none.
constexpr bool is_folder_root(std::string_view value) { return !value.empty(); }
inline constexpr StateKey kFolderRootKey{.key = "folder", .after = "shell", .at = 1, .takes = is_folder_root};
inline constexpr StateKey kFolderShownKey{.key = "folder_open", .after = "shell", .at = 2};
inline constexpr StateKey kFolderExpandedKey{.key = "folder_expand", .after = "shell", .at = 3, .list = true};

class FolderPanel : public Panel {
public:
    std::string_view id() const override { return "folder"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;

    FolderTree& tree() { return tree_; }
    const FolderTree& tree() const { return tree_; }
    FolderSideBar& side_bar() { return side_; }
    const FolderSideBar& side_bar() const { return side_; }
    // "Find in this folder": runs the find in files command with the folder asked for it.
    void find_in(App& app, const std::filesystem::path& folder);
    const std::optional<std::filesystem::path>& search_asked() const { return search_asked_; }

private:
    void pick(FolderAction action) { action_ = std::move(action); }
    void draw_header(const App& app);
    void draw_row(const App& app, const FolderRow& row, float height, const std::optional<std::filesystem::path>& active);
    void draw_menu_popup(const App& app);

    FolderSideBar side_;
    std::optional<std::filesystem::path> search_asked_;
    FolderTree tree_;
    std::optional<FolderAction> action_;
    // The item whose context menu is open.
    std::filesystem::path menu_path_;
    bool menu_folder_ = false;
    bool menu_root_ = false;
    bool open_menu_ = false;
};

}  // namespace quorvel
