// How a window records what the user chose while it drew: a `std::optional<std::variant<…>>`
// member with one alternative per kind of choice, emptied at the start of `draw`, filled by the
// widget that was used (a later choice in the same frame replaces an earlier one), and carried
// out by `apply` after the frame. Nothing changes while the window draws.
#pragma once

#include <optional>
#include <variant>

namespace quorvel {

// The choice of kind `C` the frame recorded, or null.
template <typename C, typename... Kinds>
const C* chosen(const std::optional<std::variant<Kinds...>>& choice) {
    return choice ? std::get_if<C>(&*choice) : nullptr;
}

}  // namespace quorvel
