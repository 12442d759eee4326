#include "compare/external_sort.h"

#include <fmt/core.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"
#include "compare/count_groups.h"
#include "compare/run_sorter.h"
#include "compare/sort_records.h"
#include "lines.h"

namespace quorvel {
namespace {

// What the phases of one sort share: the document's lines as records, in the order of the
// options, and where the result goes.
struct SortRun {
    const PieceTree& document;
    const SortOptions& options;
    std::string_view line_break;
    const ByteWriter& output;
    const CancelFlag& cancel;
    const SortTuning& tuning;
    SpillBudget& budget;
    const RecordOrder& order;
    const RecordSource& lines;
};

SortOutcome cancelled_sort() { return SortOutcome{SortOutcome::Kind::Cancelled, 0}; }

// The CSV header, or the document's byte-order mark, before the lines.
IoStatus write_head(const PieceTree& document, const SortOptions& options, std::uint64_t content_start,
                    const ByteWriter& output) {
    if (options.csv) return output("count,line\n");
    if (content_start == 0) return {};
    auto mark = document.read_vec(0, content_start);
    if (!mark) return io_fail(IoError::other("Could not read the document"));
    return output(*mark);
}

// Every line in order, or each distinct line once.
IoResult<SortOutcome> sort_every_line(const SortRun& run) {
    std::uint64_t written = 0;
    std::string previous;
    bool have_previous = false;
    const bool unique = run.options.mode == SortMode::Unique;
    BlockOutput blocks([&run](std::string_view block) { return run.output(block); }, "sort-output");
    const RecordSink emit = [&](std::string_view line, std::uint64_t) -> IoStatus {
        if (unique) {
            if (have_previous && line == previous) return {};
            previous.assign(line);
            have_previous = true;
        }
        ++written;
        return blocks.put(line, run.line_break);
    };
    RunSorter sorter(run.order, run.tuning, run.cancel, run.budget);
    sorter.lend_from(run.document);
    auto done = sorter.run(run.lines, emit, run.document.len());
    if (!done) return io_fail(done.error());
    if (auto f = blocks.finish(); !f) return io_fail(f.error());
    if (!*done) return cancelled_sort();
    sorter.let_go_of_lent();
    return SortOutcome{SortOutcome::Kind::Completed, written};
}

// Each distinct line with its count, most frequent first, in line order among equal counts.
// First the groups of byte-identical lines become count records (see CountGroups), one set of
// groups per key range of the last merge; the records are then sorted by count and written,
// and the lines seen once go last, in line order.
class LineCount {
public:
    explicit LineCount(const SortRun& run)
        : run_(run),
          encoding_(run.document.encoding()),
          counter_(run.order, run.tuning, run.cancel, run.budget, true),
          tab_(encoding_.encode("\t")),
          one_(encoding_.encode("1") + tab_),
          blocks_([&run](std::string_view block) { return run.output(block); }, "sort-output") {
        counter_.lend_from(run.document);
    }

    // `lines_read` is how many lines the records source has handed out so far.
    IoResult<SortOutcome> count(const std::uint64_t& lines_read) {
        auto grouped = group_lines();
        if (!grouped) return io_fail(grouped.error());
        if (!*grouped) return cancelled_sort();
        auto counted = write_counted(run_.document.len() + 8 * lines_read);
        if (!counted) return io_fail(counted.error());
        if (*counted) {
            auto ones = write_ones();
            if (!ones) return io_fail(ones.error());
            counted = *ones;
        }
        if (auto f = blocks_.finish(); !f) return io_fail(f.error());
        if (!*counted) return cancelled_sort();
        if (auto c = counter_.recheck_lent(); !c) return io_fail(c.error());
        counter_.let_go_of_lent();
        return SortOutcome{SortOutcome::Kind::Completed, written_};
    }

private:
    // The first phase: the lines into groups of identical ones. Completed: true; cancelled: false.
    IoResult<bool> group_lines() {
        const PartSink count_line{
            [&](std::size_t parts) {
                const std::uint64_t share = std::max<std::uint64_t>(run_.tuning.budget / parts, 1);
                for (std::size_t p = 0; p < parts; ++p) {
                    groups_.push_back(std::make_unique<CountGroups>(spill_, run_.budget, share, p));
                }
            },
            [&](std::size_t part, std::string_view line, std::uint64_t n, bool stays) {
                return groups_[part]->add(line, n, stays);
            }};
        const std::size_t ranges = run_.tuning.merge_ranges > 0 ? run_.tuning.merge_ranges : parallel_sort_threads();
        auto done = counter_.run(run_.lines, count_line, run_.document.len(), ranges);
        if (!done || !*done) return done;
        for (auto& g : groups_) {
            if (auto c = g->finish(); !c) return io_fail(c.error());
        }
        counter_.drop_entries();
        return true;
    }

    // The second phase: the count records by count, highest first, in line order among equal
    // counts (the ranges come in the order, each in line order).
    IoResult<bool> write_counted(std::uint64_t expected_bytes) {
        std::size_t reading = 0;
        const RecordSource count_records = [&]() -> IoResult<std::optional<Record>> {
            for (; reading < groups_.size(); ++reading) {
                auto r = groups_[reading]->next_record();
                if (!r) return io_fail(r.error());
                if (*r) return std::optional<Record>{Record{**r}};
            }
            return std::optional<Record>{};
        };
        const RecordSink write_row = [&](std::string_view r, std::uint64_t) -> IoStatus {
            std::uint64_t key = 0;
            for (std::size_t k = 0; k < 8; ++k) key = (key << 8) | static_cast<unsigned char>(r[k]);
            return put_row(~key, r.substr(8));
        };
        const RecordOrder by_count(nullptr);
        RunSorter sorter(by_count, run_.tuning, run_.cancel, run_.budget);
        return sorter.run(count_records, write_row, expected_bytes);
    }

    // Then the lines seen once, in line order: range by range, those spilled first, then those
    // in memory. They are taken a few ahead of their turn, so that the lines they point at (all
    // over the file) come from memory meanwhile.
    IoResult<bool> write_ones() {
        std::size_t ones_of = 0;
        const auto read_next_one = [&](std::string& storage, std::string_view& line) -> IoResult<bool> {
            for (; ones_of < groups_.size(); ++ones_of) {
                auto got = groups_[ones_of]->next_one(storage, line);
                if (!got) return got;
                if (*got) return true;
            }
            return false;
        };
        OnesAhead ahead(read_next_one);
        for (std::uint64_t taken = 0;; ++taken) {
            auto line = ahead.next();
            if (!line) return io_fail(line.error());
            if (!*line) break;
            if (auto w = put_row(1, **line); !w) return io_fail(w.error());
            if (taken % kRecordsPerCheck == kRecordsPerCheck - 1 && run_.cancel.is_set()) return false;
        }
        return true;
    }

    IoStatus put_row(std::uint64_t count, std::string_view line) {
        ++written_;
        if (run_.options.csv) {
            return blocks_.put(fmt::format("{},{}\n", count, csv_quote_comma(encoding_.decode_to_string(line))));
        }
        if (count == 1) return blocks_.put(one_, line, run_.line_break);
        return blocks_.put(encoding_.encode(fmt::format("{}", count)) + tab_, line, run_.line_break);
    }

    const SortRun& run_;
    const Encoding& encoding_;
    CountSpill spill_;
    std::vector<std::unique_ptr<CountGroups>> groups_;
    RunSorter counter_;  // kept to the end: the lines seen once may be its own
    const std::string tab_;
    const std::string one_;
    std::uint64_t written_ = 0;
    BlockOutput blocks_;
};

}  // namespace

IoResult<SortOutcome> sort_lines(const PieceTree& document, const SortOptions& options, std::string_view line_break,
                                 const ByteWriter& output, const CancelFlag& cancel, const ProgressPair* progress,
                                 const SortTuning& tuning) {
    const Encoding& encoding = document.encoding();
    if (progress) progress->total.store(document.len());
    const std::uint64_t content_start = std::min(encoding.content_start, document.len());
    if (auto w = write_head(document, options, content_start, output); !w) return io_fail(w.error());

    LineReader reader(document, content_start);
    std::uint64_t lines_read = 0;
    const RecordSource lines = [&]() -> IoResult<std::optional<Record>> {
        auto line = reader.next_line();
        if (!line) return io_fail(line.error());
        if (!line->has_value()) return std::optional<Record>{};
        if (++lines_read % kRecordsPerCheck == 0 && progress) progress->done.store(content_start + reader.consumed());
        return std::optional<Record>{Record{(*line)->bytes, (*line)->offset}};
    };
    SpillBudget budget(tuning.spill_write_limit);
    const LineOrder line_order(options, encoding, options.mode == SortMode::Count);
    const RecordOrder order(&line_order);
    const SortRun run{document, options, line_break, output, cancel, tuning, budget, order, lines};
    if (options.mode != SortMode::Count) return sort_every_line(run);
    return LineCount(run).count(lines_read);
}

std::expected<void, std::string> run_sort_cli(const PieceTree& document, const SortOptions& options,
                                              std::string_view line_break, const ByteWriter& output) {
    auto result = sort_lines(document, options, line_break, output, CancelFlag{}, nullptr);
    if (!result) return std::unexpected(system_error_text(result.error()));
    return {};
}

}  // namespace quorvel
