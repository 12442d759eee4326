/*
 * Compares two tables by a key column without holding their rows in memory. A key pass over each
 * table reduces every data row to two hashes and its place in the document, spread over 64 files
 * by key hash, so that equal keys of both tables meet in files of the same number. Each pair of
 * files is then matched in memory, and the matches go to an x file (pairs and rows only in A) and
 * a y file (rows only in B). Merging the x files and then the y files by offset restores document
 * order, and rows are read back from the documents for the output. Each stage needs the files of
 * the one before it complete.
 */
#include "table/compare_by_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <unordered_map>

#include "compare/line_hash.h"
#include "compare/spill_budget.h"
#include "spill.h"
#include "table/fields.h"
#include "table/scanner.h"
#include "text/tree.h"
#include "textops.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Tied to the shift by 58 in key_pass: the top 6 bits of a 64-bit hash number 64 files. One cannot
// change without the other.
constexpr std::size_t kPartitions = 64;
// Four 64-bit numbers: key hash, row hash, offset, length.
constexpr std::size_t kEntryBytes = 32;
// One byte for the kind and four 64-bit numbers: 1 + 4 × 8.
constexpr std::size_t kPairBytes = 33;
constexpr std::uint64_t kProgressEvery = 4096;

// The values are written to the spill files as one byte and cast back in next_pair.
enum class PairKind : std::uint8_t { Same = 0, Differ = 1, OnlyA = 2, OnlyB = 3 };

// The side a row is missing from keeps offset and length 0; write_row does not read that side.
struct PairRecord {
    PairKind kind = PairKind::Same;
    std::uint64_t a_offset = 0, a_length = 0, b_offset = 0, b_length = 0;
};

std::string partition_name(char letter, std::size_t p) { return fmt::format("{}-{:02}", letter, p); }

TableDiffFailure io_failure(const IoError& e) { return {TableDiffFailureKind::Io, e.message, e}; }
TableDiffFailure read_failure() { return {TableDiffFailureKind::ReadFailed, std::string(kTableDiffCouldNotRead)}; }

std::string_view strip_bom_chars(std::string_view s) {
    while (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    return s;
}

// Trimming and mark removal repeat until neither shortens the name, since a mark can hide white
// space and white space a mark. Both just cut bytes off, so equal sizes mean that nothing changed.
// The single case at the end lets names pair that differ in case alone.
std::string normalised_name(std::string_view name) {
    std::string_view s = utf8::trim_white_space(name);
    while (true) {
        const std::string_view t = strip_bom_chars(s);
        const std::string_view u = utf8::trim_white_space(t);
        if (u.size() == s.size()) break;
        s = u;
    }
    return change_case(s, false);
}

// Stored in the machine's own byte order, which suffices because get_u64 reads the bytes back in
// the same run. Copying with memcpy also allows the unaligned positions of a pair record, where
// the numbers start at byte 1.
void put_u64(std::string& out, std::uint64_t v) {
    char b[8];
    std::memcpy(b, &v, 8);
    out.append(b, 8);
}
std::uint64_t get_u64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The cells of the first record (none for an empty table); the failure when it could not be read
// or has more fields than a record may have.
std::expected<void, TableDiffFailure> first_record_cells(const PieceTree& tree, const Dialect& dialect,
                                                         std::vector<std::string>& cells) {
    // The callback can just go on or stop, so the reason for stopping is carried out in these
    // flags. For an empty table it does not run, and the result is success with no cells.
    bool ok = true;
    bool too_many = false;
    cells.clear();
    const WalkOutcome walked = for_each_record(tree, dialect, 0, tree.len(), CancelFlag(), nullptr, [&](const WalkRecord& r) {
        if (r.too_many_fields) {
            too_many = true;
            return false;
        }
        CellReads reads;
        auto texts = collect_field_texts(tree, dialect, r.fields, reads);
        if (!texts) ok = false;
        else cells = std::move(*texts);
        return false;
    });
    if (too_many) return std::unexpected(TableDiffFailure{TableDiffFailureKind::TooManyFields, std::string(kTableDiffTooManyFields)});
    if (!ok || walked == WalkOutcome::ReadFailed) return std::unexpected(read_failure());
    return {};
}

// A row read back for output: its fields decoded and unquoted.
bool read_row(const CompareTable& t, std::uint64_t offset, std::uint64_t length, std::vector<std::string>& cells,
              std::vector<FieldSpan>& spans) {
    // Offset and length come from the key pass, so the bytes hold one record without its line
    // break. A view shorter than asked for counts as a failed read. The spans that split_fields
    // gives are relative to these bytes, not to the document.
    const MaybeView view = t.tree.read_range(offset, offset + length);
    if (!view || view->size() != length) return false;
    const auto s = view->as_slice();
    const std::string_view bytes(reinterpret_cast<const char*>(s.data()), s.size());
    split_fields(t.tree.encoding(), t.dialect, bytes, spans);
    cells.clear();
    for (const FieldSpan& f : spans)
        cells.push_back(unquote_field(t.tree.encoding(), t.dialect, bytes.substr(f.start, f.end - f.start)));
    return true;
}

// A row with fewer fields than the first record reads as if its missing cells were empty.
std::string cell(const std::vector<std::string>& cells, std::uint64_t i) { return i < cells.size() ? cells[i] : std::string(); }

class ResultWriter {
public:
    explicit ResultWriter(const ByteWriter& out) : out_(out) {}
    // The header line and the data lines both go through here, so the cells must come in the order
    // of Run::names, one for each pair.
    IoStatus line(std::string_view status, std::string_view key, std::string_view changed,
                  const std::vector<std::string>& cells) {
        buffer_ += quote_field(status, kComma);
        buffer_ += ',';
        buffer_ += quote_field(key, kComma);
        buffer_ += ',';
        buffer_ += quote_field(changed, kComma);
        for (const std::string& c : cells) {
            buffer_ += ',';
            buffer_ += quote_field(c, kComma);
        }
        buffer_ += '\n';
        // Lines gather until 1 MiB (1,048,576 bytes) is reached, so a write error can surface many
        // lines after the one that caused it, or in the final flush.
        if (buffer_.size() < (1u << 20)) return {};
        return flush();
    }
    IoStatus flush() {
        if (buffer_.empty()) return {};
        auto s = out_(buffer_);
        // Cleared after a failed write too, so a later flush does not send the same bytes again.
        buffer_.clear();
        return s;
    }

private:
    static constexpr Dialect kComma{',', '"', 0};
    const ByteWriter& out_;
    std::string buffer_;
};

// What the header line and both merges share. It refers to the tables and options, which must
// outlive it, and its row buffers are overwritten by each write_row call.
struct Run {
    const CompareTable& a;
    const CompareTable& b;
    const TableDiffOptions& options;
    std::vector<ColumnPair> pairs;
    std::vector<std::string> names;  // output names of the non-key columns
    TableDiffCounts counts;
    ResultWriter result;
    std::vector<std::string> row_a, row_b, cells;
    std::vector<FieldSpan> spans;

    // The line (or lines) of one pair record.
    std::expected<void, TableDiffFailure> write_row(const PairRecord& r) {
        // The output columns are A's non-key columns, so a removed row fills all of them from A.
        const auto only_a = [&]() -> IoStatus {
            cells.clear();
            for (const ColumnPair& p : pairs) cells.push_back(cell(row_a, p.a_col));
            return result.line("removed", cell(row_a, options.key_a), "", cells);
        };
        // A column of A without a partner in B stays empty here. A column of B without a partner
        // in A has no place in the output.
        const auto only_b = [&]() -> IoStatus {
            cells.clear();
            for (const ColumnPair& p : pairs) cells.push_back(p.paired ? cell(row_b, p.b_col) : std::string());
            return result.line("added", cell(row_b, options.key_b), "", cells);
        };
        // Reads just the sides the kind needs: a Same pair is written from A alone, and an OnlyB
        // row does not touch A.
        if (r.kind != PairKind::OnlyB && !read_row(a, r.a_offset, r.a_length, row_a, spans)) return std::unexpected(read_failure());
        if ((r.kind == PairKind::Differ || r.kind == PairKind::OnlyB) && !read_row(b, r.b_offset, r.b_length, row_b, spans))
            return std::unexpected(read_failure());
        IoStatus written;
        switch (r.kind) {
        case PairKind::Same:
            // Not counted here, because pair_partition has already counted pairs with equal
            // hashes.
            cells.clear();
            for (const ColumnPair& p : pairs) cells.push_back(cell(row_a, p.a_col));
            written = result.line("same", cell(row_a, options.key_a), "", cells);
            break;
        case PairKind::OnlyA:
            ++counts.removed;
            written = only_a();
            break;
        case PairKind::OnlyB:
            ++counts.added;
            written = only_b();
            break;
        case PairKind::Differ: {
            const std::string key_a = cell(row_a, options.key_a);
            // The rows were paired by key hash, so different keys with one hash can meet here. The
            // real keys decide, trimmed as they were for the hash; if they differ, the pair
            // becomes a removed and an added line, both at the place of A's row.
            if (utf8::trim_white_space(key_a) != utf8::trim_white_space(cell(row_b, options.key_b))) {
                ++counts.removed;
                ++counts.added;
                written = only_a();
                if (written) written = only_b();
                break;
            }
            std::string changed;
            cells.clear();
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const ColumnPair& p = pairs[i];
                std::string old_value = cell(row_a, p.a_col);
                if (p.paired) {
                    const std::string new_value = cell(row_b, p.b_col);
                    // Cells are compared as they are, without trimming. Values 3 and 5 in column
                    // "price" give the cell "3 → 5" and add "price" to the changed list; an
                    // unpaired column shows A's value.
                    if (new_value != old_value) {
                        old_value += " \u2192 ";
                        old_value += new_value;
                        if (!changed.empty()) changed += "; ";
                        changed += names[i];
                    }
                }
                cells.push_back(std::move(old_value));
            }
            if (!changed.empty()) {
                ++counts.changed;
                written = result.line("changed", key_a, changed, cells);
            } else {
                // No paired cell differs although the row hashes did. pair_partition left this
                // pair uncounted, so it is counted once.
                ++counts.same;
                if (options.all) written = result.line("same", key_a, "", cells);
            }
            break;
        }
        }
        // A same row that is not asked for writes nothing and leaves the status at its initial
        // success.
        if (!written) return std::unexpected(io_failure(written.error()));
        return {};
    }
};

// The key pass over one table into its 64 partition files.
std::expected<void, TableDiffFailure> key_pass(const CompareTable& t, std::uint64_t key_col,
                                               const std::vector<std::uint64_t>& compared, bool header,
                                               SpillDir& dir, char letter, SpillBudget& budget,
                                               const CancelFlag& cancel, const ProgressPair* progress,
                                               std::uint64_t base, std::uint64_t window) {
    // All 64 files stay open during the walk, since consecutive rows can belong to any of them.
    std::vector<FileWriter> writers;
    writers.reserve(kPartitions);
    for (std::size_t p = 0; p < kPartitions; ++p) {
        auto w = spill_run(dir, partition_name(letter, p));
        if (!w) return std::unexpected(io_failure(w.error()));
        writers.push_back(std::move(*w));
    }
    CellReader key_cells(t.tree, t.dialect), row_cells(t.tree, t.dialect);
    CellReads reads;
    bool too_long = false;
    bool too_many = false;
    std::optional<IoError> write_error;
    bool header_pending = header;
    std::uint64_t records = 0;
    std::string row_text, entry;
    const WalkOutcome walked = for_each_record(
        t.tree, t.dialect, 0, t.tree.len(), cancel, nullptr,
        [&](const WalkRecord& r) {
            if (r.too_many_fields) {
                too_many = true;
                return false;
            }
            if (header_pending) {
                header_pending = false;
                return true;
            }
            bool capped = false;
            // The key is trimmed before hashing, so " 7" and "7" are one key. The cells of the row
            // hash below are not trimmed.
            const std::uint64_t key_hash =
                line_hash(utf8::trim_white_space(key_cells.text(r.fields, key_col, r.window, r.window_start, reads, &capped)));
            too_long |= capped;
            row_text.clear();
            for (const std::uint64_t c : compared) {
                row_text += row_cells.text(r.fields, c, r.window, r.window_start, reads, &capped);
                too_long |= capped;
                // The separator after each cell keeps the cell borders in the hashed text: "ab",
                // "c" and "a", "bc" would otherwise both give "abc".
                row_text += '\x1F';
            }
            // Checked before the entry is written, so a row whose text is cut or unread does not
            // reach a partition.
            if (reads.read_failed || too_long) return false;
            entry.clear();
            put_u64(entry, key_hash);
            put_u64(entry, line_hash(row_text));
            put_u64(entry, r.start);
            // Ends at the last field and so leaves out the line break; read_row depends on that to
            // split exactly one record.
            put_u64(entry, r.fields.back().end - r.start);
            // The top 6 bits pick the file, 0 to 63: a hash of 0xFC00000000000000 goes to file 63.
            // Both tables use the same rule, which lets pair_partition look at one file number at
            // a time.
            if (auto s = budget.write(writers[key_hash >> 58], entry); !s) {
                write_error = s.error();
                return false;
            }
            // The base is 0 for A and A's length for B, so progress runs on: with 1,000 and 500
            // bytes, B's part goes from 1,000 to 1,500.
            if (++records % kProgressEvery == 0 && progress) progress->done.store(base + r.next);
            return true;
        },
        window);
    // A stop from the callback also ends the walk with an outcome other than Done. The recorded
    // causes are therefore looked at first, or they would all be reported as a failed read.
    if (write_error) return std::unexpected(io_failure(*write_error));
    if (too_long) return std::unexpected(TableDiffFailure{TableDiffFailureKind::CellTooLong, std::string(kTableDiffCellTooLong)});
    if (too_many)
        return std::unexpected(TableDiffFailure{TableDiffFailureKind::TooManyFields, std::string(kTableDiffTooManyFields)});
    if (walked == WalkOutcome::Cancelled) return std::unexpected(TableDiffFailure{TableDiffFailureKind::Cancelled, {}});
    if (reads.read_failed || walked != WalkOutcome::Done) return std::unexpected(read_failure());
    // The entries must have left the writers before pair_partition reads the files, and a late
    // write error shows up in this flush.
    for (FileWriter& w : writers) {
        if (auto s = w.flush(); !s) return std::unexpected(io_failure(s.error()));
        w.close();
    }
    if (progress) progress->done.store(base + t.tree.len());
    return {};
}

// Three results: true for n bytes, false when the file ends exactly between two records, and an
// error when it ends inside one. This relies on a read giving fewer than n bytes just at the end
// of the file.
IoResult<bool> read_exact(SpillReader& reader, std::uint8_t* to, std::size_t n) {
    auto got = reader.read(std::span<std::uint8_t>(to, n));
    if (!got) return io_fail(got.error());
    if (*got == 0) return false;
    if (*got < n) return io_fail(IoError::eof("a partition file ends inside a record"));
    return true;
}

IoResult<bool> next_entry(SpillReader& reader, TableKeyEntry& e) {
    std::array<std::uint8_t, kEntryBytes> b{};
    auto got = read_exact(reader, b.data(), b.size());
    // Passes on both the error and the plain end; in either case the caller's entry keeps its old
    // value.
    if (!got || !*got) return got;
    e = {get_u64(b.data()), get_u64(b.data() + 8), get_u64(b.data() + 16), get_u64(b.data() + 24)};
    return true;
}

IoResult<bool> next_pair(SpillReader& reader, PairRecord& r) {
    std::array<std::uint8_t, kPairBytes> b{};
    auto got = read_exact(reader, b.data(), b.size());
    if (!got || !*got) return got;
    // The positions 1, 9, 17 and 25 mirror the order in which put_pair writes, so the two must
    // change together.
    r = {static_cast<PairKind>(b[0]), get_u64(b.data() + 1), get_u64(b.data() + 9), get_u64(b.data() + 17),
         get_u64(b.data() + 25)};
    return true;
}

void put_pair(std::string& out, const PairRecord& r) {
    out += static_cast<char>(r.kind);
    put_u64(out, r.a_offset);
    put_u64(out, r.a_length);
    put_u64(out, r.b_offset);
    put_u64(out, r.b_length);
}

// Pairs partition p of A with that of B into x-p (kinds 0 to 2, A's order) and y-p (kind 3).
std::expected<void, TableDiffFailure> pair_partition(SpillDir& dir, std::size_t p, bool all, SpillBudget& budget,
                                                     const TableDiffTuning& tuning, TableDiffCounts& counts) {
    // Despite its name, the call hands back a reader on the partition file, not a path.
    auto a_reader = spill_file_path(dir, partition_name('a', p));
    if (!a_reader) return std::unexpected(io_failure(a_reader.error()));
    std::vector<TableKeyEntry> a_entries;
    TableKeyEntry e;
    while (true) {
        auto got = next_entry(*a_reader, e);
        if (!got) return std::unexpected(io_failure(got.error()));
        if (!*got) break;
        // Bounds the entries of A held in memory. Exactly partition_rows entries are accepted and
        // one more fails. Equal keys share a hash and so a file, which means that a key repeated
        // very often fills one partition however many there are.
        if (a_entries.size() >= tuning.partition_rows)
            return std::unexpected(
                TableDiffFailure{TableDiffFailureKind::TooManyEqualKeys, too_many_equal_keys_text(tuning.partition_rows)});
        a_entries.push_back(e);
    }
    // Rows of A with one key hash, as a queue in file order: head per key, next per row.
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> queues;  // head + 1, tail + 1
    queues.reserve(a_entries.size());
    // Links are row numbers plus 1, with 0 for none. If rows 0, 2 and 5 share a hash, the head is
    // 1, next[0] is 3, next[2] is 6 and next[5] stays 0. Rows are numbered in 32 bits, so
    // partition_rows must stay below that range.
    std::vector<std::uint32_t> next(a_entries.size(), 0);
    for (std::uint32_t i = 0; i < a_entries.size(); ++i) {
        auto [it, fresh] = queues.try_emplace(a_entries[i].key_hash, i + 1, i + 1);
        if (!fresh) {
            if (it->second.first == 0) it->second.first = i + 1;
            else next[it->second.second - 1] = i + 1;
            it->second.second = i + 1;
        }
    }
    std::vector<std::uint8_t> matched(a_entries.size(), 0);
    std::vector<PairRecord> x, y;
    auto b_reader = spill_file_path(dir, partition_name('b', p));
    if (!b_reader) return std::unexpected(io_failure(b_reader.error()));
    while (true) {
        auto got = next_entry(*b_reader, e);
        if (!got) return std::unexpected(io_failure(got.error()));
        if (!*got) break;
        const auto it = queues.find(e.key_hash);
        // Either A lacks the key or earlier rows of B have used up all its rows: with two rows in
        // A and three in B, the third of B counts as added.
        if (it == queues.end() || it->second.first == 0) {
            y.push_back({PairKind::OnlyB, 0, 0, e.offset, e.length});
            continue;
        }
        const std::uint32_t i = it->second.first - 1;
        // Takes the row off its queue. Both files are in document order, so the k-th row of a key
        // in B meets the k-th in A.
        it->second.first = next[i];
        matched[i] = 1;
        const TableKeyEntry& ae = a_entries[i];
        // Equal row hashes settle the pair without reading either row. It is counted here, and a
        // record is kept just when same rows are to be listed.
        if (ae.row_hash == e.row_hash) {
            ++counts.same;
            if (all) x.push_back({PairKind::Same, ae.offset, ae.length, e.offset, e.length});
        } else {
            // Not counted yet: write_row reads both rows first and decides between changed, same,
            // and removed plus added.
            x.push_back({PairKind::Differ, ae.offset, ae.length, e.offset, e.length});
        }
    }
    for (std::size_t i = 0; i < a_entries.size(); ++i) {
        if (!matched[i]) x.push_back({PairKind::OnlyA, a_entries[i].offset, a_entries[i].length, 0, 0});
    }
    // The pairs were gathered in B's order with the unmatched rows of A behind them. merge_stream
    // looks only at the head of each file, so each must ascend by the offset it merges on.
    std::sort(x.begin(), x.end(), [](const PairRecord& l, const PairRecord& r) { return l.a_offset < r.a_offset; });
    std::sort(y.begin(), y.end(), [](const PairRecord& l, const PairRecord& r) { return l.b_offset < r.b_offset; });
    std::string bytes;
    // Both files are made even when a list is empty, because merge_stream opens all 64 files of a
    // letter.
    for (const auto& [letter, list] : {std::pair<char, const std::vector<PairRecord>*>{'x', &x}, {'y', &y}}) {
        auto w = spill_run(dir, partition_name(letter, p));
        if (!w) return std::unexpected(io_failure(w.error()));
        for (const PairRecord& r : *list) {
            bytes.clear();
            put_pair(bytes, r);
            if (auto s = budget.write(*w, bytes); !s) return std::unexpected(io_failure(s.error()));
        }
        if (auto s = w->flush(); !s) return std::unexpected(io_failure(s.error()));
        w->close();
    }
    return {};
}

// Merges the 64 result files of one stream by offset into the result table.
std::expected<void, TableDiffFailure> merge_stream(SpillDir& dir, char letter, Run& run, const CancelFlag& cancel) {
    auto readers = table_diff_partition(dir, std::string(1, letter), 0, kPartitions);
    if (!readers) return std::unexpected(io_failure(readers.error()));
    std::vector<PairRecord> heads(kPartitions);
    const auto offset_of = [&](std::size_t i) { return letter == 'x' ? heads[i].a_offset : heads[i].b_offset; };
    // A priority queue keeps its greatest element on top, so "later" as the order brings up the
    // smallest offset. Ties go to the lower file number.
    const auto later = [&](std::size_t l, std::size_t r) {
        return offset_of(l) != offset_of(r) ? offset_of(l) > offset_of(r) : l > r;
    };
    // The heap holds file numbers and compares them through heads, so heads[i] may change only
    // while i is not in the heap.
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t i = 0; i < kPartitions; ++i) {
        auto got = next_pair((*readers)[i], heads[i]);
        if (!got) return std::unexpected(io_failure(got.error()));
        if (*got) heap.push(i);
    }
    std::uint64_t taken = 0;
    while (!heap.empty()) {
        const std::size_t i = heap.top();
        heap.pop();
        // Must come before the next read, which overwrites heads[i].
        if (auto w = run.write_row(heads[i]); !w) return w;
        auto got = next_pair((*readers)[i], heads[i]);
        if (!got) return std::unexpected(io_failure(got.error()));
        if (*got) heap.push(i);
        if (++taken % kProgressEvery == 0 && cancel.is_set())
            return std::unexpected(TableDiffFailure{TableDiffFailureKind::Cancelled, {}});
    }
    return {};
}

}  // namespace

std::string too_many_equal_keys_text(std::uint64_t limit) {
    return fmt::format("more than {} rows share keys of one kind (many empty or equal keys?)", limit);
}

// Pairs the columns, runs both key passes, matches the partitions and merges the results. Removed,
// added and changed are counted while rows are written, so the counts are complete only after both
// merges.
std::expected<TableDiffCounts, TableDiffFailure> table_diff(const CompareTable& a, const CompareTable& b,
                                                            const TableDiffOptions& options, const ByteWriter& out,
                                                            const CancelFlag& cancel, const ProgressPair* progress,
                                                            const TableDiffTuning& tuning, std::uint64_t window) {
    std::vector<std::string> head_a, head_b;
    // Read without a header option too, since the first record of A sets how many output columns
    // there are.
    if (auto read = first_record_cells(a.tree, a.dialect, head_a); !read) return std::unexpected(read.error());
    if (auto read = first_record_cells(b.tree, b.dialect, head_b); !read) return std::unexpected(read.error());

    // Filled by position, so the values must follow the order of Run's fields.
    Run run{a, b, options, {}, {}, {}, ResultWriter(out), {}, {}, {}, {}};
    std::vector<std::uint64_t> b_cols;
    for (std::uint64_t c = 0; c < head_b.size(); ++c)
        if (c != options.key_b) b_cols.push_back(c);
    // A name that heads several columns pairs its k-th column in A with its k-th column in B, so
    // that a table compared with itself pairs every column with itself.
    struct NamedColumns {
        std::vector<std::uint64_t> b_cols;
        std::size_t taken = 0;
    };
    std::unordered_map<std::string, NamedColumns> b_by_name;
    if (options.header) {
        for (const std::uint64_t c : b_cols) b_by_name[normalised_name(head_b[c])].b_cols.push_back(c);
    }
    std::size_t position = 0;
    // With A's columns id, x, x and B's x, id, x, keyed on id, A's column 1 pairs with B's 0 and
    // A's 2 with B's 2.
    for (std::uint64_t c = 0; c < head_a.size(); ++c) {
        if (c == options.key_a) continue;
        ColumnPair pair{c, false, 0};
        if (options.header) {
            if (const auto named = b_by_name.find(normalised_name(head_a[c])); named != b_by_name.end()) {
                NamedColumns& same = named->second;
                if (same.taken < same.b_cols.size()) {
                    pair.paired = true;
                    pair.b_col = same.b_cols[same.taken++];
                }
            }
            // The output keeps the name's own case and spaces; the normalised form serves the
            // lookup alone.
            run.names.emplace_back(strip_bom_chars(head_a[c]));
        } else {
            // Without a header, columns pair by their place among the non-key columns. With three
            // columns each, A keyed on 0 and B on 2, A's 1 pairs with B's 0 and A's 2 with B's 1.
            if (position < b_cols.size()) {
                pair.paired = true;
                pair.b_col = b_cols[position];
            }
            run.names.push_back(fmt::format("column {}", c + 1));
        }
        ++position;
        run.pairs.push_back(pair);
    }
    std::vector<std::uint64_t> compared_a, compared_b;
    // Both lists grow together, so the same place in each names one pair. The row hashes of A and
    // B can be compared only because their cells are joined in this order.
    for (const ColumnPair& p : run.pairs) {
        if (!p.paired) continue;
        compared_a.push_back(p.a_col);
        compared_b.push_back(p.b_col);
    }
    if (progress) progress->total.store(a.tree.len() + b.tree.len());

    auto dir = create_spill_dir("table-diff");
    if (!dir) return std::unexpected(io_failure(dir.error()));
    // One budget serves both key passes and the pairing, so the limit covers all their spill
    // writes together.
    SpillBudget budget(tuning.spill_write_limit);
    if (auto k = key_pass(a, options.key_a, compared_a, options.header, *dir, 'a', budget, cancel, progress, 0, window); !k)
        return std::unexpected(k.error());
    if (auto k = key_pass(b, options.key_b, compared_b, options.header, *dir, 'b', budget, cancel, progress,
                          a.tree.len(), window);
        !k)
        return std::unexpected(k.error());
    for (std::size_t p = 0; p < kPartitions; ++p) {
        // pair_partition does not look at the flag itself, so a cancel takes effect between two
        // partitions.
        if (cancel.is_set()) return std::unexpected(TableDiffFailure{TableDiffFailureKind::Cancelled, {}});
        if (auto paired = pair_partition(*dir, p, options.all, budget, tuning, run.counts); !paired)
            return std::unexpected(paired.error());
    }

    std::string key_header = "key";
    if (options.header) key_header = options.key_a < head_a.size() ? std::string(strip_bom_chars(head_a[options.key_a])) : "";
    // The first output, written after all pairing, so a failure up to this point leaves the output
    // untouched.
    if (auto s = run.result.line("status", key_header, "changed", run.names); !s) return std::unexpected(io_failure(s.error()));
    // The x stream gives A's order with changed and removed rows in place; the added rows of the y
    // stream follow at the end in B's order.
    for (const char letter : {'x', 'y'}) {
        if (auto m = merge_stream(*dir, letter, run, cancel); !m) {
            (void)run.result.flush();
            // The lines gathered so far are still handed out, but the merge's own failure is the
            // one returned.
            return std::unexpected(m.error());
        }
    }
    if (auto s = run.result.flush(); !s) return std::unexpected(io_failure(s.error()));
    return run.counts;
}

std::expected<void, TableDiffFailure> table_diff_output(const CompareTable& a, const CompareTable& b,
                                                        const TableDiffOptions& options, const ByteWriter& out,
                                                        TableDiffCounts& counts) {
    auto result = table_diff(a, b, options, out, CancelFlag());
    if (!result) return std::unexpected(result.error());
    // The caller's counts are replaced only on success; after a failure they keep their old
    // values.
    counts = *result;
    return {};
}

}  // namespace quorvel
