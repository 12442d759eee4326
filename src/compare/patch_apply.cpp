#include "compare/patch_apply.h"

#include <algorithm>
#include <deque>

#include "compare/line_hash.h"
#include "i18n.h"
#include "lines.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kSearchSpan = 4'096;
constexpr std::uint64_t kLinesPerCheck = 65'536;

struct LineRecord {
    std::uint64_t start;
    std::uint64_t end;  // the start of the next line
    std::uint64_t hash;
    std::uint64_t length;  // bytes of the line without its break
};

// The lines read so far, keeping only those from a low bound on: the window holds the lines
// numbered [first(), read()).
class LineWindow {
public:
    LineWindow(const PieceTree& doc, std::uint64_t content_start)
        : doc_(doc), reader_(doc, content_start), content_start_(content_start), length_(doc.len()) {}

    std::uint64_t read() const { return read_; }
    std::uint64_t first() const { return read_ - lines_.size(); }
    std::uint64_t size() const { return lines_.size(); }
    const LineRecord& at(std::uint64_t line) const { return lines_[line - first()]; }

    void drop_below(std::uint64_t lo) {
        while (!lines_.empty() && first() < lo) lines_.pop_front();
    }

    enum class Read { Ok, Cancelled, Failed };
    // Reads lines while the input lasts and fewer than `limit` lines were read; lines below
    // `lo` are not kept.
    Read read_until(std::uint64_t limit, std::uint64_t lo, const CancelFlag& cancel, const ProgressPair* progress) {
        while (!ended_ && read_ < limit) {
            auto line = reader_.next_line();
            if (!line) return Read::Failed;
            if (!line->has_value()) {
                ended_ = true;
                break;
            }
            const LineRecord record{(*line)->offset, content_start_ + reader_.consumed(), line_hash((*line)->bytes),
                                    (*line)->bytes.size()};
            if (read_ >= lo) lines_.push_back(record);
            ++read_;
            if (read_ % kLinesPerCheck == 0) {
                if (progress) progress->done.store(record.end);
                if (cancel.is_set()) return Read::Cancelled;
            }
        }
        return Read::Ok;
    }

    // Whether lines [p, p + n) are in the window with these texts: first by their hashes, then,
    // when all hashes agree, by their bytes (a hash alone could let a different line through).
    // A position for n = 0 must lie inside the window's range. None when a read failed.
    std::optional<bool> matches(std::uint64_t p, const std::vector<std::uint64_t>& hashes,
                                const std::vector<std::string>& texts) const {
        const std::uint64_t n = hashes.size();
        if (p < first() || p + n > first() + size()) return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            if (at(p + k).hash != hashes[k] || at(p + k).length != texts[k].size()) return false;
        }
        for (std::uint64_t k = 0; k < n; ++k) {
            const LineRecord& r = at(p + k);
            auto bytes = doc_.read_vec(r.start, r.start + r.length);
            if (!bytes) return std::nullopt;
            if (*bytes != texts[k]) return false;
        }
        return true;
    }

    // Where line `line` starts: its record, or past the window the end of its last line; an
    // empty window at the text start begins after the byte-order mark.
    std::uint64_t start_of(std::uint64_t line) const {
        if (line >= first() && line < first() + size()) return at(line).start;
        if (!lines_.empty()) return lines_.back().end;
        return first() == 0 ? content_start_ : length_;
    }

private:
    const PieceTree& doc_;
    LineReader reader_;
    std::uint64_t content_start_;
    std::uint64_t length_;
    std::deque<LineRecord> lines_;
    std::uint64_t read_ = 0;
    bool ended_ = false;
};

// Turns a hunk placed at line q into edits: one per run of removed and added lines.
void hunk_edits(const std::vector<HunkLine>& lines, std::uint64_t q, const LineWindow& window,
                std::string_view line_break, const Encoding& encoding, std::uint64_t length,
                std::vector<PatchEdit>& edits) {
    std::uint64_t d = q;
    std::size_t k = 0;
    while (k < lines.size()) {
        if (lines[k].kind == HunkLineKind::Context) {
            ++d;
            ++k;
            continue;
        }
        const std::uint64_t block_start = d;
        std::size_t end_k = k;
        while (end_k < lines.size() && lines[end_k].kind != HunkLineKind::Context) {
            d += lines[end_k].kind == HunkLineKind::Removed;
            ++end_k;
        }
        const std::uint64_t start = window.start_of(block_start);
        const std::uint64_t end = window.start_of(d);
        // A line marked as having no newline goes without its break only where nothing follows
        // it; elsewhere leaving the break out would join it with the next line.
        const bool at_text_end = end >= length;
        std::string replacement;
        for (; k < end_k; ++k) {
            if (lines[k].kind == HunkLineKind::Removed) continue;
            replacement += encoding.utf16() ? encoding.encode(lines[k].text) : lines[k].text;
            if (!lines[k].no_newline || !at_text_end) replacement += line_break;
        }
        edits.push_back({start, end, std::move(replacement)});
    }
}

}  // namespace

std::optional<PatchResult> apply_hunks(const PieceTree& document, const std::vector<Hunk>& hunks,
                                       std::string_view line_break, const CancelFlag& cancel,
                                       const ProgressPair* progress) {
    const Encoding& encoding = document.encoding();
    const std::string break_bytes = encoding.utf16() ? encoding.encode(line_break) : std::string(line_break);
    if (progress) progress->total.store(document.len());
    LineWindow window(document, std::min(encoding.content_start, document.len()));
    PatchResult result;
    std::uint64_t prev_end = 0;
    std::int64_t drift = 0;

    for (std::size_t index = 0; index < hunks.size(); ++index) {
        if (cancel.is_set()) return std::nullopt;
        const Hunk& hunk = hunks[index];
        std::vector<std::uint64_t> old_hashes;
        std::vector<std::string> old_texts;
        for (const HunkLine& line : hunk.lines) {
            if (line.kind == HunkLineKind::Added) continue;
            old_texts.push_back(encoding.utf16() ? encoding.encode(line.text) : line.text);
            old_hashes.push_back(line_hash(old_texts.back()));
        }
        const std::uint64_t n = old_hashes.size();
        const std::uint64_t nominal = hunk.old_count > 0 ? std::max<std::uint64_t>(hunk.old_start, 1) - 1 : hunk.old_start;
        const std::int64_t shifted = static_cast<std::int64_t>(nominal) + drift;
        const std::uint64_t expected = shifted < 0 ? 0 : static_cast<std::uint64_t>(shifted);
        const std::uint64_t lo = std::max(expected >= kSearchSpan ? expected - kSearchSpan : 0, prev_end);
        window.drop_below(lo);
        switch (window.read_until(n + expected + kSearchSpan, lo, cancel, progress)) {
            case LineWindow::Read::Failed: return std::nullopt;
            case LineWindow::Read::Cancelled: return std::nullopt;
            case LineWindow::Read::Ok: break;
        }

        std::optional<std::uint64_t> place;
        bool moved = false;
        std::optional<bool> exact = false;
        if (prev_end <= expected) exact = window.matches(expected, old_hashes, old_texts);
        if (!exact) return std::nullopt;
        if (*exact) {
            place = expected;
        } else {
            const std::uint64_t window_last = window.first() + window.size();
            const std::uint64_t hi = std::min(window_last >= n ? window_last - n : 0, expected + kSearchSpan);
            std::optional<std::uint64_t> found;
            bool ambiguous = false;
            for (std::uint64_t p = lo; p <= hi; ++p) {
                const auto here = window.matches(p, old_hashes, old_texts);
                if (!here) return std::nullopt;
                if (!*here) continue;
                if (found) {
                    ambiguous = true;
                    break;
                }
                found = p;
            }
            if (!found || ambiguous) {
                result.failures.push_back({index, hunk.old_start, ambiguous});
                continue;
            }
            place = found;
            moved = true;
        }
        hunk_edits(hunk.lines, *place, window, break_bytes, encoding, document.len(), result.edits);
        ++result.applied;
        result.moved += moved;
        prev_end = *place + n;
        drift = static_cast<std::int64_t>(*place) - static_cast<std::int64_t>(nominal);
    }
    return result;
}

PatchJobOutcome apply_patch_job(const PatchJob& job) {
    auto result = apply_hunks(job.document, job.hunks, job.line_break, job.cancel, &job.progress);
    if (!result) {
        if (job.cancel.is_set()) return {PatchJobOutcome::Kind::Cancelled, std::nullopt, {}};
        return {PatchJobOutcome::Kind::Failed, std::nullopt, std::string(translate("Reading the document failed."))};
    }
    return {PatchJobOutcome::Kind::Done,
            PatchOutcome{job.patch_file, std::move(*result), job.document_id, job.document_version, job.hunks.size()},
            {}};
}

}  // namespace quorvel
