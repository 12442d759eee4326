/*
 * Keeps a mutex-guarded table from byte sources to their ssh addresses. Both functions drop
 * expired entries before they use the table.
 */
#include "app/tabs/remote_location.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

struct Entry {
    // Weak, so that the table does not keep a source alive.
    std::weak_ptr<const ByteSource> source;
    const ByteSource* key = nullptr;
    RemoteAddress::Ssh address;
};

std::mutex locations_mutex;
std::vector<Entry> locations;

void prune_locked() {
    std::erase_if(locations, [](const Entry& e) { return e.source.expired(); });
}

}  // namespace

void note_ssh_location(const SharedSource& source, const RemoteAddress::Ssh& address) {
    if (!source) return;
    std::lock_guard lock(locations_mutex);
    prune_locked();
    locations.push_back(Entry{source, source.get(), address});
}

std::optional<RemoteAddress::Ssh> ssh_location(const ByteSource* source) {
    if (!source) return std::nullopt;
    std::lock_guard lock(locations_mutex);
    // Pruning must come before the search: a new source may be allocated at the address of a freed
    // one and would match its old key.
    prune_locked();
    for (const Entry& e : locations) {
        if (e.key == source) return e.address;
    }
    return std::nullopt;
}

}  // namespace quorvel
