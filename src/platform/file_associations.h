// Per-user file associations on a freedesktop system, kept in the user's own data folders so no
// administrator is needed: a desktop entry for the program that lists the MIME types of the
// registered extensions (and, in a key of its own, the extensions themselves), "open with"
// entries in mimeapps.list, and a second, hidden entry "Edit with Pendrasolve" that file
// managers offer for any file. Nothing here makes the program a default app unless asked to.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// The folders of the freedesktop base directory rules.
struct DesktopFolders {
    std::filesystem::path data_home;                // $XDG_DATA_HOME or ~/.local/share
    std::filesystem::path config_home;              // $XDG_CONFIG_HOME or ~/.config
    std::vector<std::filesystem::path> data_dirs;   // $XDG_DATA_DIRS or /usr/local/share:/usr/share

    static DesktopFolders from_environment();
    std::filesystem::path applications() const { return data_home / "applications"; }
    std::filesystem::path mimeapps_list() const { return config_home / "mimeapps.list"; }
};

inline constexpr std::string_view kDesktopId = "zintra-pendrasolve.desktop";
inline constexpr std::string_view kEditDesktopId = "zintra-pendrasolve-edit.desktop";

// ".txt" from " .TXT " or "txt": a dot and 1 to 64 ASCII letters (lower-cased), digits, '-' or
// '_'; none for anything else.
std::optional<std::string> normalize_extension(std::string_view text);

// The MIME type the shared MIME database gives "*.ext" (the heaviest glob of the data folders),
// or none when it knows none.
std::optional<std::string> mime_type_of_extension(const DesktopFolders& folders, std::string_view extension);

struct Associations {
    std::vector<std::string> extensions;  // normalised, sorted by bytes
    bool edit_entry = false;              // the "Edit with" entry exists
};

// Errors are the system's message followed by " (os error N)".
std::expected<Associations, std::string> read_associations(const DesktopFolders& folders);

// Registers `extension` (normalised) for `program`: rewrites the desktop entry with the new list
// and adds the entry to the extension's type in mimeapps.list.
std::expected<void, std::string> add_association(const DesktopFolders& folders, const std::filesystem::path& program,
                                                 const std::string& extension);

// Whether the user's default app for the extension's type is this program.
bool is_default_for(const DesktopFolders& folders, const std::string& extension);

// Removes `extension` from the desktop entry and its "open with" entry from mimeapps.list.
std::expected<void, std::string> remove_association(const DesktopFolders& folders, const std::filesystem::path& program,
                                                    const std::string& extension);

// Writes or deletes the "Edit with" entry (deleting one that is not there is no failure).
std::expected<void, std::string> set_edit_entry(const DesktopFolders& folders, const std::filesystem::path& program,
                                                bool on);

// Makes the program the default app of every registered extension's type.
std::expected<void, std::string> make_default_for_all(const DesktopFolders& folders);

// The program's own file, as the system reports it for this process.
std::expected<std::filesystem::path, std::string> own_program_path();

// A desktop entry's Exec value running `program` on one file: the path quoted as the entry
// format asks (and its backslashes doubled for the file's own escapes), then %f.
std::string exec_line(const std::filesystem::path& program);

}  // namespace quorvel::platform
