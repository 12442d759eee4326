// Id correlation: the identifiers on one log line, found as values of the user's id keys
// (request_id=..., "trace_id": "...") or as UUIDs, for "Follow id at caret".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/regex.h"

namespace quorvel {

struct FoundId {
    std::string key;    // as written on the line, or "uuid"
    std::string value;
    friend bool operator==(const FoundId&, const FoundId&) = default;
};

// Immutable once built; may be shared by any number of threads.
struct IdFinders {
    Regex uuid;
    std::optional<Regex> keys;  // group 1 the key, group 2 its value; none without usable keys
};

inline constexpr std::string_view kUuidPattern =
    "(?i)\\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\b";

// Longest value taken, in bytes.
inline constexpr std::size_t kMaxIdValue = 128;

// Keys trimmed, blank ones dropped, each escaped to match literally. Cannot fail: a key list
// that gives no valid pattern only leaves `keys` out.
IdFinders build_id_finders(const std::vector<std::string>& keys);

// At most `cap` ids of the UTF-8 `line`, in the order found: key matches first, then UUIDs not
// already found (compared without ASCII case).
std::vector<FoundId> find_ids(const IdFinders& finders, std::string_view line, std::size_t cap);

}  // namespace quorvel
