// The caret tools: next occurrence as a further cursor (plain, case-sensitive, wrapping,
// skipping ranges that already have one) and bracket matching (the per-frame highlight with its
// 1 MiB reach and cache, the unlimited jump and selection on a worker, a result dropped after an
// edit).
#include "app/find/search/caret_tools.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/search/search_panel.h"
#include "support/app_drain.h"
#include "app/frame/frame_test_documents.h"

namespace quorvel {
namespace {

// With these flags the pattern is literal text and case counts, so "a.b" matches neither "axb" nor
// "A.B". The compile result is dereferenced unchecked, so `text` has to be a pattern that
// compiles.
std::shared_ptr<const Matcher> plain(const std::string& text) {
    return std::make_shared<const Matcher>(*Matcher::compile(SearchQuery{text, false, true, false, false}, Encoding{}));
}

TEST(FindNextOccurrence, PlainCaseSensitiveAndWrapping) {
    App app{RepaintNotifier{}};
    const Document& doc = add_text_tab(app, "a.b axb A.B a.b a.b");
    const PieceTree& text = doc.tree;
    const std::shared_ptr<const Matcher> m = plain("a.b");
    struct Case {
        std::vector<SortedSelection> ranges;
        std::uint64_t from;
        std::optional<MatchSpan> found;
    };
    // Each case gives the ranges that already have a cursor, the offset the search starts from and
    // the match expected. The lower-case "a.b" stands at 0, 12 and 16 in a text of 19 bytes, so a
    // search from 19 has nothing ahead of it and has to wrap.
    const Case cases[] = {
        {{{0, 3}}, 3, MatchSpan{12, 15}},                      // neither axb nor A.B
        {{{0, 3}, {12, 15}}, 15, MatchSpan{16, 19}},
        {{{12, 15}, {16, 19}}, 19, MatchSpan{0, 3}},           // wraps to the start
        {{{0, 3}, {16, 19}}, 19, MatchSpan{12, 15}},           // and skips the cursors it meets
        {{{0, 3}, {12, 15}, {16, 19}}, 19, std::nullopt},      // every one has a cursor
    };
    for (const Case& c : cases) {
        const auto got = find_next_occurrence(text, *m, c.ranges, c.from, CancelFlag{});
        EXPECT_EQ(got.has_value(), c.found.has_value()) << c.from;
        if (got && c.found) {
            EXPECT_EQ(got->start, c.found->start) << c.from;
            EXPECT_EQ(got->end, c.found->end) << c.from;
        }
    }
    // The same ranges and start gave 12 to 15 in the first case, so the empty result here comes
    // from the flag that was set before the call.
    CancelFlag stopped;
    stopped.set();
    EXPECT_FALSE(find_next_occurrence(text, *m, {{0, 3}}, 3, stopped));
}

TEST(FindNextOccurrence, TheWrappedSearchFindsAMatchAcrossTheStartingPoint) {
    App app{RepaintNotifier{}};
    // Cursors on "ab" at 0 and on "zzzzza" at 3: `from` is 9, inside the "ab" at 8, which only
    // the wrapped search reaching past `from` finds.
    const Document& doc = add_text_tab(app, "ab zzzzzab");
    // The match at 8 to 10 shares byte 8 with the cursor range 3 to 9 and is still returned: a
    // range counts as holding an occurrence when it covers that occurrence, not when it merely
    // overlaps it.
    const auto got = find_next_occurrence(doc.tree, *plain("ab"), {{0, 2}, {3, 9}}, 9, CancelFlag{});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->start, 8u);
    EXPECT_EQ(got->end, 10u);
}

class CaretTools : public ::testing::Test {
protected:
    CaretTools() : app(RepaintNotifier{}) {}
    // `nav_cancel` holds a value while a job is pending, so its reset marks the end. The condition
    // is also true when no job was started, so a test that must know whether one began checks
    // `nav_cancel` before draining.
    bool job_done(Document& doc) {
        return drain_until(app, [&] { return !doc.nav_cancel.has_value(); });
    }
    std::string status() const { return app.status.message ? app.status.message->text : std::string(); }
    App app;
};

TEST_F(CaretTools, NextOccurrenceSelectsTheWordThenAddsCursorsUntilEveryOneHasOne) {
    Document& doc = add_text_tab(app, "foo bar Foo foo\nfoo\n");
    doc.set_caret(1);
    start_next_occurrence(app);
    EXPECT_EQ(doc.selection_start(), 0u) << "the first press selects the word at the caret";
    EXPECT_EQ(doc.selection_end(), 3u);
    EXPECT_FALSE(doc.nav_cancel) << "and starts no search";

    // The third value marks the selection added last: the cursor at 12 has it after the first
    // search and gives it up to 16 after the second. "Foo" at 8 is passed over because of its
    // capital.
    const std::vector<SortedSelection> expected[] = {
        {{0, 3, false}, {12, 15, true}},
        {{0, 3, false}, {12, 15, false}, {16, 19, true}},
    };
    // The rows build on each other: each press continues from the selections the previous one
    // left, so their order matters.
    for (const auto& selections : expected) {
        start_next_occurrence(app);
        ASSERT_TRUE(job_done(doc));
        EXPECT_EQ(sorted_selections(doc), selections);
        EXPECT_TRUE(doc.center_caret);
    }
    start_next_occurrence(app);
    ASSERT_TRUE(job_done(doc));
    EXPECT_EQ(status(), "Every occurrence already has a cursor");
    EXPECT_EQ(sorted_selections(doc).size(), 3u);
}

TEST_F(CaretTools, NextOccurrenceWrapsFromTheLastOccurrence) {
    Document& doc = add_text_tab(app, "key one key two key");
    doc.select_range(16, 19);
    start_next_occurrence(app);
    ASSERT_TRUE(job_done(doc));
    const auto s = sorted_selections(doc);
    ASSERT_EQ(s.size(), 2u);
    // The occurrence at 8 is also free, but the search continues from the end of the last one at
    // 19 and wraps, so it meets 0 first. The list is sorted by position, which puts the newest
    // selection at the front.
    EXPECT_EQ(s[0], (SortedSelection{0, 3, true}));
}

TEST_F(CaretTools, NextOccurrenceIgnoresALongSelectionAndTheHexView) {
    Document& doc = add_text_tab(app, std::string(kOccurrenceTextLimit + 1, 'a') + " a");
    doc.select_range(0, kOccurrenceTextLimit + 1);
    start_next_occurrence(app);
    EXPECT_FALSE(doc.nav_cancel) << "4,097 bytes: nothing is searched";
    // One byte is well within the length limit, so the hex view alone can stop the next call. The
    // call after the view is switched off, with the selection unchanged, confirms that by starting
    // a job.
    doc.select_range(0, 1);
    doc.set_hex_view(true);
    start_next_occurrence(app);
    EXPECT_FALSE(doc.nav_cancel);
    doc.set_hex_view(false);
    start_next_occurrence(app);
    EXPECT_TRUE(doc.nav_cancel);
    ASSERT_TRUE(job_done(doc));
}

TEST_F(CaretTools, TheHighlightFindsThePairNearTheCaretOnlyAndIsCached) {
    Document& doc = add_text_tab(app, "f(a[1]) <b>x</b>");
    doc.set_caret(1);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(1, 6));
    ASSERT_TRUE(search_bar_state(app).bracket_cache);
    // A different answer in the cache shows whether it was searched again.
    const auto plant = [&] {
        // The text is 16 bytes long, so no search could return 100 and 200; seeing them means the
        // cache answered. Both fields are planted because the answer for the current caret and the
        // last bracket pair are kept apart.
        search_bar_state(app).bracket_cache->match = BracketMatch::brackets(100, 200);
        search_bar_state(app).bracket_cache->bracket_match = BracketMatch::brackets(100, 200);
    };
    plant();
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(100, 200)) << "same caret and version";
    // The character at 2 is "a", so the bracket just before the caret, at 1, is used. At 3 the
    // caret stands on "[", a different bracket, and a new search replaces the planted pair.
    doc.set_caret(2);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(100, 200)) << "the same bracket, before the caret";
    doc.set_caret(3);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(3, 5));
    doc.set_caret(10);
    EXPECT_EQ(matching_brackets_at_caret(app).kind, BracketMatch::Kind::Tags);

    // Off the last bracket (onto the tag) and back, as at the end of a long minified line.
    doc.set_caret(7);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(1, 6));
    plant();
    doc.set_caret(8);
    EXPECT_EQ(matching_brackets_at_caret(app).kind, BracketMatch::Kind::Tags);
    // The tag answer at 8 did not overwrite the remembered bracket pair, so returning to 7 needs
    // no second search.
    doc.set_caret(7);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(100, 200)) << "the bracket it stepped off";
    // The letter goes in behind the ")" at 6, so the true pair is still 1 and 6 and the planted
    // one would show if the cache outlived the edit.
    doc.insert_text("z");
    doc.set_caret(7);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::brackets(1, 6)) << "an edit forgets the pair";

    doc.select_range(1, 2);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::none()) << "no highlight while text is selected";
    doc.set_caret(1);
    doc.set_hex_view(true);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::none()) << "nor in the hex view";
}

TEST_F(CaretTools, MatchBracketHasNoLimitWhereTheHighlightHasOne) {
    // A pair 2 MiB long: beyond the highlight's reach, not beyond the jump's.
    const std::string text = "(" + std::string(2 * kBracketHighlightLimit, 'x') + ")";
    Document& doc = add_text_tab(app, text);
    doc.set_caret(0);
    EXPECT_EQ(matching_brackets_at_caret(app), BracketMatch::none());
    const std::uint64_t jumps = doc.jump_count;
    // The second argument chooses between moving the caret to the partner (false) and selecting
    // the whole pair (true). The jump leaves the caret in front of the closing bracket, at the
    // last byte of the text.
    start_match_bracket(app, false);
    ASSERT_TRUE(job_done(doc));
    EXPECT_EQ(doc.caret(), text.size() - 1);
    EXPECT_FALSE(doc.has_selection());
    EXPECT_TRUE(doc.scroll_to_caret);
    EXPECT_EQ(doc.jump_count, jumps) << "the history does not record the jump";
}

TEST_F(CaretTools, SelectMatchingBraceSelectsThePairFromEitherEnd) {
    Document& doc = add_text_tab(app, "x(abc)y");
    // The brackets stand at 1 and 5. The selection ends at 6, one past the closing bracket,
    // whichever end the caret started on.
    for (const std::uint64_t caret : {1u, 5u}) {
        doc.set_caret(caret);
        start_match_bracket(app, true);
        ASSERT_TRUE(job_done(doc));
        EXPECT_EQ(doc.selection_start(), 1u) << caret;
        EXPECT_EQ(doc.selection_end(), 6u) << caret << ": all five characters";
    }
    // Offset 0 has "x" after it and nothing before it, so there is no bracket to start from and
    // the job ends with a message.
    doc.set_caret(0);
    start_match_bracket(app, false);
    ASSERT_TRUE(job_done(doc));
    EXPECT_EQ(status(), "No matching bracket");
}

TEST_F(CaretTools, AResultForAnOlderVersionIsDropped) {
    Document& doc = add_text_tab(app, "(abc)");
    doc.set_caret(0);
    start_match_bracket(app, false);
    // Nothing is drained between the start and the edit, so the answer reaches the document after
    // its version has changed. Applied, it would put the caret on the ")" at 4; the caret has to
    // stay where typing left it, behind the "z". The job must still clear `nav_cancel` although
    // its result is dropped.
    doc.set_caret(5);
    doc.type_text("z");  // the job's answer is for the text before this edit
    const std::uint64_t caret = doc.caret();
    ASSERT_TRUE(job_done(doc));
    EXPECT_EQ(doc.caret(), caret);
}

}  // namespace
}  // namespace quorvel
