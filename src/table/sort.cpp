#include "table/sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>

#include "compare/spill_budget.h"
#include "jobs/parallel_sort.h"
#include "spill.h"
#include "table/fields.h"
#include "table/record_copy.h"
#include "text/tree.h"
#include "textops.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The first `chars` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars) return text.substr(0, i);
    }
    return text;
}

// The key lower-cased and cut to 256 characters. Lowering a generous prefix first keeps a final
// sigma at the cut decided by what follows it.
void sort_text_of(std::string_view key, std::string& out) {
    const std::string_view head = first_chars(key, 2 * kSortKeyChars);
    out.clear();
    if (std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(head.substr(0, kSortKeyChars));
        for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        return;
    }
    out = change_case(head, false);
    out.resize(first_chars(out, kSortKeyChars).size());
}

// Doubles in IEEE 754 total order as signed integers (-0 before 0).
std::int64_t total_order(double x) {
    auto i = std::bit_cast<std::int64_t>(x);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// An entry as the sort holds it: its key text lives in an arena (in memory) or follows it in a
// run file.
struct Entry {
    std::int64_t order = 0;  // total_order of the number
    std::uint64_t start = 0;
    std::uint64_t text_end = 0;
    std::uint64_t end = 0;
    std::uint64_t seq = 0;  // document order
    std::uint64_t key_at = 0;
    std::uint32_t key_len = 0;
    bool has_number = false;
    bool empty = false;
};

constexpr std::size_t kEntryBytes = 8 * 5 + 4 + 2;

int compare_entries(const Entry& a, std::string_view ka, const Entry& b, std::string_view kb, bool numeric,
                    bool descending) {
    if (a.empty != b.empty) return a.empty ? 1 : -1;
    if (!a.empty) {
        int c;
        if (numeric) {
            const std::int64_t x = a.has_number ? a.order : INT64_MAX;
            const std::int64_t y = b.has_number ? b.order : INT64_MAX;
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const int r = ka.compare(kb);
            c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        if (descending) c = -c;
        if (c != 0) return c;
    }
    return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
}

void put_u64(std::string& out, std::uint64_t v) {
    char b[8];
    std::memcpy(b, &v, 8);
    out.append(b, 8);
}
std::uint64_t get_u64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Reads exactly `n` bytes: false at a clean end of the file before the first byte.
IoResult<bool> read_exact(SpillReader& reader, char* to, std::size_t n) {
    auto got = reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(to), n));
    if (!got) return io_fail(got.error());
    if (*got == 0 && n > 0) return false;
    if (*got < n) return io_fail(IoError::eof("a run file ends inside an entry"));
    return true;
}

// One sorted run being merged: the entry at its head and that entry's key.
struct RunCursor {
    SpillReader reader;
    Entry entry;
    std::string key;

    IoResult<bool> next() {
        std::array<char, kEntryBytes> head{};
        auto got = read_exact(reader, head.data(), head.size());
        if (!got || !*got) return got;
        const char* p = head.data();
        entry.order = static_cast<std::int64_t>(get_u64(p));
        entry.start = get_u64(p + 8);
        entry.text_end = get_u64(p + 16);
        entry.end = get_u64(p + 24);
        entry.seq = get_u64(p + 32);
        std::uint32_t len;
        std::memcpy(&len, p + 40, 4);
        entry.key_len = len;
        entry.has_number = p[44] != 0;
        entry.empty = p[45] != 0;
        key.resize(len);
        auto body = read_exact(reader, key.data(), len);
        if (!body) return body;
        if (len > 0 && !*body) return io_fail(IoError::eof("a run file ends inside an entry"));
        return true;
    }
};

class TableSorter {
public:
    TableSorter(const SortTuning& tuning, bool descending)
        : tuning_(tuning), budget_(tuning.spill_write_limit), descending_(descending) {}

    IoStatus add(const Entry& e, std::string_view key, bool believed_numeric) {
        Entry stored = e;
        stored.key_at = arena_.size();
        stored.key_len = static_cast<std::uint32_t>(key.size());
        arena_.append(key);
        entries_.push_back(stored);
        memory_.added(entries_, arena_.size());
        if (!memory_.full(entries_, arena_.size())) return {};
        return spill(believed_numeric);
    }

    // Sorts what is held (or merges the runs) in the final mode and hands every entry in order
    // to `sink(entry, key)`; the sink answers false to stop.
    template <class Sink>
    IoResult<bool> finish(bool numeric, Sink&& sink) {
        numeric_ = numeric;
        if (runs_.empty()) {
            auto order = held_in_order(numeric);
            while (const Entry* e = order.next()) {
                if (!sink(*e, key_of(*e))) return false;
            }
            return true;
        }
        if (!entries_.empty()) {
            if (auto s = spill(numeric); !s) return io_fail(s.error());
        }
        // Runs spilled while the column still looked numeric are sorted again as text.
        for (Run& run : runs_) {
            if (run.numeric == numeric) continue;
            if (auto s = resort(run); !s) return io_fail(s.error());
        }
        const std::size_t fan_in = std::max<std::size_t>(2, tuning_.fan_in);
        while (runs_.size() > fan_in) {
            std::vector<Run> group(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(fan_in));
            runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(fan_in));
            auto merged = new_run(numeric);
            if (!merged) return io_fail(merged.error());
            auto writer = spill_run(*dir_, merged->name);
            if (!writer) return io_fail(writer.error());
            IoStatus failed;
            auto done = merge(group, [&](const Entry& e, std::string_view key) {
                failed = write_entry(*writer, e, key);
                return failed.has_value();
            });
            if (!done) return done;
            if (!failed) return io_fail(failed.error());
            if (auto f = writer->flush(); !f) return io_fail(f.error());
            writer->close();
            runs_.push_back(*merged);
        }
        return merge(runs_, sink);
    }

private:
    struct Run {
        std::string name;
        bool numeric = false;
    };

    std::string_view key_of(const Entry& e) const { return std::string_view(arena_).substr(e.key_at, e.key_len); }

    // Sorts what is held (in parts, on several threads); the entries come out of the answer in
    // order.
    auto held_in_order(bool numeric) {
        const auto less = [this, numeric](const Entry& a, const Entry& b) {
            return compare_entries(a, key_of(a), b, key_of(b), numeric, descending_) < 0;
        };
        const std::vector<std::size_t> bounds = sort_in_parts(entries_, less);
        return MergedOrder(entries_, bounds, less);
    }

    IoStatus write_entry(FileWriter& w, const Entry& e, std::string_view key) {
        scratch_.clear();
        put_u64(scratch_, static_cast<std::uint64_t>(e.order));
        put_u64(scratch_, e.start);
        put_u64(scratch_, e.text_end);
        put_u64(scratch_, e.end);
        put_u64(scratch_, e.seq);
        const auto len = static_cast<std::uint32_t>(key.size());
        char b[4];
        std::memcpy(b, &len, 4);
        scratch_.append(b, 4);
        scratch_ += static_cast<char>(e.has_number ? 1 : 0);
        scratch_ += static_cast<char>(e.empty ? 1 : 0);
        scratch_.append(key);
        return budget_.write(w, scratch_);
    }

    IoResult<Run> new_run(bool numeric) {
        if (!dir_) {
            auto dir = create_spill_dir("table-sort");
            if (!dir) return io_fail(dir.error());
            dir_.emplace(std::move(*dir));
        }
        return Run{"run-" + std::to_string(next_run_++), numeric};
    }

    IoStatus spill(bool numeric) {
        auto order = held_in_order(numeric);
        auto run = new_run(numeric);
        if (!run) return io_fail(run.error());
        auto writer = spill_run(*dir_, run->name);
        if (!writer) return io_fail(writer.error());
        while (const Entry* e = order.next()) {
            if (auto s = write_entry(*writer, *e, key_of(*e)); !s) return s;
        }
        if (auto s = writer->flush(); !s) return s;
        writer->close();
        runs_.push_back(*run);
        entries_.clear();
        arena_.clear();
        return {};
    }

    // Reads a run back (it was at most one budget), sorts it in the final mode and writes it anew.
    IoStatus resort(Run& run) {
        auto reader = spill_file_path(*dir_, run.name);
        if (!reader) return io_fail(reader.error());
        RunCursor cursor{std::move(*reader), {}, {}};
        while (true) {
            auto got = cursor.next();
            if (!got) return io_fail(got.error());
            if (!*got) break;
            Entry e = cursor.entry;
            e.key_at = arena_.size();
            arena_.append(cursor.key);
            entries_.push_back(e);
        }
        run.numeric = numeric_;
        auto order = held_in_order(numeric_);
        auto fresh = new_run(numeric_);
        if (!fresh) return io_fail(fresh.error());
        auto writer = spill_run(*dir_, fresh->name);
        if (!writer) return io_fail(writer.error());
        while (const Entry* e = order.next()) {
            if (auto s = write_entry(*writer, *e, key_of(*e)); !s) return s;
        }
        if (auto s = writer->flush(); !s) return s;
        writer->close();
        run.name = fresh->name;
        entries_.clear();
        arena_.clear();
        return {};
    }

    template <class Sink>
    IoResult<bool> merge(const std::vector<Run>& runs, Sink&& sink) {
        std::vector<RunCursor> cursors;
        cursors.reserve(runs.size());
        for (const Run& run : runs) {
            auto reader = spill_file_path(*dir_, run.name);
            if (!reader) return io_fail(reader.error());
            cursors.push_back(RunCursor{std::move(*reader), {}, {}});
        }
        const auto later = [&](std::size_t a, std::size_t b) {
            return compare_entries(cursors[a].entry, cursors[a].key, cursors[b].entry, cursors[b].key, numeric_,
                                   descending_) > 0;
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
        for (std::size_t i = 0; i < cursors.size(); ++i) {
            auto got = cursors[i].next();
            if (!got) return io_fail(got.error());
            if (*got) heap.push(i);
        }
        while (!heap.empty()) {
            const std::size_t i = heap.top();
            heap.pop();
            if (!sink(cursors[i].entry, std::string_view(cursors[i].key))) return false;
            auto got = cursors[i].next();
            if (!got) return io_fail(got.error());
            if (*got) heap.push(i);
        }
        return true;
    }

    const SortTuning& tuning_;
    SpillBudget budget_;
    bool descending_;
    bool numeric_ = false;
    std::vector<Entry> entries_;
    std::string arena_;
    std::string scratch_;
    RunMemory<Entry> memory_{tuning_.budget};
    std::optional<SpillDir> dir_;
    std::vector<Run> runs_;
    std::uint64_t next_run_ = 0;
};

RewriteFailure read_failure() { return {RewriteFailureKind::ReadFailed, std::string(kCouldNotReadDocument), {}}; }
RewriteFailure write_failure(const IoError& e) { return {RewriteFailureKind::WriteFailed, e.message, e}; }

}  // namespace

int compare_sort_entries(const SortEntry& a, const SortEntry& b, bool numeric, bool descending) {
    Entry x, y;
    x.empty = utf8::trim_white_space(a.sort_text).empty();
    y.empty = utf8::trim_white_space(b.sort_text).empty();
    x.has_number = a.number.has_value();
    y.has_number = b.number.has_value();
    x.order = a.number ? total_order(*a.number) : 0;
    y.order = b.number ? total_order(*b.number) : 0;
    return compare_entries(x, a.sort_text, y, b.sort_text, numeric, descending);
}

std::expected<RewriteDone, RewriteFailure> sort_table(const PieceTree& tree, const Dialect& dialect,
                                                      const TableSort& sort, const ByteWriter& out,
                                                      const CancelFlag& cancel, const ProgressPair* progress,
                                                      const SortTuning& tuning, std::uint64_t window) {
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::uint64_t table_start = std::min(std::max(dialect.start, enc.content_start), len);

    RecordCopier copier(tree, out);
    const auto copy_failure = [&]() {
        return std::unexpected(copier.write_error ? write_failure(*copier.write_error) : read_failure());
    };
    if (!copier.copy(0, table_start) || !copier.flush()) return copy_failure();

    TableSorter sorter(tuning, sort.descending);
    std::optional<Entry> header;
    bool all_numeric = true;
    bool any_number = false;
    std::uint64_t seq = 0;
    CellReader cells(tree, dialect);
    CellReads reads;
    std::string sort_text;
    std::optional<IoError> spill_error;
    const WalkOutcome walked = for_each_record(
        tree, dialect, 0, len, cancel, progress,
        [&](const WalkRecord& r) {
            Entry e;
            e.start = r.start;
            e.text_end = r.fields.back().end;
            e.end = r.next;
            if (sort.header_row && !header) {
                header = e;
                return true;
            }
            const std::string_view key = cells.text(r.fields, sort.column, r.window, r.window_start, reads);
            if (reads.read_failed) return false;
            const std::optional<double> number = parse_number_field(key);
            if (number) {
                any_number = true;
            } else if (!utf8::trim_white_space(key).empty()) {
                all_numeric = false;
            }
            sort_text_of(key, sort_text);
            e.has_number = number.has_value();
            e.order = number ? total_order(*number) : 0;
            e.empty = utf8::trim_white_space(sort_text).empty();
            e.seq = seq++;
            if (auto s = sorter.add(e, sort_text, all_numeric); !s) {
                spill_error = s.error();
                return false;
            }
            return true;
        },
        window);
    if (spill_error) return std::unexpected(write_failure(*spill_error));
    if (walked == WalkOutcome::Cancelled) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
    if (walked != WalkOutcome::Done) return std::unexpected(read_failure());

    RewriteDone done;
    done.input_bytes = len;
    // The line break given to a record that had none: the header's, else the first one met in
    // sorted order, else LF.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> line_break;
    if (header) {
        if (header->end > header->text_end) line_break.emplace(header->text_end, header->end);
        if (!copier.copy(header->start, header->end)) return copy_failure();
        ++done.records;
    }
    const auto write_break = [&]() {
        if (line_break) {
            const MaybeView view = tree.read_range(line_break->first, line_break->second);
            if (view && view->size() == line_break->second - line_break->first) {
                const auto s = view->as_slice();
                return copier.bytes(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
            }
        }
        return copier.bytes(enc.encode("\n"));
    };
    std::optional<Entry> pending;
    bool cancelled = false;
    const auto write_pending = [&](const Entry* next) {
        if (cancel.is_set()) {
            cancelled = true;
            return false;
        }
        if (!copier.copy(pending->start, pending->end)) return false;
        const bool has_break = pending->end > pending->text_end;
        if (has_break && !line_break) line_break.emplace(pending->text_end, pending->end);
        if (!has_break && next) {
            if (!line_break && next->end > next->text_end) line_break.emplace(next->text_end, next->end);
            if (!write_break()) return false;
        }
        ++done.records;
        return true;
    };
    auto merged = sorter.finish(all_numeric && any_number, [&](const Entry& e, std::string_view) {
        if (pending && !write_pending(&e)) return false;
        pending = e;
        return true;
    });
    if (!merged) return std::unexpected(write_failure(merged.error()));
    if (*merged && pending) write_pending(nullptr);
    if (cancelled || cancel.is_set()) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
    if (copier.write_error || copier.read_failed) return copy_failure();
    if (!copier.flush()) return copy_failure();
    done.output_bytes = copier.written;
    return done;
}

}  // namespace quorvel
