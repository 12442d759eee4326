// The folder/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/app.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_panel.h"
#include "app/side/folder/name_dialog.h"
#include "app/side/folder/tab_system_commands.h"

namespace quorvel {

// The folder side bar: turned on with a folder open.
inline bool folder_panel_shown(const App& app) {
    // Both tests are needed: a bar that is switched on while no folder is open answers false, so
    // the panel stays away until there is a root to list.
    return folder_side_bar(app).shown && folder_side_bar(app).root.has_value();
}

inline constexpr CommandList kFolderCommandLists[] = {kFolderRows, kTabSystemRows};
inline constexpr PanelRow kFolderPanels[] = {
    {.id = "folder", .place = 30, .side = PanelSide::Left, .resizable = true, .default_size = 240, .min_size = 120,
     .zen_replaced = true, .shown = folder_panel_shown, .make = make_panel<FolderPanel>},
};
// The number 200 comes before the 210 of the properties dialog and the 250 to 295 of those in
// side/, so no two of them share a number.
inline constexpr DialogRow kFolderDialogs[] = {
    dialog_at<NameDialog>(200),
};
inline constexpr std::span<const QuestionRow> kFolderQuestionLists[] = {kFolderQuestions};

inline constexpr StateKey kFolderStateKeys[] = {kFolderRootKey, kFolderShownKey, kFolderExpandedKey};

// The arrays above are inline constexpr at namespace scope and live as long as the program, so a
// record that merely points to them stays valid.
constexpr FeatureRecord folder_feature() {
    return {.folder = "folder",
            .commands = kFolderCommandLists,
            .panels = kFolderPanels,
            .dialogs = kFolderDialogs,
            .questions = kFolderQuestionLists,
            .state_keys = kFolderStateKeys};
}

}  // namespace quorvel
