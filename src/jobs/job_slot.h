// The result record that a tool window shares with its job: reference-counted and guarded by
// a mutex that is held only while a record is copied in or out. The job stores partial or
// final results; the window reads once per frame. When a new run replaces the owner's slot,
// the old job's last store lands in a slot nobody reads any more.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace quorvel {

template <class T>
class JobSlot {
public:
    // A fresh slot holding a default record.
    JobSlot() : shared_(std::make_shared<Shared>()) {}
    explicit JobSlot(T initial) : shared_(std::make_shared<Shared>(std::move(initial))) {}

    // A copy of the record as it is now.
    T get() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->value;
    }

    // Replaces the record.
    void set(T value) const {
        std::lock_guard lock(shared_->mutex);
        shared_->value = std::move(value);
    }

    // Runs `change` on the record under the lock (keep it short: no I/O in there) and returns
    // what it returns.
    template <class F>
    decltype(auto) update(F&& change) const {
        std::lock_guard lock(shared_->mutex);
        return std::forward<F>(change)(shared_->value);
    }

    // Both handles refer to the same record.
    bool same_as(const JobSlot& other) const { return shared_ == other.shared_; }

    // How many handles share the record (1: the other side let go).
    long holders() const { return shared_.use_count(); }

private:
    struct Shared {
        Shared() = default;
        explicit Shared(T v) : value(std::move(v)) {}
        mutable std::mutex mutex;
        T value{};
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
