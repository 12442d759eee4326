/*
 * Lower-cases both strings, then looks for a substring: the filter "ID" passes "user_id".
 */
#include "app/ui/name_filter.h"

#include <string>

#include "json/unicode.h"

namespace quorvel {

bool name_passes_filter(std::string_view filter, std::string_view name) {
    if (filter.empty()) return true;
    return lower_full(name).find(lower_full(filter)) != std::string::npos;
}

}  // namespace quorvel
