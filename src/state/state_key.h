// The keys of the state file: the App's own, in the order they are written, and the row a
// window declares for a key of its own (where its lines stand, how the reader keeps them), with
// the caps that keep a damaged or planted file from costing more than the program would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

// How much of a state text the reader keeps, so that a damaged or planted file of any size costs
// no more than what the program itself would ever write: the lists the program keeps short keep
// their first (newest) items, every other list its first kStateListCap, and a line longer than
// kStateLineLimit (beyond any value written, a paste-history entry of 1 MiB escaped included)
// is skipped without being held.
inline constexpr std::size_t kStateRecentKept = 15;
inline constexpr std::size_t kStateFindKept = 30;
inline constexpr std::size_t kStateCommandsKept = 30;
inline constexpr std::size_t kStateClipsKept = 30;
inline constexpr std::size_t kStateFileOptionsKept = 200;
inline constexpr std::size_t kStateListCap = 10'000;
inline constexpr std::size_t kStateLineLimit = 4 * 1'048'576 + 64;

// The App's own keys in the order the writer writes them. A window's key names one of them as
// the key its lines follow.
inline constexpr std::string_view kAppStateKeys[] = {
    "font_size", "dark", "theme", "cvd", "scale", "backup_on_save", "syntax", "id_keys", "filter_ctx", "show_ws",
    "code_theme", "show_ws_code", "level_bar", "gutter", "wrap_column", "ruler", "json_crumb", "shell",
    "update_check", "update_asked", "skip_version", "seen_version", "font", "recovery", "unpack_dir", "lang",
    "update_checked", "recent", "mark", "saved", "pinned", "key", "fileopt", "tab", "active"};

constexpr bool is_app_state_key(std::string_view key) {
    for (std::string_view k : kAppStateKeys) {
        if (k == key) return true;
    }
    return false;
}

// A key a window keeps its own lines under, declared by the window and listed in its feature's
// record. Its lines stand right after the App's key `after`, the window keys of one such place in
// the order of `at`; the reader keeps them as the rest of the row says.
struct StateKey {
    std::string_view key;
    std::string_view after;
    std::uint8_t at = 1;
    bool list = false;                  // each line an item; otherwise one value, the last line's
    std::size_t kept = kStateListCap;   // a list keeps its first items, up to this many
    bool settings = false;              // a settings file carries it too
    // The values the reader takes (none: all): a list skips the others, a single value reads
    // as absent after one of them.
    bool (*takes)(std::string_view value) = nullptr;
    // One key, one row: rows are the same when their names are.
    bool operator==(const StateKey& other) const { return key == other.key; }
};

}  // namespace quorvel
