/*
 * Collects paths in a thread-local vector, so no lock is needed, and a copy must be taken on the
 * thread that remembered it.
 */
#include "cli/temp_copies.h"

#include "decompress/unpacked.h"

namespace quorvel {

namespace {
thread_local std::vector<std::filesystem::path> t_copies;
}  // namespace

void remember_temp_copy(const std::filesystem::path& copy) { t_copies.push_back(copy); }

std::vector<std::filesystem::path> take_temp_copies() {
    std::vector<std::filesystem::path> taken;
    taken.swap(t_copies);
    return taken;
}

void remove_remembered_temp_copies() {
    // The list is emptied before the first removal, so a second call finds nothing to remove
    // twice.
    for (const auto& copy : take_temp_copies()) remove_temp_copy(copy);
}

}  // namespace quorvel
