// The records of the external sort and what carries them: a record and the sources and sinks
// of records, the samples a run keeps of itself, the order records compare in, the format of
// run records and the block output that writes on a worker thread. Only the external sort
// (compare/external_sort.cpp) includes this and the sorter's other headers, and their names
// stay in its unnamed namespace: one translation unit whose functions are its own, so that the
// compiler inlines the steps taken for every line (called from one place each) as it did when
// they were one file; with outside linkage it keeps them out of line.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "compare/line_order.h"
#include "compare/spill_budget.h"
#include "error.h"
#include "jobs.h"
#include "spill.h"

namespace quorvel {
namespace {

inline constexpr std::uint64_t kRecordsPerCheck = 65'536;

// A record and, for a line of the document, the offset its bytes start at there.
struct Record {
    static constexpr std::uint64_t kNowhere = UINT64_MAX;
    std::string_view bytes;
    std::uint64_t at = kNowhere;
};
using RecordSource = std::function<IoResult<std::optional<Record>>()>;
// A record in order and how many input records it stands for (1 unless the sorter counts).
using RecordSink = std::function<IoStatus(std::string_view, std::uint64_t)>;

// The sink of a merge that may be cut into key ranges, each merged on a thread of its own:
// `parts(n)` is told how many ranges there are before any record goes, and the records of range
// p come to put(p, ...) in order, on that range's thread; the ranges follow each other in the
// order. `stays`: the record stays where it is until the sorter goes (see RunSorter).
struct PartSink {
    std::function<void(std::size_t)> parts;
    std::function<IoStatus(std::size_t, std::string_view, std::uint64_t, bool)> put;
};

// A record of a run and where it starts in the run file: a merge cut into key ranges picks the
// bounds of its ranges among these and starts reading each range at one.
struct Sample {
    std::uint64_t offset;
    std::string record;
};

// Samples taken about every `step` bytes of a run file as it is written, the first record
// always. At most kSamplesPerRun of them, holding at most `bytes_at_most` bytes, are kept: past
// that every other one is dropped and the step doubles, so that a long run costs no more memory
// than a short one. A record longer than a sixteenth of that is not taken (the next one is).
class Sampler {
public:
    static constexpr std::size_t kSamplesPerRun = 256;
    Sampler(std::uint64_t step, std::uint64_t bytes_at_most)
        : step_(std::max<std::uint64_t>(step, 1)), bytes_at_most_(bytes_at_most) {}

    void at(std::uint64_t offset, std::string_view record) {
        if (offset < next_ || record.size() > bytes_at_most_ / 16) return;
        while (samples_.size() == kSamplesPerRun || bytes_ + record.size() > bytes_at_most_) {
            thin();
            if (offset < next_) return;
        }
        samples_.push_back({offset, std::string(record)});
        bytes_ += record.size();
        next_ = offset + step_;
    }

    std::vector<Sample> take() { return std::move(samples_); }

private:
    void thin() {
        std::size_t kept = 0;
        bytes_ = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) {
            bytes_ += samples_[i].record.size();
            samples_[kept++] = std::move(samples_[i]);
        }
        samples_.resize(kept);
        step_ *= 2;
        next_ = samples_.back().offset + step_;
    }

    std::uint64_t step_;
    const std::uint64_t bytes_at_most_;
    std::uint64_t next_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<Sample> samples_;
};

inline std::uint64_t big_endian_prefix(std::string_view bytes) {
    if (bytes.size() >= 8) {
        // One load and a byte swap: this runs for every line of every run and merge.
        std::uint64_t v;
        std::memcpy(&v, bytes.data(), 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    }
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) v = (v << 8) | (k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u);
    return v;
}

// How many of the first `n` bytes of `a` and `b` (both at least that long) are the same: eight at
// a time, as this runs for every line gathered.
inline std::size_t shared_start(std::string_view a, std::string_view b, std::size_t n) {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + k, 8);
        std::memcpy(&y, b.data() + k, 8);
        if (x == y) continue;
        if constexpr (std::endian::native == std::endian::little) return k + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
        break;
    }
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

inline int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A record with what its order needs: the raw bytes, the comparison text and number (decoded
// orders only), and the first 8 bytes as a number (raw orders).
struct Keyed {
    std::string_view raw;
    std::string_view key;
    std::optional<double> number;
    std::uint64_t prefix = 0;
};

// The order records are sorted in: the lines of a document, or count records.
class RecordOrder {
public:
    explicit RecordOrder(const LineOrder* lines) : lines_(lines) {}

    bool decoded() const { return lines_ != nullptr && !lines_->raw(); }
    bool raw_lines() const { return lines_ != nullptr && lines_->raw(); }
    bool reverse() const { return lines_ != nullptr && lines_->reverse(); }

    // Fills the key parts of `k` for `raw`; the decoded text goes into `storage`.
    void key(std::string_view raw, std::string& storage, Keyed& k) const {
        k.raw = raw;
        k.prefix = big_endian_prefix(raw);
        if (!decoded()) {
            k.key = raw;
            return;
        }
        storage = lines_->text_key(raw);
        k.key = storage;
        if (lines_->numeric()) k.number = leading_number(storage);
    }

    int compare(const Keyed& a, const Keyed& b) const {
        if (lines_ == nullptr) return a.prefix < b.prefix ? -1 : (a.prefix > b.prefix ? 1 : 0);
        if (!lines_->raw()) return lines_->compare(a.raw, a.key, a.number, b.raw, b.key, b.number);
        const int c = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1) : compare_bytes(a.raw, b.raw);
        return lines_->reverse() ? -c : c;
    }

private:
    const LineOrder* lines_;
};

inline IoStatus write_record(SpillBudget& budget, FileWriter& w, std::string_view bytes) {
    const auto n = static_cast<std::uint32_t>(bytes.size());
    const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    if (auto r = budget.write(w, std::string_view(length, 4)); !r) return r;
    return budget.write(w, bytes);
}

// A run record of a counting sort holds the number of identical records it stands for (8 bytes,
// little endian) before the record's bytes.
inline std::uint64_t read_little_endian_count(const char* at) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(at[k]);
    return v;
}

// The next run record: none at the end of the run (also a file ending inside the length).
inline IoResult<bool> read_run_record(SpillReader& reader, std::string& out) {
    std::array<std::uint8_t, 4> length{};
    auto got = reader.read(length);
    if (!got) return io_fail(got.error());
    if (*got < 4) return false;
    const std::uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t(length[3]) << 24);
    out.resize(n);
    auto body = reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), n));
    if (!body) return io_fail(body.error());
    if (*body < n) return io_fail(IoError::eof("a run file ends inside a record"));
    return true;
}

// Writing a run out reads its lines in sorted order, that is all over the arena: with small
// pages nearly every line is a TLB miss, which costs more than copying the line. Asking for huge
// pages on the arena's whole pages is only advice; the kernel may say no.
inline void ask_for_huge_pages(const char* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Bytes go out in blocks: each full block is handed to `write` by a worker thread while the
// caller fills the next, so that the caller does not wait on the copies and system calls of the
// output, and does not call it twice per line. `charge`, when given, is asked before each block
// goes (the spill budget of run files). A failure ends the output at the next block; what was
// written before stays; finish() waits for the last block.
class BlockOutput {
public:
    using Write = std::function<IoStatus(std::string_view)>;
    using Charge = std::function<IoStatus(std::uint64_t)>;
    BlockOutput(Write write, std::string_view thread_name, Charge charge = {})
        : write_(std::move(write)), thread_name_(thread_name), charge_(std::move(charge)) {}
    BlockOutput(const BlockOutput&) = delete;
    BlockOutput& operator=(const BlockOutput&) = delete;
    ~BlockOutput() { (void)wait(); }

    // A block goes once it holds at least kBlock bytes: a file writer takes a block that large
    // straight to the system instead of copying it into its own buffer first.
    IoStatus put(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        if (block_.capacity() < kBlock + kSlack) block_.reserve(kBlock + kSlack);
        block_.append(a);
        block_.append(b);
        block_.append(c);
        if (block_.size() < kBlock) return {};
        return send();
    }

    IoStatus finish() {
        if (!block_.empty()) {
            if (auto r = send(); !r) return r;
        }
        return wait();
    }

private:
    static constexpr std::size_t kBlock = 4u << 20;
    static constexpr std::size_t kSlack = 64u << 10;  // room for the line that fills a block

    // Hands the filled block to a writer thread once the one before is written (on this thread
    // when no thread is given).
    IoStatus send() {
        if (auto r = wait(); !r) return r;
        if (charge_) {
            if (auto c = charge_(block_.size()); !c) return c;
        }
        std::swap(block_, sending_);
        block_.clear();
        const auto body = [this] { status_ = write_(sending_); };
        if (auto worker = try_spawn_scoped_worker(thread_name_, body)) {
            writer_.emplace(std::move(*worker));
            return {};
        }
        body();
        return status_;
    }

    IoStatus wait() {
        if (writer_) {
            writer_->join();
            writer_.reset();
        }
        return status_;
    }

    Write write_;
    std::string_view thread_name_;
    Charge charge_;
    std::string block_;
    std::string sending_;
    IoStatus status_;
    std::optional<ScopedWorker> writer_;  // last, so that it is joined before the rest goes
};

}  // namespace
}  // namespace quorvel
