// Where the state file lives and the least of its reading that command mode needs: the saved
// searches (`saved=` lines). The location is a pure look-up over the program's environment,
// which the caller reads once and hands in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quorvel {

// What the state file's location depends on.
struct StateEnvironment {
    bool no_state = false;                      // QUORVEL_NO_STATE present, whatever its value
    std::optional<std::filesystem::path> executable;  // the running program's path
    std::string appdata;                        // $APPDATA, empty when unset
    std::string xdg_config_home;                // $XDG_CONFIG_HOME, empty when unset
    std::string home;                           // $HOME, empty when unset

    static StateEnvironment from_process();
};

// `Pendrasolve-data` beside the executable when that is a folder (links followed), else none.
std::optional<std::filesystem::path> portable_data_dir(const StateEnvironment& env);

// The state file, or none when this run has no state file: none with QUORVEL_NO_STATE; the
// portable folder's state.txt; else state.txt in $APPDATA/Pendrasolve, $XDG_CONFIG_HOME/
// Pendrasolve or ~/.config/Pendrasolve.
std::optional<std::filesystem::path> state_file_path(const StateEnvironment& env);

struct SavedSearch {
    std::string name;
    std::string pattern;
    bool regex = false;
    bool case_sensitive = false;
    bool whole_word = false;
    bool dot_matches_breaks = false;
    bool invert = false;
    std::optional<std::uint64_t> column;  // the window's table column; command mode reads past it
};

// One `saved=` value: "{name}|{flags}|{negate}|{column}|{pattern}"; none with fewer than four
// vertical bars.
std::optional<SavedSearch> parse_saved_search(std::string_view value);

// The saved searches of a state or settings file, in file order; the system's error when the
// file cannot be read or is not UTF-8 text.
IoResult<std::vector<SavedSearch>> read_saved_searches(const std::filesystem::path& path);

}  // namespace quorvel
