/*
 * Finds the lines of A whose key is absent from B by walking all of B before A, through one walker
 * that takes a callback per line. OnlyInPhases holds the state of a single run: b_parts_ decides
 * between the in-memory path and the partition path, and counts_ grows in whichever of the two
 * looks keys up. On the partition path the b and a files must be complete before matching starts,
 * and the o files before the merge. write_line_at and run_only_in_cli turn the reported offsets
 * back into text.
 */
#include "compare/only_in.h"

#include <fmt/core.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <queue>
#include <vector>

#include "compare/key_set.h"
#include "compare/line_hash.h"
#include "compare/spill_budget.h"
#include "lines.h"

namespace quorvel {
namespace {

constexpr std::size_t kPartitions = 256;
constexpr std::uint64_t kLineChunk = 65'536;

// The top byte gives 0 to 255, one value for each of the kPartitions files: key 0x2A00000000000001
// goes to partition 42. Equal keys from A and B therefore meet in the same partition, which lets
// each partition be matched alone.
std::size_t partition_of(std::uint64_t key) { return static_cast<std::size_t>(key >> 56); }

// Lowest byte first whatever the host's byte order, so 0x0102 becomes 02 01 and six zero bytes;
// read_spill_u64 reverses it.
void put_le64(char* out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The spill side of one run: the folder (made at the first spill and removed when the run
// ends, whatever its outcome) and the writes that go into it, counted against the tests' budget.
class Spill {
public:
    explicit Spill(std::optional<std::uint64_t> limit) : budget_(limit) {}

    // Must succeed before dir() or create_partitions() is used, as both dereference dir_.
    IoStatus open_folder() {
        auto made = create_spill_dir("only-in");
        if (!made) return io_fail(made.error());
        dir_.emplace(std::move(*made));
        return {};
    }
    SpillDir& dir() { return *dir_; }

    IoResult<std::vector<FileWriter>> create_partitions(char prefix) {
        std::vector<FileWriter> writers;
        writers.reserve(kPartitions);
        for (std::size_t i = 0; i < kPartitions; ++i) {
            auto w = spill_run(*dir_, fmt::format("{}-{:03}", prefix, i));
            if (!w) return io_fail(w.error());
            writers.push_back(std::move(*w));
        }
        return writers;
    }

    IoStatus write(FileWriter& w, std::string_view bytes) { return budget_.write(w, bytes); }

    static IoStatus flush_all(std::vector<FileWriter>& writers) {
        for (auto& w : writers) {
            if (auto f = w.flush(); !f) return f;
        }
        for (auto& w : writers) w.close();
        return {};
    }

private:
    SpillBudget budget_;
    std::optional<SpillDir> dir_;
};

OnlyInOutcome failed(IoError e) { return {OnlyInStatus::Failed, {}, std::move(e)}; }
OnlyInOutcome cancelled() { return {OnlyInStatus::Cancelled, {}, std::nullopt}; }

// Walks the lines of one document, calling visit(offset, key) for each; false from visit ends
// the walk early. Reads the cancel flag and stores progress every `every` lines.
enum class Walk { Finished, Ended, Cancelled, Failed };

template <class Visit>
Walk walk_keys(const PieceTree& doc, const CompareOptions& options, const CancelFlag& cancel,
               const ProgressPair* progress, std::uint64_t progress_base, std::uint64_t every, IoError& error,
               Visit&& visit) {
    LineReader reader(doc, std::min(doc.encoding().content_start, doc.len()));
    std::string scratch;
    std::uint64_t lines = 0;
    for (;;) {
        auto line = reader.next_line();
        if (!line) {
            error = line.error();
            return Walk::Failed;
        }
        if (!line->has_value()) return Walk::Finished;
        const LinePiece& span = **line;
        if (!visit(span.offset, only_in_key(doc.encoding(), options, span.bytes, scratch))) return Walk::Ended;
        if (++lines % every == 0) {
            if (cancel.is_set()) return Walk::Cancelled;
            // A's walk passes B's length as the base, so the value continues where B's ended: with
            // 1,000 bytes of B, offset 200 in A stores 1,200.
            if (progress) progress->done.store(progress_base + span.offset);
        }
    }
}

}  // namespace

std::uint64_t only_in_key(const Encoding& encoding, const CompareOptions& options, std::string_view line,
                          std::string& scratch) {
    // Decoding first gives the same text the same key in both documents even when their encodings
    // differ. Afterwards line points into scratch, which must stay untouched until the hash is
    // taken.
    if (encoding.kind != EncodingKind::Utf8) {
        scratch.clear();
        encoding.decode_into(line, scratch);
        line = scratch;
    }
    if (!options.normalising()) return line_hash(line);
    return line_hash(normalize_line(options, line));
}

IoResult<std::optional<std::uint64_t>> read_spill_u64(SpillReader& reader) {
    std::array<std::uint8_t, 8> bytes{};
    auto n = reader.read(bytes);
    if (!n) return io_fail(n.error());
    if (*n < 8) return std::optional<std::uint64_t>{};
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | bytes[static_cast<std::size_t>(k)];
    return std::optional<std::uint64_t>{v};
}

namespace {

// One run of only_in: B's keys go into a set in memory until there are too many distinct ones,
// then into 256 partition files by their top byte; A's lines are looked up against them, in
// memory or partition by partition, and the lines only in A come out in A's order.
class OnlyInPhases {
public:
    OnlyInPhases(const CompareOptions& options, std::uint64_t spill_threshold, const CancelFlag& cancel,
              const ProgressPair* progress, const OnlyInTuning& tuning)
        : options_(options),
          spill_threshold_(spill_threshold),
          cancel_(cancel),
          progress_(progress),
          every_(std::max<std::uint64_t>(tuning.lines_per_check, 1)),
          spill_(tuning.spill_write_limit) {}

    // Good for one call per object: keys_, counts_ and the kept errors are not reset here.
    OnlyInOutcome compare(const PieceTree& a, const PieceTree& b, const OnlyInSink& sink) {
        // Phase 1: B's keys, in memory until there are too many distinct ones.
        const Walk b_walk = walk_keys(b, options_, cancel_, progress_, 0, every_, error_,
                                      [this](std::uint64_t, std::uint64_t key) { return keep_b_key(key); });
        // keep_b_key returns false only after setting spill_error_, so this test covers
        // Walk::Ended too; without it a failed spill would be taken for a complete B.
        if (spill_error_) return failed(std::move(*spill_error_));
        if (b_walk == Walk::Failed) return failed(std::move(error_));
        if (b_walk == Walk::Cancelled) return cancelled();
        if (b_parts_.empty()) return a_against_set(a, b.len(), sink);

        if (auto flushed = Spill::flush_all(b_parts_); !flushed) return failed(flushed.error());
        b_parts_.clear();
        if (std::optional<OnlyInOutcome> ended = spill_a_keys(a, b.len())) return std::move(*ended);
        for (std::size_t i = 0; i < kPartitions; ++i) {
            if (cancel_.is_set()) return cancelled();
            if (auto matched = match_partition(i); !matched) return failed(matched.error());
        }
        return in_a_order(sink);
    }

private:
    // Phase 1, one key of B: into the set, or into its partition once the set has spilled.
    bool keep_b_key(std::uint64_t key) {
        if (b_parts_.empty()) {
            keys_.insert(key);
            // With a threshold of 2 the third distinct key triggers the spill. That key is already
            // in the set, so spill_the_set writes it along with the others and it is not written
            // again here.
            if (keys_.size() <= spill_threshold_) return true;
            return spill_the_set();
        }
        // Once spilled, a repeated key of B is written each time it occurs; the set in
        // match_partition merges the repeats.
        put_le64(record_, key);
        if (auto w = spill_.write(b_parts_[partition_of(key)], std::string_view(record_, 8)); !w) {
            spill_error_ = w.error();
            return false;
        }
        return true;
    }

    // The set has too many keys: they go into B's partition files, and so do the keys after them.
    bool spill_the_set() {
        if (auto opened = spill_.open_folder(); !opened) {
            spill_error_ = opened.error();
            return false;
        }
        auto writers = spill_.create_partitions('b');
        if (!writers) {
            spill_error_ = writers.error();
            return false;
        }
        b_parts_ = std::move(*writers);
        bool ok = true;
        // The callback returns nothing that could stop the iteration, so after a failed write ok
        // turns the remaining calls into no-ops.
        keys_.for_each([&](std::uint64_t k) {
            if (!ok) return;
            put_le64(record_, k);
            if (auto w = spill_.write(b_parts_[partition_of(k)], std::string_view(record_, 8)); !w) {
                spill_error_ = w.error();
                ok = false;
            }
        });
        keys_.release();
        return ok;
    }

    // Phase 2 in memory: A against the set.
    OnlyInOutcome a_against_set(const PieceTree& a, std::uint64_t b_len, const OnlyInSink& sink) {
        const Walk a_walk = walk_keys(a, options_, cancel_, progress_, b_len, every_, error_,
                                      [&](std::uint64_t offset, std::uint64_t key) {
                                          // Each line of A counts for itself: with x and y in B,
                                          // the lines x, z, z give common 1 and only 2, and the
                                          // sink is called twice.
                                          if (keys_.contains(key)) {
                                              ++counts_.common;
                                              return true;
                                          }
                                          // Counted before the sink answers, so a line at which
                                          // the sink stops is included. The stop comes back as
                                          // Walk::Ended and falls through to Done.
                                          ++counts_.only;
                                          return sink(offset);
                                      });
        if (a_walk == Walk::Failed) return failed(std::move(error_));
        if (a_walk == Walk::Cancelled) return cancelled();
        return {OnlyInStatus::Done, counts_, std::nullopt};
    }

    // Phase 2 with spilling: A's keys and offsets into partitions. The outcome when the run ends
    // here, none when it goes on.
    std::optional<OnlyInOutcome> spill_a_keys(const PieceTree& a, std::uint64_t b_len) {
        auto a_parts = spill_.create_partitions('a');
        if (!a_parts) return failed(a_parts.error());
        const Walk a_walk = walk_keys(a, options_, cancel_, progress_, b_len, every_, error_,
                                      [&](std::uint64_t offset, std::uint64_t key) {
                                          // Key first, then offset: match_partition reads the 16
                                          // bytes back in that order. A is walked from start to
                                          // end, so the offsets inside each partition ascend,
                                          // which the final merge relies on.
                                          put_le64(record_, key);
                                          put_le64(record_ + 8, offset);
                                          if (auto w = spill_.write((*a_parts)[partition_of(key)],
                                                                    std::string_view(record_, 16));
                                              !w) {
                                              spill_error_ = w.error();
                                              return false;
                                          }
                                          return true;
                                      });
        if (spill_error_) return failed(std::move(*spill_error_));
        if (a_walk == Walk::Failed) return failed(std::move(error_));
        if (a_walk == Walk::Cancelled) return cancelled();
        if (auto flushed = Spill::flush_all(*a_parts); !flushed) return failed(flushed.error());
        a_parts->clear();
        return std::nullopt;
    }

    // Partition i: B's keys of it into a set, then A's records of it looked up; the offsets of
    // the lines only in A go to the partition's result file "o-i".
    IoStatus match_partition(std::size_t i) {
        KeySet part;
        {
            auto reader = spill_file_path(spill_.dir(), fmt::format("b-{:03}", i));
            if (!reader) return io_fail(reader.error());
            for (;;) {
                auto k = read_spill_u64(*reader);
                if (!k) return io_fail(k.error());
                if (!k->has_value()) break;
                part.insert(**k);
            }
        }
        // Created even when no line ends up in it, because in_a_order opens a result file for each
        // partition.
        auto out = spill_run(spill_.dir(), fmt::format("o-{:03}", i));
        if (!out) return io_fail(out.error());
        auto reader = spill_file_path(spill_.dir(), fmt::format("a-{:03}", i));
        if (!reader) return io_fail(reader.error());
        for (;;) {
            auto k = read_spill_u64(*reader);
            if (!k) return io_fail(k.error());
            if (!k->has_value()) break;
            auto offset = read_spill_u64(*reader);
            if (!offset) return io_fail(offset.error());
            if (!offset->has_value()) break;
            if (part.contains(**k)) {
                ++counts_.common;
                continue;
            }
            ++counts_.only;
            put_le64(record_, **offset);
            if (auto w = spill_.write(*out, std::string_view(record_, 8)); !w) return w;
        }
        if (auto f = out->flush(); !f) return f;
        out->close();
        return {};
    }

    // Restore A's order: a min-heap of (offset, partition) over the 256 result files.
    OnlyInOutcome in_a_order(const OnlyInSink& sink) {
        std::vector<SpillReader> results;
        results.reserve(kPartitions);
        for (std::size_t i = 0; i < kPartitions; ++i) {
            auto reader = spill_file_path(spill_.dir(), fmt::format("o-{:03}", i));
            if (!reader) return failed(reader.error());
            results.push_back(std::move(*reader));
        }
        using Entry = std::pair<std::uint64_t, std::size_t>;
        // std::greater puts the smallest offset on top. Each result file ascends, so its next
        // unread offset is all the heap needs from it. With 10 and 90 in o-003 and 40 in o-007,
        // the sink gets 10, 40, 90.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
        for (std::size_t i = 0; i < kPartitions; ++i) {
            auto first = read_spill_u64(results[i]);
            if (!first) return failed(first.error());
            if (first->has_value()) heap.emplace(**first, i);
        }
        while (!heap.empty()) {
            // Copies the entry, since pop destroys the one that top refers to.
            const auto [offset, i] = heap.top();
            heap.pop();
            // counts_ was completed during matching, so stopping the merge here still reports the
            // totals for all of A.
            if (!sink(offset)) break;
            auto next = read_spill_u64(results[i]);
            if (!next) return failed(next.error());
            if (next->has_value()) heap.emplace(**next, i);
        }
        return {OnlyInStatus::Done, counts_, std::nullopt};
    }

    const CompareOptions& options_;
    const std::uint64_t spill_threshold_;
    const CancelFlag& cancel_;
    const ProgressPair* progress_;
    // At least 1, which keeps the modulo in walk_keys from dividing by zero.
    const std::uint64_t every_;
    Spill spill_;
    KeySet keys_;
    // Non-empty once the set has spilled, until compare has flushed the files. Declared after
    // spill_, so writers still open are destroyed before the folder is.
    std::vector<FileWriter> b_parts_;
    // Visitors answer only with a bool, so a failed write inside one is kept here; read errors of
    // the walk itself go to error_.
    std::optional<IoError> spill_error_;
    IoError error_;
    Counts counts_;
    // Shared by all spill writes: 8 bytes for a b key or an o offset, 16 for an a record. Each
    // write fills it anew.
    char record_[16];
};

}  // namespace

OnlyInOutcome only_in(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                      std::uint64_t spill_threshold, const CancelFlag& cancel, const ProgressPair* progress,
                      const OnlyInSink& sink, const OnlyInTuning& tuning) {
    // Both walks count towards this total; matching the partitions and merging do not move done.
    if (progress) progress->total.store(a.len() + b.len());
    OnlyInPhases run(options, spill_threshold, cancel, progress, tuning);
    return run.compare(a, b, sink);
}

IoStatus write_line_at(const PieceTree& doc, std::uint64_t offset, const ByteWriter& output) {
    const Encoding& encoding = doc.encoding();
    const std::uint64_t length = doc.len();
    std::string piece;
    // Most lines are short: the first piece is small, later ones take the full 64 KiB.
    std::uint64_t chunk = 512;
    for (std::uint64_t pos = offset; pos < length; chunk = kLineChunk) {
        const std::uint64_t end = std::min(length, pos + chunk);
        const auto [ok, n] = doc.read_into(pos, end, piece);
        if (!ok) return io_fail(IoError::other("reading the text failed"));
        const std::string_view bytes(piece.data(), n);
        // The result is the document offset just past the break: for a line at 100 with 107
        // returned, 7 bytes go out, break included.
        if (const auto after = encoding.find_line_break(bytes, pos, pos)) {
            return output(bytes.substr(0, static_cast<std::size_t>(*after - pos)));
        }
        if (auto w = output(bytes); !w) return w;
        pos += n;
    }
    // Reached when the text ended without a break, and also for an offset at or past the end,
    // which yields just the break.
    return output(encoding.encode(encoding.cr_only ? "\r" : "\n"));
}

bool WriteOnlyLine::operator()(std::uint64_t offset) {
    if (auto w = write_line_at(doc, offset, output); !w) {
        error = w.error();
        return false;
    }
    return true;
}

std::expected<void, std::string> run_only_in_cli(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                                                 std::uint64_t spill_threshold, const CancelFlag& cancel,
                                                 const ByteWriter& output, std::uint64_t& only) {
    WriteOnlyLine writer{a, output, std::nullopt};
    // The lambda captures writer by reference, so the callable that std::function stores still
    // records an error in this object.
    const OnlyInOutcome outcome =
        only_in(a, b, options, spill_threshold, cancel, nullptr, [&](std::uint64_t offset) { return writer(offset); });
    if (outcome.status == OnlyInStatus::Failed) return std::unexpected(system_error_text(*outcome.error));
    // A failed write makes the sink stop, which the run reports as Done, so the kept error has to
    // be checked separately.
    if (writer.error) return std::unexpected(system_error_text(*writer.error));
    only = outcome.status == OnlyInStatus::Done ? outcome.counts.only : 0;
    return {};
}

}  // namespace quorvel
