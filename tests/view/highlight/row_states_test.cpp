// Row start states: from checkpoints, by look-back and through the per-document cache, each
// compared with highlighting the whole text from its first byte; and the checkpoint job itself.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/document/tab_views.h"
#include "text/rows.h"
#include "view/highlight/hl_index.h"
#include "view/highlight/row_states.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using T = LanguageTag;

PieceTree typed(const std::string& text) {
    PieceTree t;
    t.replace(0, 0, text);
    return t;
}

// The state at every row start, highlighting from the first byte.
std::map<std::uint64_t, HighlightState> reference_states(const PieceTree& tree, Language language) {
    std::map<std::uint64_t, HighlightState> out;
    HighlightState s = HighlightState::initial_for(language);
    TextRow r = row_at(tree, 0);
    for (;;) {
        out[r.start] = s;
        const auto text = read_row_text(tree, r.start, r.end);
        s = highlight_line(language, s, *text, r.ending == kRowBreak, nullptr);
        if (r.ending != kRowBreak && r.next >= tree.len()) break;
        r = row_at(tree, r.next);
    }
    return out;
}

// C text of about `size` bytes whose block comments run over many lines, with a long one.
std::string c_source(std::size_t size) {
    std::string text;
    int n = 0;
    while (text.size() < size) {
        ++n;
        if (n % 97 == 0) {
            text += "/* a comment that opens here\n";
            for (int k = 0; k < 40 + n % 300; ++k) text += "   int not_code = " + std::to_string(k) + ";\n";
            text += "   closes */ int after = 1;\n";
        } else {
            text += "int value_" + std::to_string(n) + " = \"text\"; // line\n";
        }
    }
    return text;
}

void build(const PieceTree& tree, Language language, HighlightCheckpoints& slot) {
    build_highlight_checkpoints(tree, language, slot, CancelFlag{}, ProgressCounter{}, RepaintNotifier{});
}

TEST(RowStatesTest, FromCheckpointsEveryRowStartsAsFromTheFirstByte) {
    const PieceTree tree = typed(c_source(1'500'000));
    const Language c = Language::of(T::C);
    HighlightCheckpoints slot;
    build(tree, c, slot);
    ASSERT_TRUE(slot.complete);
    EXPECT_EQ(slot.checkpoints.size(), (tree.len() + kHighlightBlock - 1) / kHighlightBlock);
    const auto reference = reference_states(tree, c);
    for (std::size_t i = 0; i < slot.checkpoints.size(); ++i) {
        const HighlightCheckpoint& entry = slot.checkpoints[i];
        EXPECT_GE(entry.offset, i * kHighlightBlock);
        ASSERT_TRUE(reference.count(entry.offset)) << "entry " << i << " is a row start";
        EXPECT_EQ(entry.state, reference.at(entry.offset)) << "entry " << i;
    }
    int inside_comment = 0, checked = 0;
    for (auto it = reference.begin(); it != reference.end(); std::advance(it, std::min<std::size_t>(53, std::distance(it, reference.end())))) {
        const auto got = highlight_state_at(tree, c, it->first, &slot);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, it->second) << "row at " << it->first;
        inside_comment += it->second.mode == HighlightMode::BlockComment;
        ++checked;
    }
    EXPECT_GT(inside_comment, 10) << "the sample reaches rows inside comments";
    EXPECT_GT(checked, 500);
}

// CRLF breaks, a line longer than a block and a text that ends without a break: the job's rows
// are the rows of the row reader, so every entry holds the state at its row start.
TEST(RowStatesTest, CheckpointsOverCrLfLinesAndALineLongerThanABlock) {
    std::string text;
    int n = 0;
    while (text.size() < 400'000) {
        ++n;
        if (n == 50) text += "/* " + std::string(150'000, 'c') + "\r\n";
        text += n % 7 == 0 ? "/* open\r\n" : n % 7 == 3 ? "close */ x = 1;\r\n" : "int y = \"s\";\r\n";
    }
    text += "int last";
    const PieceTree tree = typed(text);
    const Language c = Language::of(T::C);
    HighlightCheckpoints slot;
    build(tree, c, slot);
    ASSERT_TRUE(slot.complete);
    const auto reference = reference_states(tree, c);
    for (std::size_t i = 0; i < slot.checkpoints.size(); ++i) {
        ASSERT_TRUE(reference.count(slot.checkpoints[i].offset)) << i;
        EXPECT_EQ(slot.checkpoints[i].state, reference.at(slot.checkpoints[i].offset)) << i;
    }
}

TEST(RowStatesTest, LookBackReachesSixtyFourKibibytes) {
    const Language c = Language::of(T::C);
    struct Case {
        std::size_t filler;  // bytes of comment lines between the opener and the row
        bool continued;
    };
    for (const Case k : {Case{30'000, true}, Case{200'000, false}}) {
        std::string text = "x = 1;\n/* opens\n";
        while (text.size() < k.filler) text += "  still inside the comment\n";
        const std::uint64_t row = text.size();
        text += "  row of interest */ y = 2;\n";
        const PieceTree tree = typed(text);
        const auto got = highlight_state_at(tree, c, row, nullptr);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->mode == HighlightMode::BlockComment, k.continued) << k.filler;
        // With checkpoints the far opener is found too.
        HighlightCheckpoints slot;
        build(tree, c, slot);
        EXPECT_EQ(highlight_state_at(tree, c, row, &slot)->mode, HighlightMode::BlockComment) << k.filler;
    }
}

TEST(RowStatesTest, LookBackRestartsAtALineMarker) {
    // 100 KiB of a string continued by backslashes, then a marker line: the look-back cannot see
    // where the string began, and takes the marker line as a clean start.
    std::string text = "/*\n";
    while (text.size() < 100'000) text += " comment body line\n";
    text += "*/\nint f();\n";
    const std::uint64_t row = text.size();
    text += "int g();\n";
    const PieceTree tree = typed(text);
    const auto got = highlight_state_at(tree, Language::of(T::C), row, nullptr);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->mode, HighlightMode::Normal) << "the marker line 'int f();' restarts cleanly";
}

TEST(RowStatesTest, APartialListIsUsedOnlyForTheBlocksItCovers) {
    const PieceTree tree = typed(c_source(300'000));
    const Language c = Language::of(T::C);
    HighlightCheckpoints full;
    build(tree, c, full);
    HighlightCheckpoints partial;
    partial.checkpoints.assign(full.checkpoints.begin(), full.checkpoints.begin() + 2);
    EXPECT_TRUE(checkpoint_for(&partial, kHighlightBlock + 5).has_value());
    EXPECT_FALSE(checkpoint_for(&partial, 3 * kHighlightBlock)) << "beyond the last entry: look back instead";
    partial.complete = true;
    EXPECT_TRUE(checkpoint_for(&partial, 3 * kHighlightBlock)) << "a complete list covers the rest";
    EXPECT_FALSE(checkpoint_for(nullptr, 5));
}

TEST(RowStatesTest, ALongLineGetsOneEntryPerBlockWithTheStateInsideIt) {
    // One Python line of 1 MB that opens a triple-quoted string at its start.
    std::string text = "x = \"\"\"";
    text += std::string(1'000'000, 'a');
    const PieceTree tree = typed(text);
    HighlightCheckpoints slot;
    build(tree, Language::of(T::Python), slot);
    ASSERT_TRUE(slot.complete);
    ASSERT_EQ(slot.checkpoints.size(), (tree.len() + kHighlightBlock - 1) / kHighlightBlock);
    EXPECT_EQ(slot.checkpoints[0].offset, 0u);
    for (std::size_t i = 1; i < slot.checkpoints.size(); ++i) {
        EXPECT_GE(slot.checkpoints[i].offset, i * kHighlightBlock);
        EXPECT_LT(slot.checkpoints[i].offset, i * kHighlightBlock + 4);
        EXPECT_EQ(slot.checkpoints[i].state.mode, HighlightMode::StringEscaped) << i;
    }
}

TEST(RowStatesTest, ACancelledJobPublishesNothing) {
    const PieceTree tree = typed(c_source(200'000));
    HighlightCheckpoints slot;
    CancelFlag cancel;
    cancel.set();
    build_highlight_checkpoints(tree, Language::of(T::C), slot, cancel, ProgressCounter{}, RepaintNotifier{});
    EXPECT_TRUE(slot.checkpoints.empty());
    EXPECT_FALSE(slot.complete);
}

TEST(RowStatesTest, VisibleRowsCarryStatesAndTheCacheFollowsTheVersion) {
    const std::string text = c_source(400'000);
    const PieceTree tree = typed(text);
    const Language c = Language::of(T::C);
    const auto reference = reference_states(tree, c);
    RowStateCache cache;
    for (const std::uint64_t top : {std::uint64_t(0), std::uint64_t(150'000), std::uint64_t(350'000)}) {
        const auto rows = visible_rows(tree, *row_start_at(tree, top), 60, false, 80);
        ASSERT_TRUE(rows.has_value());
        const auto states = visible_row_states(cache, tree, 1, c, *rows, nullptr);
        ASSERT_EQ(states.size(), rows->size());
        for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ(states[i], reference.at((*rows)[i].start)) << i;
    }
    EXPECT_FALSE(cache.states.empty());
    // A gap (rows hidden by a fold): the row after it is computed on its own, not carried.
    auto rows = *visible_rows(tree, 0, 200, false, 80);
    rows.erase(rows.begin() + 10, rows.begin() + 150);
    RowStateCache fresh;
    const auto states = visible_row_states(fresh, tree, 1, c, rows, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(states[i], reference.at(rows[i].start)) << i;
    // A new version empties the cache before filling it again.
    const std::size_t before = fresh.states.size();
    visible_row_states(fresh, tree, 2, c, std::vector<VisualLine>(rows.begin(), rows.begin() + 3), nullptr);
    EXPECT_EQ(fresh.version, 2u);
    EXPECT_EQ(fresh.states.size(), 3u) << "was " << before;
    // Languages that carry no state give no list.
    for (const LanguageTag tag : {T::Plain, T::Log, T::Json, T::Csv, T::Ini})
        EXPECT_TRUE(visible_row_states(fresh, tree, 2, Language::of(tag), rows, nullptr).empty());
}

TEST(RowStatesTest, RowsOfWrappedLinesAndTheStartOfAPhpFile) {
    // A row that starts inside a wrapped line gets the state after the earlier part of the line.
    const std::string line = "x = 1; /* a comment in a long line that wraps */ y = \"open";
    const PieceTree tree = typed(line + "\nz = 2;\n");
    const Language c = Language::of(T::C);
    const auto rows = visible_rows(tree, 0, 10, true, 20);
    ASSERT_TRUE(rows.has_value());
    ASSERT_GT(rows->size(), 3u);
    RowStateCache cache;
    const auto states = visible_row_states(cache, tree, 1, c, *rows, nullptr);
    ASSERT_EQ(states.size(), rows->size());
    EXPECT_EQ(states[1].mode, HighlightMode::BlockComment) << "the second wrapped row is inside the comment";
    for (std::size_t i = 0; i < rows->size(); ++i)
        EXPECT_EQ(states[i], *highlight_state_at(tree, c, (*rows)[i].start, nullptr)) << i;
    // PHP starts in its HTML at offset 0 only.
    const PieceTree php = typed("<p>hi</p>\n<?php echo 1; ?>\n");
    EXPECT_EQ(highlight_state_at(php, Language::of(T::Php), 0, nullptr)->mode, HighlightMode::PhpHtml);
}

TEST(RowStatesTest, AByteOrderMarkIsNeverHighlighted) {
    const PieceTree tree = typed("\xEF\xBB\xBFint x;\n");
    EXPECT_EQ(*read_row_text(tree, 0, 9), "int x;");
    EXPECT_EQ(*read_row_text(tree, 3, 7), "int ") << "only at offset 0";
}

}  // namespace
}  // namespace quorvel
