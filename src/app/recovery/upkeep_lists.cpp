/*
 * Picks out the ids that are due for clean-up, copies a text's piece layout and files benchmark
 * frame times, all from the records passed in. The two clean-up functions erase nothing, so a
 * caller can remove map entries while walking the returned list, which is in ascending id order
 * because the maps are sorted.
 */
#include "app/recovery/upkeep_lists.h"

#include "app/document/document.h"
#include "app/recovery/recovery_state.h"
#include "text/tree.h"

namespace quorvel {

std::vector<std::uint64_t> open_document_ids(const std::vector<std::unique_ptr<Document>>& tabs) {
    std::vector<std::uint64_t> ids;
    ids.reserve(tabs.size());
    for (const auto& doc : tabs) ids.push_back(doc->id());
    return ids;
}

std::vector<std::uint64_t> journals_of_closed_tabs(const std::map<std::uint64_t, JournalEntry>& registry,
                                                    const std::vector<std::uint64_t>& open_ids) {
    std::vector<std::uint64_t> gone;
    for (const auto& [id, entry] : registry) {
        // The entry's flags play no part: an id is listed even while in_progress is set, so the
        // caller has to mind a running worker.
        if (std::find(open_ids.begin(), open_ids.end(), id) == open_ids.end()) gone.push_back(id);
    }
    return gone;
}

std::vector<std::uint64_t> restored_journals_to_drop(const std::map<std::uint64_t, std::optional<std::string>>& restored,
                                                     const std::vector<std::unique_ptr<Document>>& tabs) {
    std::vector<std::uint64_t> dropped;
    for (const auto& [id, key] : restored) {
        const auto tab = std::find_if(tabs.begin(), tabs.end(), [id = id](const auto& d) { return d->id() == id; });
        // The end check comes first because the other tests dereference the tab. With restored ids
        // 3, 5 and 8, where tab 3 is modified and no unpacked copy, tab 5 is unmodified and 8 has
        // no tab, the result is 5 and 8.
        const bool keep = tab != tabs.end() && (*tab)->modified() && !(*tab)->is_unpacked_copy;
        if (!keep) dropped.push_back(id);
    }
    return dropped;
}

std::vector<JournalPiece> journal_pieces(const PieceTree& text) {
    const std::vector<Piece> pieces = text.pieces();
    std::vector<JournalPiece> out;
    out.reserve(pieces.size());
    // Records where each piece lies and its length, not its text.
    for (const Piece& p : pieces) out.push_back(JournalPiece{p.offset, p.from_add, p.len});
    return out;
}

ProgressPair new_progress_pair() { return ProgressPair{ProgressCounter(0), ProgressCounter(0)}; }

void record_bench_frame(BenchSamples& samples, BenchStep step, float frame_ms) {
    switch (step) {
    case BenchStep::GotoWhileIndexing:
        samples.goto_while_indexing.push_back(frame_ms);
        return;
    case BenchStep::PageDownWhileIndexing:
        samples.page_down_while_indexing.push_back(frame_ms);
        return;
    case BenchStep::GotoAfterIndexing:
    case BenchStep::FindNextAfterFindAll:
        samples.goto_after_indexing.push_back(frame_ms);
        return;
    case BenchStep::PageDownAfterIndexing:
        samples.page_down_after_indexing.push_back(frame_ms);
        return;
    case BenchStep::Other:
        return;
    }
}

}  // namespace quorvel
