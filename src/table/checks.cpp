/*
 * Looks for damaged records in a table and keeps at most one problem for each. A first walk
 * settles how many fields a record should have; a second one passes each record to a checker that
 * tests size, then field count, then the content of the fields. The checker holds references to
 * the caller's report and failure flag, so its results land there directly. With a publisher, the
 * problems found are also handed over in batches while the walk is running.
 */
#include "table/checks.h"

#include <algorithm>
#include <map>

#include "table/fields.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Counts occurrences that do not overlap. `q` must not be empty, since the search moves on by its
// length.
std::size_t count_of(std::string_view text, std::string_view q) {
    std::size_t n = 0;
    for (std::size_t at = text.find(q); at != std::string_view::npos; at = text.find(q, at + q.size())) ++n;
    return n;
}

// Visitor for one walk; the referenced objects must outlive it. `quote` is UTF-8 because fields
// are decoded before they are compared, while `len` and `width` are in document bytes, `width`
// being the size of one code unit.
struct RecordCheck {
    const PieceTree& tree;
    const CheckOptions& options;
    TableCheckReport& report;
    bool& read_failed;
    CheckPublisher* publisher;
    std::string quote;
    std::uint64_t len;
    std::size_t width;

    // Returns the first problem in a fixed order: quotes, control characters, then numbers. The
    // number test relies on this, as quoted text that gets that far is known to be closed.
    std::optional<RowProblem> field_problem(const WalkRecord& r, std::size_t col, std::string_view text) const {
        const FieldSpan& span = r.fields[col];
        if (!text.empty()) {
            if (text.starts_with(quote)) {
                // Closed means a quote at both ends and an even number between them, as inner
                // quotes are doubled. `"a""b"` has two inside and passes; `"a"b"` has one and
                // fails. The length test stops a lone quote from serving as both ends.
                const bool closed = text.size() >= 2 * quote.size() && text.ends_with(quote) &&
                                    count_of(text.substr(quote.size(), text.size() - 2 * quote.size()), quote) % 2 == 0;
                if (!closed) {
                    // An unclosed quote can swallow everything up to the end of the document, so
                    // only a field that reaches it is called unclosed; elsewhere the quote is
                    // stray.
                    const bool at_end = span.end >= len && r.next >= len;
                    return RowProblem{at_end ? RowProblemKind::Unclosed : RowProblemKind::StrayQuote, 0, 0, col};
                }
            } else if (text.find(quote) != std::string_view::npos) {
                return RowProblem{RowProblemKind::StrayQuote, 0, 0, col};
            }
        }
        for (const char c : text) {
            // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would pass
            // for control characters. Tab, LF and CR are allowed.
            const auto b = static_cast<unsigned char>(c);
            if (b < 32 && b != 9 && b != 10 && b != 13) return RowProblem{RowProblemKind::Control, 0, 0, col};
        }
        const bool number_column = std::find(options.number_columns.begin(), options.number_columns.end(), col) !=
                                   options.number_columns.end();
        // Works because the record is counted before its fields are checked. A header is excused
        // from the number test only.
        const bool header_record = options.header && report.records == 1;
        if (number_column && !header_record) {
            std::string cell(text);
            if (text.starts_with(quote)) {
                cell = std::string(text.substr(quote.size(), text.size() >= 2 * quote.size() ? text.size() - 2 * quote.size() : 0));
                // Erases one quote of each pair and goes on behind the one that is left, so four
                // quotes in a row become two. Searching again from the same place would shrink
                // them to one.
                for (std::size_t at = cell.find(quote + quote); at != std::string::npos; at = cell.find(quote + quote, at + quote.size()))
                    cell.erase(at, quote.size());
            }
            // An empty or white-space cell in a number column is a missing value, not a problem.
            if (!utf8::trim_white_space(cell).empty() && !parse_number_field(cell))
                return RowProblem{RowProblemKind::NotNumber, 0, 0, col};
        }
        return std::nullopt;
    }

    void keep(const WalkRecord& r, const RowProblem& problem) {
        const std::uint64_t text_end = r.fields.back().end;
        // The row reaches to the next record and at least one code unit past its text, but not
        // beyond the document. In a 100-byte document whose last record has no break, 101 is cut
        // back to 100.
        const ProblemRow row{problem, r.start, std::min(std::max(text_end + width, r.next), len)};
        // The flag is set by the first problem over the limit, so a report that is exactly full is
        // not marked. The walk goes on and still counts records.
        if (report.bad_rows.size() >= kCheckProblemLimit) {
            report.truncated = true;
            return;
        }
        report.bad_rows.push_back(row);
        if (!publisher) return;
        publisher->pending.push_back(row);
        const auto now = std::chrono::steady_clock::now();
        // Rows wait in `pending` until the interval has passed, and some may still be there when
        // the walk ends; the report has each of them.
        if (now - publisher->last < publisher->interval) return;
        publisher->last = now;
        publisher->slot.update([&](std::vector<ProblemRow>& shown) {
            shown.insert(shown.end(), publisher->pending.begin(), publisher->pending.end());
        });
        publisher->pending.clear();
        if (publisher->repaint) publisher->repaint();
    }

    bool operator()(const WalkRecord& r) {
        ++report.records;
        const std::uint64_t text_end = r.fields.back().end;
        // Tested before any field is read, so an oversized record is never loaded or decoded.
        if (text_end - r.start > kCheckRowLimit) {
            keep(r, RowProblem{RowProblemKind::Huge, 0, 0, 0});
            return true;
        }
        // Without an expected count this test is left out and the fields are still checked. A
        // record with the wrong count is not read further.
        if (report.expected && r.fields.size() != *report.expected) {
            keep(r, RowProblem{RowProblemKind::Fields, r.fields.size(), *report.expected, 0});
            return true;
        }
        for (std::size_t col = 0; col < r.fields.size(); ++col) {
            const MaybeView view = tree.read_range(r.fields[col].start, r.fields[col].end);
            if (!view) {
                // A false return only ends the walk, so the flag has to record why.
                read_failed = true;
                return false;
            }
            const std::string text = tree.encoding().decode_to_string(view->as_chars());
            if (const auto problem = field_problem(r, col, text)) {
                keep(r, *problem);
                break;
            }
        }
        return true;
    }
};

}  // namespace

std::string problem_text(const RowProblem& p) {
    const std::string column = "column " + std::to_string(p.col + 1) + ": ";
    switch (p.kind) {
    case RowProblemKind::Fields: return std::to_string(p.got) + " fields instead of " + std::to_string(p.want);
    case RowProblemKind::StrayQuote: return column + "a stray quote";
    case RowProblemKind::Unclosed: return column + "a quote that is never closed";
    case RowProblemKind::Control: return column + "a control character";
    case RowProblemKind::NotNumber: return column + "not a number";
    case RowProblemKind::Huge: return "longer than 64 KB, not checked";
    }
    return {};
}

// With a header, its field count is the rule; otherwise the commonest count among the first
// records is. A cancelled walk still answers from what it gathered, and only a failed read or an
// empty table gives nothing.
std::optional<std::uint64_t> expected_field_count(const PieceTree& tree, const Dialect& dialect, bool header,
                                                  const CancelFlag& cancel) {
    const std::size_t limit = header ? 1 : kExpectedCountRecords;
    std::vector<std::uint64_t> counts;
    const WalkOutcome outcome = for_each_record(tree, dialect, 0, tree.len(), cancel, nullptr, [&](const WalkRecord& r) {
        counts.push_back(r.fields.size());
        return counts.size() < limit;
    });
    if (outcome == WalkOutcome::ReadFailed || counts.empty()) return std::nullopt;
    if (header) return counts.front();
    std::map<std::uint64_t, std::size_t> histogram;
    for (const std::uint64_t n : counts) ++histogram[n];
    std::pair<std::uint64_t, std::size_t> best{0, 0};
    for (const auto& [n, times] : histogram) {
        // The map runs upwards and `>=` lets a later entry win a tie: if 3 and 5 fields both occur
        // four times, the answer is 5.
        if (times >= best.second) best = {n, times};
    }
    return best.first;
}

// A caller has to look at `read_failed` as well as the outcome, because a field that cannot be
// read stops the walk from inside the checker.
WalkOutcome table_problems_scan(const PieceTree& tree, const CheckOptions& options, const CancelFlag& cancel,
                                const ProgressPair* progress, TableCheckReport& report, bool& read_failed,
                                CheckPublisher* publisher, std::uint64_t window) {
    std::string quote;
    utf8::append(quote, options.dialect.quote);
    // Filled by position, so the values must follow the member order of RecordCheck.
    RecordCheck check{tree, options, report, read_failed, publisher, quote, tree.len(), tree.encoding().utf16() ? 2u : 1u};
    return for_each_record(tree, options.dialect, 0, tree.len(), cancel, progress, check, window);
}

std::expected<TableCheckReport, CheckFailure> validate_table(const PieceTree& tree, const CheckOptions& options,
                                                             const CancelFlag& cancel, const ProgressPair* progress,
                                                             std::uint64_t window) {
    TableCheckReport report;
    // If this walk fails, the count stays empty and the scan below still runs; its outcome decides
    // what is returned.
    report.expected = expected_field_count(tree, options.dialect, options.header, cancel);
    bool read_failed = false;
    const WalkOutcome outcome = table_problems_scan(tree, options, cancel, progress, report, read_failed, nullptr, window);
    // Cancelling is tested before read failures, and in both cases the partial report is dropped.
    if (outcome == WalkOutcome::Cancelled) return std::unexpected(CheckFailure{CheckFailureKind::Cancelled, {}});
    if (read_failed || outcome != WalkOutcome::Done)
        return std::unexpected(CheckFailure{CheckFailureKind::ReadFailed, std::string(kCheckReadFailed)});
    return report;
}

}  // namespace quorvel
