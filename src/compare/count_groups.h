// The counting phases of the external sort: the groups of byte-identical lines of each key range
// of the counting merge become count records, and the lines seen once are kept apart in line
// order, in memory or spilled, as bytes or as references. A header for the reason
// compare/sort_records.h gives.
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "compare/sort_records.h"

namespace quorvel {
namespace {

// A line seen once is kept as its bytes, or as its address when it stays where the sorter has
// it; this bit of the length says which.
inline constexpr std::uint32_t kOneReference = 0x8000'0000u;

// The next line of the "ones" file: its bytes go into `storage` unless it is a reference.
inline IoResult<bool> read_one(SpillReader& reader, std::string& storage, std::string_view& line) {
    std::array<std::uint8_t, 4> length{};
    auto got = reader.read(length);
    if (!got) return io_fail(got.error());
    if (*got < 4) return false;
    const std::uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t(length[3]) << 24);
    if (n & kOneReference) {
        std::array<std::uint8_t, 8> address{};
        auto a = reader.read(address);
        if (!a) return io_fail(a.error());
        if (*a < 8) return io_fail(IoError::eof("a run file ends inside a record"));
        std::uint64_t at = 0;
        for (int k = 7; k >= 0; --k) at = (at << 8) | address[static_cast<std::size_t>(k)];
        line = std::string_view(reinterpret_cast<const char*>(at), n & ~kOneReference);
        return true;
    }
    storage.resize(n);
    auto body = reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(storage.data()), n));
    if (!body) return io_fail(body.error());
    if (*body < n) return io_fail(IoError::eof("a run file ends inside a record"));
    line = storage;
    return true;
}

// The next line of the "ones" kept in memory, taken off the front of `rest`.
inline bool take_one(std::string_view& rest, std::string_view& line) {
    if (rest.size() < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(rest.data());
    const std::uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    if (n & kOneReference) {
        std::uint64_t at = 0;
        for (int k = 7; k >= 0; --k) at = (at << 8) | b[4 + k];
        line = std::string_view(reinterpret_cast<const char*>(at), n & ~kOneReference);
        rest.remove_prefix(std::min<std::size_t>(12, rest.size()));
    } else {
        line = rest.substr(4, n);
        rest.remove_prefix(4 + std::min<std::size_t>(n, rest.size() - 4));
    }
    return true;
}

// Lines taken from `read` a fixed number ahead of the one handed out, each fetched into the
// cache as it is read. A line handed out stays valid until the next call.
class OnesAhead {
public:
    using Read = std::function<IoResult<bool>(std::string& storage, std::string_view& line)>;
    explicit OnesAhead(Read read) : read_(std::move(read)), slots_(kAhead) {}

    IoResult<std::optional<std::string_view>> next() {
        if (!primed_) {
            primed_ = true;
            for (std::size_t k = 0; k < kAhead; ++k) {
                auto got = fill(slots_[k]);
                if (!got) return io_fail(got.error());
                if (!*got) {
                    ended_ = true;
                    break;
                }
                ++count_;
            }
        } else if (count_ > 0) {
            // The slot handed out last is free again: it takes the line `kAhead` further on.
            Slot& freed = slots_[head_];
            head_ = (head_ + 1) % kAhead;
            bool got_one = false;
            if (!ended_) {
                auto got = fill(freed);
                if (!got) return io_fail(got.error());
                got_one = *got;
                ended_ = !got_one;
            }
            if (!got_one) --count_;
        }
        if (count_ == 0) return std::optional<std::string_view>{};
        return std::optional<std::string_view>{slots_[head_].line};
    }

private:
    static constexpr std::size_t kAhead = 32;
    struct Slot {
        std::string storage;
        std::string_view line;
    };

    IoResult<bool> fill(Slot& slot) {
        auto got = read_(slot.storage, slot.line);
        if (!got) return got;
        if (*got && !slot.line.empty()) {
            __builtin_prefetch(slot.line.data());
            if (slot.line.size() > 64) __builtin_prefetch(slot.line.data() + 64);
            __builtin_prefetch(slot.line.data() + slot.line.size() - 1);
        }
        return got;
    }

    Read read_;
    std::vector<Slot> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool primed_ = false;
    bool ended_ = false;
};

inline std::string count_record(std::uint64_t count, std::string_view line) {
    std::string r(8, '\0');
    const std::uint64_t key = ~count;
    for (int k = 0; k < 8; ++k) r[static_cast<std::size_t>(k)] = static_cast<char>((key >> (56 - 8 * k)) & 0xFF);
    r.append(line);
    return r;
}

// The spill folder of the counting phases, made when the first of its files is; its files are
// made from the threads of several key ranges at once.
class CountSpill {
public:
    IoResult<FileWriter> file(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_) {
            auto made = create_spill_dir("counts");
            if (!made) return io_fail(made.error());
            dir_.emplace(std::move(*made));
        }
        return spill_run(*dir_, name);
    }

    IoResult<SpillReader> reader(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return spill_file_path(*dir_, name);
    }

private:
    std::mutex mutex_;
    std::optional<SpillDir> dir_;
};

// The groups of byte-identical lines of one key range of the counting merge, which come in
// order: each group becomes a count record, kept in memory up to `memory` bytes and spilled to
// "counted-<part>" past it. A line seen once (most lines of a log, whose times differ) has the
// lowest count there is, so it goes out after every other and in line order, the order it comes
// in: such lines are kept apart, as length-prefixed records ("ones-<part>" past the memory), and
// are not sorted a second time. A line that stays where the sorter has it (in the mapped file,
// or in its memory) is kept as a reference: its length with the top bit set, then its address.
// Afterwards the records and the lines seen once are read back in the order they came.
class CountGroups {
public:
    CountGroups(CountSpill& spill, SpillBudget& budget, std::uint64_t memory, std::size_t part)
        : spill_(spill), budget_(budget), memory_(memory), part_(part) {}

    IoStatus add(std::string_view line, std::uint64_t n, bool stays) {
        if (count_ > 0 && line == group_) {
            count_ += n;
            return {};
        }
        if (auto c = close_group(); !c) return c;
        stays_ = stays && !line.empty();
        if (stays_) {
            group_ = line;
        } else {
            line_.assign(line);
            group_ = line_;
        }
        count_ = n;
        return {};
    }

    // After the last line: the spilled files are flushed and opened for reading back.
    IoStatus finish() {
        if (auto c = close_group(); !c) return c;
        ones_rest_ = ones_;
        for (auto [file, reader, name] : {std::tuple{&counted_, &counted_reader_, "counted"}, {&ones_file_, &ones_reader_, "ones"}}) {
            if (!*file) continue;
            if (auto f = (*file)->flush(); !f) return f;
            (*file)->close();
            auto r = spill_.reader(fmt::format("{}-{}", name, part_));
            if (!r) return io_fail(r.error());
            reader->emplace(std::move(*r));
        }
        return {};
    }

    // The next count record (its key, then the line), valid until the next call.
    IoResult<std::optional<std::string_view>> next_record() {
        if (counted_reader_) {
            auto got = read_run_record(*counted_reader_, record_);
            if (!got) return io_fail(got.error());
            if (*got) return std::optional<std::string_view>{record_};
            counted_reader_.reset();
        }
        if (next_in_memory_ < records_.size()) return std::optional<std::string_view>{records_[next_in_memory_++]};
        return std::optional<std::string_view>{};
    }

    // The next line seen once; its bytes go into `storage` unless it is a reference.
    IoResult<bool> next_one(std::string& storage, std::string_view& line) {
        if (ones_reader_) {
            auto got = read_one(*ones_reader_, storage, line);
            if (!got) return got;
            if (*got) return true;
            ones_reader_.reset();
        }
        return take_one(ones_rest_, line);
    }

private:
    void put_one(std::string_view line, bool reference) {
        const auto n = static_cast<std::uint32_t>(line.size()) | (reference ? kOneReference : 0u);
        const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
        ones_.append(length, 4);
        if (!reference) {
            ones_.append(line);
            return;
        }
        const auto at = reinterpret_cast<std::uint64_t>(line.data());
        for (int k = 0; k < 8; ++k) ones_.push_back(static_cast<char>((at >> (8 * k)) & 0xFF));
    }

    IoStatus spill_to(std::optional<FileWriter>& file, const char* name) {
        if (file) return {};
        auto w = spill_.file(fmt::format("{}-{}", name, part_));
        if (!w) return io_fail(w.error());
        file.emplace(std::move(*w));
        return {};
    }

    IoStatus close_group() {
        if (count_ == 0) return {};
        if (count_ == 1) {
            put_one(group_, stays_);
        } else {
            records_.push_back(count_record(count_, group_));
            records_size_ += 8 + group_.size();
        }
        count_ = 0;
        if (records_size_ + ones_.size() <= memory_) return {};
        if (!records_.empty()) {
            if (auto st = spill_to(counted_, "counted"); !st) return st;
            for (const auto& r : records_) {
                if (auto w = write_record(budget_, *counted_, r); !w) return w;
            }
            records_.clear();
            records_size_ = 0;
        }
        if (!ones_.empty()) {
            if (auto st = spill_to(ones_file_, "ones"); !st) return st;
            if (auto w = budget_.write(*ones_file_, ones_); !w) return w;
            ones_.clear();
        }
        return {};
    }

    CountSpill& spill_;
    SpillBudget& budget_;
    const std::uint64_t memory_;
    const std::size_t part_;
    std::string line_;
    std::string_view group_;  // line_, or the sorter's own line when it stays
    bool stays_ = false;
    std::uint64_t count_ = 0;
    std::vector<std::string> records_;
    std::uint64_t records_size_ = 0;
    std::string ones_;
    std::string_view ones_rest_;  // of ones_, not read back yet
    std::optional<FileWriter> counted_;
    std::optional<FileWriter> ones_file_;
    std::optional<SpillReader> counted_reader_;
    std::optional<SpillReader> ones_reader_;
    std::string record_;
    std::size_t next_in_memory_ = 0;
};

}  // namespace
}  // namespace quorvel
