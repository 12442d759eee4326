// Where everything the program remembers between runs lives: one per-user data folder holding
// the state file `state.txt`, the `sessions` folder of named sessions and, beside the state
// file, the instance lock, the window placement file and the recovery folder. Every one of
// them is found through `state_file_path`, so portable mode and QUORVEL_NO_STATE move or
// switch all of them off together, and so does a data folder that is not the user's own. The
// look-ups create nothing and are asked anew at every use, since the portable folder can
// appear while the program runs; the environment they depend on is read once, by the program,
// into a StateEnvironment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"

namespace quorvel {

// What the state file's location depends on.
struct StateEnvironment {
    bool no_state = false;                            // QUORVEL_NO_STATE present, whatever its value
    std::optional<std::filesystem::path> executable;  // the running program's path
    std::string appdata;                              // $APPDATA, empty when unset
    std::string xdg_config_home;                      // $XDG_CONFIG_HOME, empty when unset
    std::string home;                                 // $HOME, empty when unset

    // The running process's environment and executable; program entries call this once.
    static StateEnvironment from_process();
};

// `Pendrasolve-data` beside the executable when that is a folder (links followed), else none.
std::optional<std::filesystem::path> portable_data_dir(const StateEnvironment& env);

// Where the state file lies: none with QUORVEL_NO_STATE; the portable folder's state.txt; else
// state.txt in $APPDATA/Pendrasolve, $XDG_CONFIG_HOME/Pendrasolve or ~/.config/Pendrasolve.
std::optional<std::filesystem::path> located_state_file(const StateEnvironment& env);

// Whether the folder of `state_file` may hold this user's state: missing (it is made 0700 when
// first written), or a folder of this user that nobody else may write into, holding no state
// file of another user. Anything else in it could be another user's settings, tools or journals.
bool data_folder_is_own(const std::filesystem::path& state_file);

// The state file, or none when this run has no state file: none where located_state_file gives
// none, and none when its data folder is not the user's own (data_folder_is_own), so that such
// a folder is neither read nor written and the program runs with its defaults.
std::optional<std::filesystem::path> state_file_path(const StateEnvironment& env);

// The data folder that state_file_path refused, for telling the user why; none otherwise.
std::optional<std::filesystem::path> refused_data_folder(const StateEnvironment& env);

// The folder of named sessions beside the state file; none without a state file.
std::optional<std::filesystem::path> sessions_dir(const std::optional<std::filesystem::path>& state_file);

// Creates `folder` and its missing ancestors, each new one readable by its owner only (0700).
// A folder that exists already is left as it is.
IoStatus create_private_folder(const std::filesystem::path& folder);

}  // namespace quorvel
