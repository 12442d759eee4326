// A hash map keyed by owned texts that is looked up by borrowed ones, so that finding an existing
// key costs no allocation (the statistics and grouping scans look up one key per record).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel {

struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextKeyMap = std::unordered_map<std::string, V, TextKeyHash, std::equal_to<>>;

}  // namespace quorvel
