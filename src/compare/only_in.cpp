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

std::size_t partition_of(std::uint64_t key) { return static_cast<std::size_t>(key >> 56); }

void put_le64(char* out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The spill side of one run: the folder (made at the first spill and removed when the run
// ends, whatever its outcome) and the writes that go into it, counted against the tests' budget.
class Spill {
public:
    explicit Spill(std::optional<std::uint64_t> limit) : budget_(limit) {}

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
            if (progress) progress->done.store(progress_base + span.offset);
        }
    }
}

}  // namespace

std::uint64_t only_in_key(const Encoding& encoding, const CompareOptions& options, std::string_view line,
                          std::string& scratch) {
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

OnlyInOutcome only_in(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                      std::uint64_t spill_threshold, const CancelFlag& cancel, const ProgressPair* progress,
                      const OnlyInSink& sink, const OnlyInTuning& tuning) {
    const std::uint64_t every = std::max<std::uint64_t>(tuning.lines_per_check, 1);
    if (progress) progress->total.store(a.len() + b.len());
    Spill spill(tuning.spill_write_limit);
    KeySet keys;
    std::vector<FileWriter> b_parts;
    std::optional<IoError> spill_error;
    IoError error;
    char record[16];

    // Phase 1: B's keys, in memory until there are too many distinct ones.
    const Walk b_walk = walk_keys(b, options, cancel, progress, 0, every, error, [&](std::uint64_t, std::uint64_t key) {
        if (b_parts.empty()) {
            keys.insert(key);
            if (keys.size() <= spill_threshold) return true;
            if (auto opened = spill.open_folder(); !opened) {
                spill_error = opened.error();
                return false;
            }
            auto writers = spill.create_partitions('b');
            if (!writers) {
                spill_error = writers.error();
                return false;
            }
            b_parts = std::move(*writers);
            bool ok = true;
            keys.for_each([&](std::uint64_t k) {
                if (!ok) return;
                put_le64(record, k);
                if (auto w = spill.write(b_parts[partition_of(k)], std::string_view(record, 8)); !w) {
                    spill_error = w.error();
                    ok = false;
                }
            });
            keys.release();
            return ok;
        }
        put_le64(record, key);
        if (auto w = spill.write(b_parts[partition_of(key)], std::string_view(record, 8)); !w) {
            spill_error = w.error();
            return false;
        }
        return true;
    });
    if (spill_error) return failed(std::move(*spill_error));
    if (b_walk == Walk::Failed) return failed(std::move(error));
    if (b_walk == Walk::Cancelled) return cancelled();

    Counts counts;
    const std::uint64_t b_len = b.len();
    if (b_parts.empty()) {
        // Phase 2 in memory: A against the set.
        const Walk a_walk = walk_keys(a, options, cancel, progress, b_len, every, error,
                                      [&](std::uint64_t offset, std::uint64_t key) {
                                          if (keys.contains(key)) {
                                              ++counts.common;
                                              return true;
                                          }
                                          ++counts.only;
                                          return sink(offset);
                                      });
        if (a_walk == Walk::Failed) return failed(std::move(error));
        if (a_walk == Walk::Cancelled) return cancelled();
        return {OnlyInStatus::Done, counts, std::nullopt};
    }

    if (auto flushed = Spill::flush_all(b_parts); !flushed) return failed(flushed.error());
    b_parts.clear();

    // Phase 2 with spilling: A's keys and offsets into partitions.
    auto a_parts = spill.create_partitions('a');
    if (!a_parts) return failed(a_parts.error());
    const Walk a_walk = walk_keys(a, options, cancel, progress, b_len, every, error,
                                  [&](std::uint64_t offset, std::uint64_t key) {
                                      put_le64(record, key);
                                      put_le64(record + 8, offset);
                                      if (auto w = spill.write((*a_parts)[partition_of(key)], std::string_view(record, 16));
                                          !w) {
                                          spill_error = w.error();
                                          return false;
                                      }
                                      return true;
                                  });
    if (spill_error) return failed(std::move(*spill_error));
    if (a_walk == Walk::Failed) return failed(std::move(error));
    if (a_walk == Walk::Cancelled) return cancelled();
    if (auto flushed = Spill::flush_all(*a_parts); !flushed) return failed(flushed.error());
    a_parts->clear();

    for (std::size_t i = 0; i < kPartitions; ++i) {
        if (cancel.is_set()) return cancelled();
        KeySet part;
        {
            auto reader = spill_file_path(spill.dir(), fmt::format("b-{:03}", i));
            if (!reader) return failed(reader.error());
            for (;;) {
                auto k = read_spill_u64(*reader);
                if (!k) return failed(k.error());
                if (!k->has_value()) break;
                part.insert(**k);
            }
        }
        auto out = spill_run(spill.dir(), fmt::format("o-{:03}", i));
        if (!out) return failed(out.error());
        auto reader = spill_file_path(spill.dir(), fmt::format("a-{:03}", i));
        if (!reader) return failed(reader.error());
        for (;;) {
            auto k = read_spill_u64(*reader);
            if (!k) return failed(k.error());
            if (!k->has_value()) break;
            auto offset = read_spill_u64(*reader);
            if (!offset) return failed(offset.error());
            if (!offset->has_value()) break;
            if (part.contains(**k)) {
                ++counts.common;
                continue;
            }
            ++counts.only;
            put_le64(record, **offset);
            if (auto w = spill.write(*out, std::string_view(record, 8)); !w) return failed(w.error());
        }
        if (auto f = out->flush(); !f) return failed(f.error());
        out->close();
    }

    // Restore A's order: a min-heap of (offset, partition) over the 256 result files.
    std::vector<SpillReader> results;
    results.reserve(kPartitions);
    for (std::size_t i = 0; i < kPartitions; ++i) {
        auto reader = spill_file_path(spill.dir(), fmt::format("o-{:03}", i));
        if (!reader) return failed(reader.error());
        results.push_back(std::move(*reader));
    }
    using Entry = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    for (std::size_t i = 0; i < kPartitions; ++i) {
        auto first = read_spill_u64(results[i]);
        if (!first) return failed(first.error());
        if (first->has_value()) heap.emplace(**first, i);
    }
    while (!heap.empty()) {
        const auto [offset, i] = heap.top();
        heap.pop();
        if (!sink(offset)) break;
        auto next = read_spill_u64(results[i]);
        if (!next) return failed(next.error());
        if (next->has_value()) heap.emplace(**next, i);
    }
    return {OnlyInStatus::Done, counts, std::nullopt};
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
        if (const auto after = encoding.find_line_break(bytes, pos, pos)) {
            return output(bytes.substr(0, static_cast<std::size_t>(*after - pos)));
        }
        if (auto w = output(bytes); !w) return w;
        pos += n;
    }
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
    const OnlyInOutcome outcome =
        only_in(a, b, options, spill_threshold, cancel, nullptr, [&](std::uint64_t offset) { return writer(offset); });
    if (outcome.status == OnlyInStatus::Failed) return std::unexpected(system_error_text(*outcome.error));
    if (writer.error) return std::unexpected(system_error_text(*writer.error));
    only = outcome.status == OnlyInStatus::Done ? outcome.counts.only : 0;
    return {};
}

}  // namespace quorvel
