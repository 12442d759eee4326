// A set of 64-bit line keys: open addressing in one flat array of keys (8 bytes a slot, at most
// three quarters full), so that 25 million keys take 256 MiB and no per-key allocation. The keys
// are line hashes, already well mixed; the slot is still taken from a multiplied key so that
// keys sharing low bits do not cluster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

class KeySet {
public:
    // Adds `key`; false when it was there already.
    bool insert(std::uint64_t key) {
        if (key == 0) {
            const bool added = !has_zero_;
            has_zero_ = true;
            size_ += added;
            return added;
        }
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t slot = slot_of(key);
        while (slots_[slot] != 0) {
            if (slots_[slot] == key) return false;
            slot = (slot + 1) & mask_;
        }
        slots_[slot] = key;
        ++size_;
        return true;
    }

    bool contains(std::uint64_t key) const {
        if (key == 0) return has_zero_;
        if (slots_.empty()) return false;
        std::size_t slot = slot_of(key);
        while (slots_[slot] != 0) {
            if (slots_[slot] == key) return true;
            slot = (slot + 1) & mask_;
        }
        return false;
    }

    std::size_t size() const { return size_; }

    // Calls f(key) for every key, in no particular order.
    template <class F>
    void for_each(F&& f) const {
        if (has_zero_) f(std::uint64_t{0});
        for (const std::uint64_t k : slots_) {
            if (k != 0) f(k);
        }
    }

    // Empties the set and gives its memory back.
    void release() {
        std::vector<std::uint64_t>().swap(slots_);
        mask_ = 0;
        shift_ = 64;
        size_ = 0;
        has_zero_ = false;
    }

private:
    std::size_t slot_of(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    void grow() {
        std::vector<std::uint64_t> old;
        old.swap(slots_);
        const std::size_t capacity = old.empty() ? 1024 : old.size() * 2;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (const std::uint64_t k : old) {
            if (k == 0) continue;
            std::size_t slot = slot_of(k);
            while (slots_[slot] != 0) slot = (slot + 1) & mask_;
            slots_[slot] = k;
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t size_ = 0;
    bool has_zero_ = false;
};

}  // namespace quorvel
