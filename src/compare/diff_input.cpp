/*
 * Serves a byte read from the snapshot, viewing the caller's buffer as chars in place.
 */
#include "compare/diff_input.h"

namespace quorvel {

bool TreeInput::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return tree_.copy_range(offset, std::span<char>(reinterpret_cast<char*>(buffer.data()), buffer.size()));
}

}  // namespace quorvel
