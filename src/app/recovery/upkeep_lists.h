// The lists that the per-tab upkeep of a frame works from: which journal registry entries and
// which restored journals no longer have a reason to exist, which followers still have a tab,
// the piece list a journal writes, the counters a started job advances, and the frame times the
// scripted interface benchmark keeps. Pure functions over the records they are given; what is
// done with each listed entry is the caller's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "recovery/journal.h"

namespace quorvel {

class Document;
class PieceTree;
struct JournalEntry;

// The `id` of every open tab, in tab order.
std::vector<std::uint64_t> open_document_ids(const std::vector<std::unique_ptr<Document>>& tabs);

// The registry's document ids that belong to no open tab, in the registry's order.
std::vector<std::uint64_t> journals_of_closed_tabs(const std::map<std::uint64_t, JournalEntry>& registry,
                                                    const std::vector<std::uint64_t>& open_ids);

// The restored journals that have lost their reason to be kept: their tab is gone, holds no
// unsaved edits any more, or is an unpacked copy. A restored journal lives exactly as long as
// its tab keeps unsaved edits.
std::vector<std::uint64_t> restored_journals_to_drop(const std::map<std::uint64_t, std::optional<std::string>>& restored,
                                                     const std::vector<std::unique_ptr<Document>>& tabs);

// Every piece of the text in order, as the journal writes them.
std::vector<JournalPiece> journal_pieces(const PieceTree& text);

// Two fresh counters at 0, for a job that reports how far it got.
ProgressPair new_progress_pair();

// The step the scripted interface benchmark is in, for the frame after a measured action.
enum class BenchStep : std::uint8_t {
    Other,                // frames of this step are not recorded
    GotoWhileIndexing,    // a jump to a random line before indexing ends
    PageDownWhileIndexing,
    GotoAfterIndexing,    // a jump to a random line after indexing ends
    FindNextAfterFindAll, // counted with the jumps after indexing
    PageDownAfterIndexing,
};

// The frame times (milliseconds) the benchmark reports, one list per kind of measured frame.
struct BenchSamples {
    std::vector<float> goto_while_indexing;
    std::vector<float> page_down_while_indexing;
    std::vector<float> goto_after_indexing;
    std::vector<float> page_down_after_indexing;
};

// Appends this frame's time to the list of the benchmark's current step; other steps keep none.
void record_bench_frame(BenchSamples& samples, BenchStep step, float frame_ms);

}  // namespace quorvel
