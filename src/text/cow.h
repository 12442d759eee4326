// Copy on write for the shared parts of the text model (leaves, the leaf list, the leaf start
// index, add-buffer chunks). Holders see every part as immutable (shared_ptr<const T>); only the
// document's own text on the interface thread makes a part unique before changing it.
//
// The use count is a sound test here because new references to a part are only ever made on the
// thread that owns the text: a count of 1 seen by that thread cannot rise behind its back, and
// the acquire fence pairs with the release of the last other holder that let go, so that its
// reads of the part happen before our writes.
#pragma once

#include <atomic>
#include <memory>

namespace quorvel::cow {

template <class T>
bool is_sole_owner(const std::shared_ptr<const T>& part) {
    if (part.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// The one way to get write access to a shared part: copies it first when anyone else holds it.
// Every part is created non-const (make_shared<T>), so writing through the cast is sound.
template <class T>
T& make_unique_part(std::shared_ptr<const T>& part) {
    if (!part) {
        part = std::make_shared<T>();
    } else if (!is_sole_owner(part)) {
        part = std::make_shared<T>(*part);
    }
    return const_cast<T&>(*part);
}

}  // namespace quorvel::cow
