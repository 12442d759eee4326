// A hash table from texts to values for the statistics and grouping scans, which look up one key
// per record: open addressing over (hash, entry number) slots, so that a lookup touches one slot
// line and, on a hash hit, one key; an existing key is found without any allocation. Entries stay
// in insertion order in one vector, which the scans sort at the end.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

template <class V>
class TextKeyMap {
public:
    using Entry = std::pair<std::string, V>;

    // The value of `key`, or null.
    V* find(std::string_view key) {
        if (slots_.empty()) return nullptr;
        const std::uint64_t h = hash(key);
        if (!filter_.empty() && !maybe_present(h)) return nullptr;
        for (std::size_t i = home(h);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.entry == 0) return nullptr;
            if (s.tag == static_cast<std::uint32_t>(h) && entries_[s.entry - 1].first == key) return &entries_[s.entry - 1].second;
        }
    }

    // Adds `key` (which must not be present) with `value`.
    V& insert(std::string_view key, V value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        entries_.emplace_back(std::string(key), std::move(value));
        const std::uint64_t h = hash(key);
        place(h, static_cast<std::uint32_t>(entries_.size()));
        if (!filter_.empty()) {
            mark(h);
        } else if (entries_.size() == kFilterFrom) {
            filter_.assign(kFilterWords, 0);
            for (const Entry& e : entries_) mark(hash(e.first));
        }
        return entries_.back().second;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The entries, in insertion order; taking them leaves the map unusable.
    std::vector<Entry>& entries() { return entries_; }

private:
    // Eight bytes, so that the slots of a table of 100,000 keys stay in the caches.
    struct Slot {
        std::uint32_t tag = 0;    // the low half of the key's hash
        std::uint32_t entry = 0;  // entry number + 1; 0 marks a free slot
    };

    static std::uint64_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // Large tables no longer fit the caches, and a scan whose table is full mostly looks up keys
    // that are not there: a bit filter of 128 KiB (two bits per key) answers most of those
    // lookups without touching the slots.
    static constexpr std::size_t kFilterFrom = 8192;
    static constexpr std::size_t kFilterWords = 16384;  // 2^20 bits
    static std::uint64_t bit_a(std::uint64_t h) { return (h >> 44) & 0xFFFFF; }
    static std::uint64_t bit_b(std::uint64_t h) { return (h >> 24) & 0xFFFFF; }
    void mark(std::uint64_t h) {
        filter_[bit_a(h) >> 6] |= std::uint64_t{1} << (bit_a(h) & 63);
        filter_[bit_b(h) >> 6] |= std::uint64_t{1} << (bit_b(h) & 63);
    }
    bool maybe_present(std::uint64_t h) const {
        return (filter_[bit_a(h) >> 6] >> (bit_a(h) & 63) & 1) != 0 && (filter_[bit_b(h) >> 6] >> (bit_b(h) & 63) & 1) != 0;
    }
    // The first slot of a hash: its high bits after a Fibonacci multiply, so that hashes that
    // differ only in their high bits still spread over the table.
    std::size_t home(std::uint64_t h) const {
        return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void place(std::uint64_t h, std::uint32_t entry) {
        for (std::size_t i = home(h);; i = (i + 1) & mask_) {
            if (slots_[i].entry == 0) {
                slots_[i] = {static_cast<std::uint32_t>(h), entry};
                return;
            }
        }
    }

    void grow() {
        const std::size_t n = slots_.empty() ? 64 : slots_.size() * 2;
        slots_.assign(n, Slot{});
        mask_ = n - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(n));
        for (std::size_t e = 0; e < entries_.size(); ++e) place(hash(entries_[e].first), static_cast<std::uint32_t>(e + 1));
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> filter_;
};

}  // namespace quorvel
