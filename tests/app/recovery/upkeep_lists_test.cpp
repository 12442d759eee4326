// The per-frame upkeep lists: which journal entries and restored journals are dropped, which
// followers stay, the journal's piece list, fresh progress counters and the benchmark's samples.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/document/document.h"
#include "app/recovery/upkeep_lists.h"
#include "app/recovery/recovery_state.h"
#include "file.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// The id also ends the path, so tabs_with({1, 2}) gives /tmp/x1 and /tmp/x2. Tabs keep the order
// of the list, which lets a test reach the tab with id 3 as tabs[2].
std::vector<std::unique_ptr<Document>> tabs_with(std::initializer_list<std::uint64_t> ids) {
    std::vector<std::unique_ptr<Document>> tabs;
    for (const std::uint64_t id : ids) tabs.push_back(std::make_unique<Document>(id, "/tmp/x" + std::to_string(id)));
    return tabs;
}

TEST(UpkeepLists, JournalsOfClosedTabsAreTheRegistryIdsNoTabHas) {
    std::map<std::uint64_t, JournalEntry> registry;
    registry[2];
    registry[5];
    registry[9];
    // The ids of the open tabs come out of order here; 5 is the one registry key missing from
    // them.
    EXPECT_EQ(journals_of_closed_tabs(registry, {9, 2}), std::vector<std::uint64_t>{5});
    EXPECT_EQ(journals_of_closed_tabs(registry, {}), (std::vector<std::uint64_t>{2, 5, 9}));
    EXPECT_TRUE(journals_of_closed_tabs({}, {1, 2}).empty());
}

TEST(UpkeepLists, ARestoredJournalLivesAsLongAsItsTabHoldsUnsavedEdits) {
    auto tabs = tabs_with({1, 2, 3, 4});
    // A tab counts as modified when modification_id differs from saved_modification_id. tabs[1]
    // has 7 in both and so is clean, although it was edited.
    tabs[0]->modification_id = 7;  // modified
    tabs[1]->modification_id = 7;  // modified, then saved
    tabs[1]->saved_modification_id = 7;
    tabs[2]->modification_id = 3;  // modified, but an unpacked copy
    tabs[2]->is_unpacked_copy = true;
    tabs[3]->modification_id = 1;  // modified
    const std::map<std::uint64_t, std::optional<std::string>> restored = {
        {1, "k1"}, {2, "k2"}, {3, "k3"}, {4, std::nullopt}, {8, "gone"}};
    // Ids 1 and 4 stay because their tabs are modified, and 4 stays although its map value is
    // empty. Id 8 goes because no tab has it.
    EXPECT_EQ(restored_journals_to_drop(restored, tabs), (std::vector<std::uint64_t>{2, 3, 8}));
    // With no tab open every restored journal goes.
    EXPECT_EQ(restored_journals_to_drop(restored, {}), (std::vector<std::uint64_t>{1, 2, 3, 4, 8}));
}

using PieceFacts = std::vector<std::tuple<std::uint64_t, bool, std::uint64_t>>;
// Tuples compare with == and need no comparison operator on JournalPiece.
PieceFacts facts(const std::vector<JournalPiece>& pieces) {
    PieceFacts out;
    for (const JournalPiece& p : pieces) out.emplace_back(p.offset, p.from_add, p.len);
    return out;
}

TEST(UpkeepLists, JournalPiecesFollowTheTextsPieces) {
    test::ScratchDir dir("upkeep-lists");
    const std::string text = "0123456789";
    const auto path = dir.write("a.txt", text);
    auto source = open_source(path, false);
    ASSERT_TRUE(source.has_value());
    PieceTree tree = PieceTree::open(*source, LineIndex::from_blocks(text.size(), {}), Encoding{});
    EXPECT_EQ(facts(journal_pieces(tree)), (PieceFacts{{0, false, 10}}));
    // An insertion in the middle: a piece of the file, the added piece, the rest of the file.
    tree.replace(4, 4, "abc");
    // The range from 4 to 4 is empty, so nothing is removed. The added piece starts at 0 because
    // its offset counts within the added bytes, and the rest of the file goes on at offset 4. The
    // lengths 4 + 3 + 6 make 13, the 10 old bytes and the 3 new ones.
    EXPECT_EQ(facts(journal_pieces(tree)), (PieceFacts{{0, false, 4}, {0, true, 3}, {4, false, 6}}));
    EXPECT_TRUE(journal_pieces(PieceTree::open(nullptr, nullptr, Encoding{})).empty());
}

TEST(UpkeepLists, ANewProgressPairStartsAtZeroAndIsItsOwn) {
    const ProgressPair a = new_progress_pair();
    const ProgressPair b = new_progress_pair();
    EXPECT_EQ(a.done.get(), 0u);
    EXPECT_EQ(a.total.get(), 0u);
    // Writes to a must not show in b, or two jobs would count into each other's progress.
    a.done.store(5);
    a.total.store(9);
    EXPECT_EQ(b.done.get(), 0u);
    EXPECT_EQ(b.total.get(), 0u);
}

TEST(UpkeepLists, BenchFramesGoToTheListOfTheirStep) {
    struct Case {
        BenchStep step;
        std::size_t goto_while, page_while, goto_after, page_after;
    };
    const Case cases[] = {
        {BenchStep::GotoWhileIndexing, 1, 0, 0, 0},     {BenchStep::PageDownWhileIndexing, 0, 1, 0, 0},
        {BenchStep::GotoAfterIndexing, 0, 0, 1, 0},     {BenchStep::FindNextAfterFindAll, 0, 0, 1, 0},
        {BenchStep::PageDownAfterIndexing, 0, 0, 0, 1}, {BenchStep::Other, 0, 0, 0, 0},
    };
    // Each round starts with empty samples, so a size of 1 comes from this one frame.
    // BenchStep::Other expects four zeros: such a frame is recorded nowhere.
    for (const Case& c : cases) {
        BenchSamples s;
        record_bench_frame(s, c.step, 12.5f);
        EXPECT_EQ(s.goto_while_indexing.size(), c.goto_while) << int(c.step);
        EXPECT_EQ(s.page_down_while_indexing.size(), c.page_while) << int(c.step);
        EXPECT_EQ(s.goto_after_indexing.size(), c.goto_after) << int(c.step);
        EXPECT_EQ(s.page_down_after_indexing.size(), c.page_after) << int(c.step);
    }
    BenchSamples s;
    record_bench_frame(s, BenchStep::GotoAfterIndexing, 3.0f);
    record_bench_frame(s, BenchStep::FindNextAfterFindAll, 4.0f);
    // Both steps append to the same list, in the order the frames came.
    EXPECT_EQ(s.goto_after_indexing, (std::vector<float>{3.0f, 4.0f}));
}

}  // namespace
}  // namespace quorvel
