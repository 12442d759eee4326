// The name filter of the lists that can be narrowed by typing (the JSON fields window, the
// archive listing, the tables of an SQL dump): an empty filter passes every name; otherwise the
// name, lower-cased, must contain the lower-cased filter.
#pragma once

#include <string_view>

namespace quorvel {

bool name_passes_filter(std::string_view filter, std::string_view name);

inline bool field_path_matches_filter(std::string_view filter, std::string_view path) {
    return name_passes_filter(filter, path);
}
inline bool archive_entry_matches_filter(std::string_view filter, std::string_view name) {
    return name_passes_filter(filter, name);
}
inline bool table_name_matches_filter(std::string_view filter, std::string_view name) {
    return name_passes_filter(filter, name);
}

}  // namespace quorvel
