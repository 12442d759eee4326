// The File drop-down's entries, in six groups, with their default access keys.
#include <array>

#include "app/commands/bindings.h"
#include "app/comparison/compare/compare_commands.h"
#include "app/find/navigation/nav_commands.h"
#include "app/logs/live/live_commands.h"
#include "app/logs/live/sources_commands.h"
#include "app/side/file_associations_commands.h"
#include "app/side/folder/folder_commands.h"
#include "app/side/properties/properties_commands.h"
#include "app/tabs/file_commands.h"

namespace quorvel {

namespace {

// The first number is the group, and entries of a group stand together. The size comes from
// kFileMenuEntryCount, so a new entry needs a new count: too many entries do not compile. An empty
// key means no default access letter; the letters given here are all different.
constexpr std::array<FileMenuEntry, kFileMenuEntryCount> kFileMenu = {{
    {1, cmd::kNew, Key::N}, {1, cmd::kOpen, Key::O}, {1, cmd::kGotoFile, Key::Q},
    {2, cmd::kOpenFolder, std::nullopt}, {2, cmd::kCloseFolder, std::nullopt}, {2, cmd::kOpenRemote, std::nullopt},
    {2, cmd::kOpenLogSource, std::nullopt},
    {3, cmd::kCloseTab, Key::C}, {3, cmd::kCloseAll, Key::F}, {3, cmd::kCloseOthers, Key::E},
    {4, cmd::kSave, Key::S}, {4, cmd::kSaveAs, Key::A}, {4, cmd::kSaveAll, Key::L}, {4, cmd::kSaveSelection, Key::T},
    {5, cmd::kCompare, Key::M}, {5, cmd::kProperties, std::nullopt}, {5, cmd::kFileAssociations, std::nullopt},
    {6, cmd::kExit, Key::X},
}};

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const FileMenuEntry, kFileMenuEntryCount> file_menu_groups() { return kFileMenu; }

}  // namespace quorvel
