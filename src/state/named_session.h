// Named sessions: besides the one automatic session in the state file, the user can keep the
// open files (positions, bookmarks, pins, filters, their file options and the highlights) under
// a name and open them again later. Each is one text file "{safe name}.session" in the
// `sessions` folder beside the state file, under the line "# Quorvel session". Names typed by
// the user never leave that folder. Reading never fails: a damaged file gives what can be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/query.h"
#include "state/records.h"
#include "state/tab_record.h"

namespace quorvel {

struct FilterTerm {
    SearchQuery query;
    bool drop = false;  // removes the lines that match instead of keeping them
    bool operator==(const FilterTerm&) const = default;
};

// A tab's filter: its first term, the further terms, and the level filter (four bits).
struct SessionFilter {
    FilterTerm first;
    std::vector<FilterTerm> terms;
    std::optional<std::uint8_t> levels;
    bool operator==(const SessionFilter&) const = default;
};

struct SessionTab {
    TabRecord record;
    bool pinned = false;
    std::optional<SessionFilter> filter;
    bool operator==(const SessionTab&) const = default;
};

struct NamedSession {
    std::vector<SessionTab> tabs;
    std::vector<FileOptions> file_options;
    std::vector<Highlight> highlights;
    std::uint64_t active = 0;  // position of the active tab in `tabs`
    bool operator==(const NamedSession&) const = default;
};

inline constexpr std::string_view kSessionHeader = "# Quorvel session";

std::string write_session_file(const NamedSession& session);
NamedSession read_session_file(std::string_view text);

// The name made safe for a file name: trimmed, every character that is neither a letter or
// digit of any script nor one of " -_." replaced by "_", then "." and " " trimmed at both ends.
// Empty when nothing usable is left.
std::string safe_session_name(std::string_view name);
// "{safe}.session" in the sessions folder; none for an unusable name or without a folder.
std::optional<std::filesystem::path> session_file_path(std::string_view name,
                                                       const std::optional<std::filesystem::path>& sessions_folder);
// One listed session file: its stem and the modification time the listing gave with it.
struct SessionFileEntry {
    std::filesystem::file_time_type modified;
    std::string stem;  // the name without its final ".session"; invalid UTF-8 replaced by U+FFFD
};

// The entry when its name's last "." (not its first character) is followed by exactly
// "session"; anything else, a folder named "z.session" included, is judged by its name alone.
// An entry whose time cannot be read is left out.
std::optional<SessionFileEntry> session_file_entry(const std::filesystem::directory_entry& entry);
// Walks the listing to its end and gives the session files in listing order. An entry that
// cannot be read is skipped and the walk goes on.
std::vector<SessionFileEntry> collect_session_files(std::filesystem::directory_iterator listing);

// The names of the sessions in the folder, newest first (equal times keep listing order); an
// absent or unreadable folder gives none.
std::vector<std::string> list_sessions(const std::optional<std::filesystem::path>& sessions_folder);

}  // namespace quorvel
