// The search bar's rules on their own (history, error text, wrap rules, result rows, highlight
// colours, header texts) and its operations on real tabs of an App: Find All with its cap and
// staleness, find next over the list and by its worker, the compiled-query cache, replacing.
#include "app/find/search/search_ops.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/search/find_all_run.h"
#include "app/ui/confirm.h"
#include "app/find/search/search_panel.h"
#include "app/ui/error.h"
#include "support/app_drain.h"
#include "app/frame/frame_test_documents.h"
#include "support/typed_text.h"
#include "app/find/search/results_panel.h"

namespace quorvel {
namespace {

// ---- History -----------------------------------------------------------------------------------

TEST(SearchHistory, PushKeepsOneEntryAtTheFrontAndAtMostThirty) {
    std::vector<SearchQuery> h;
    // A position left over from browsing, here even past the end of the empty list, has to be
    // cleared by a push.
    std::optional<std::size_t> pos = 3;
    push_search_history(h, pos, SearchQuery{"a"});
    // The flags after the pattern begin with regex and case sensitivity, and the last one is
    // multiline.
    push_search_history(h, pos, SearchQuery{"b", true, false, false, false});
    // The same pattern again takes its place with the flags it has now; multiline is not kept.
    push_search_history(h, pos, SearchQuery{"a", false, true, true, true});
    // "a" was pushed last and so moves ahead of "b" instead of appearing twice; its multiline flag
    // went in as true and is stored as false.
    EXPECT_EQ(h, (std::vector<SearchQuery>{{"a", false, true, true, false}, {"b", true, false, false, false}}));
    EXPECT_FALSE(pos);
    push_search_history(h, pos, SearchQuery{});
    EXPECT_EQ(h.size(), 2u) << "an empty pattern is not recorded";
    // The 31 new entries on top of "a" and "b" make 33, so the three oldest, "b", "a" and "p0",
    // fall off the end and "p1" becomes the last.
    for (int i = 0; i < 31; ++i) push_search_history(h, pos, SearchQuery{"p" + std::to_string(i)});
    ASSERT_EQ(h.size(), 30u);
    EXPECT_EQ(h.front().pattern, "p30");
    EXPECT_EQ(h.back().pattern, "p1");
}

TEST(SearchHistory, UpAndDownBrowse) {
    const std::vector<SearchQuery> h{{"new", true, false, false, false}, {"mid", false, true, false, false},
                                     {"old", false, false, true, false}};
    struct Case {
        // No position means that the history is not being browsed; 0 is the newest entry and
        // larger numbers are older.
        std::optional<std::size_t> pos;
        bool up, down;
        std::optional<std::size_t> pos_after;
        SearchQuery after;  // the typed query is a plain "typed" with multiline on
    };
    // Multiline stays on in every expected query although the entries have it off: browsing takes
    // the pattern and the other flags from the entry but leaves multiline as the user set it.
    const Case cases[] = {
        {std::nullopt, true, false, 0, {"new", true, false, false, true}},  // Up starts at the newest
        {0, true, false, 1, {"mid", false, true, false, true}},
        {2, true, false, 2, {"old", false, false, true, true}},             // stops at the oldest
        {1, false, true, 0, {"new", true, false, false, true}},
        {0, false, true, std::nullopt, {"", false, false, false, true}},    // Down from the newest ends browsing
        {std::nullopt, false, true, std::nullopt, {"", false, false, false, true}},  // Down outside browsing empties
        {std::nullopt, false, false, std::nullopt, {"typed", false, false, false, true}},  // no key: no change
    };
    for (const Case& c : cases) {
        std::optional<std::size_t> pos = c.pos;
        SearchQuery query{"typed", false, false, false, true};
        browse_search_history(h, pos, c.up, c.down, query);
        EXPECT_EQ(pos, c.pos_after) << c.up << c.down;
        EXPECT_EQ(query, c.after) << c.up << c.down;
    }
    std::optional<std::size_t> pos;
    SearchQuery query{"typed"};
    // Both keys at once on an empty list must not index into it.
    browse_search_history({}, pos, true, true, query);
    EXPECT_EQ(query.pattern, "typed") << "an empty history changes nothing";
}

// ---- Error text ------------------------------------------------------------------------------

TEST(SearchErrorText, DropsBlankAndBoilerplateLinesAndTheCommonIndent) {
    struct Case {
        std::string message, shown;
    };
    // The indent removed is the smallest of the remaining lines: with 4 and 2 blanks, 2 go from
    // each and "  four" keeps two. A line at column 0 makes the common indent zero, so the caret
    // under a bad pattern stays aligned.
    const Case cases[] = {
        {"regex parse error:\n    be(ta\n      ^\nerror: unclosed group", "regex parse error:\n    be(ta\n      ^\nerror: unclosed group"},
        {"    four\r\n  two\n\n", "  four\ntwo"},
        {"  error parsing regex  \n   \n", ""},
        {"none\n    deeper", "none\n    deeper"},
    };
    for (const Case& c : cases) EXPECT_EQ(search_error_text(c.message), c.shown) << c.message;
}

// ---- Wrap rules over a finished list ----------------------------------------------------------

TEST(StepInMatches, ForwardAndBackwardWrap) {
    const std::vector<MatchSpan> m{{5, 8}, {10, 13}, {20, 23}};
    struct Case {
        std::uint64_t anchor, caret;
        bool forward;
        std::size_t index;
    };
    // Forward takes the first match starting at or after the caret, so a selected [5, 8) leads to
    // 10. Backward takes the last one starting before the selection, so a selected [10, 13) leads
    // to 5, while a bare caret at 12 leads to 10.
    const Case cases[] = {
        {0, 0, true, 0},    {5, 8, true, 1},    {10, 13, true, 2}, {20, 23, true, 0},  // 1, 2, 3, 1 again
        {30, 30, true, 0},  // caret at the end wraps to the first
        {9, 9, true, 1},
        {0, 0, false, 2},   // before the first: the last
        {10, 13, false, 0}, {12, 12, false, 1},
    };
    for (const Case& c : cases) {
        // The caret is passed before the anchor, the reverse of the order in the table.
        const auto i = step_in_matches(m, c.caret, c.anchor, c.forward);
        ASSERT_TRUE(i);
        EXPECT_EQ(*i, c.index) << c.anchor << "-" << c.caret << (c.forward ? " forward" : " backward");
    }
    EXPECT_FALSE(step_in_matches({}, 0, 0, true));
    // An empty match right at a caret without a selection is passed over.
    const std::vector<MatchSpan> empties{{0, 0}, {4, 4}, {8, 8}};
    // Returning the match at 4 would leave the caret where it is, and every further step would
    // find the same match again.
    EXPECT_EQ(step_in_matches(empties, 4, 4, true), 2u);
    EXPECT_EQ(step_in_matches(empties, 0, 0, true), 1u);
}

// ---- Result rows -----------------------------------------------------------------------------

TEST(ResultRowText, ShowsTheLineAroundTheMatch) {
    {
        const PieceTree t = test::typed("0123456789needle and the rest\nnext line\n");
        const ResultRowText r = result_row_text(t, {10, 16});
        EXPECT_EQ(r.number, "        1  ");
        EXPECT_EQ(r.before, "0123456789");
        EXPECT_EQ(r.match, "needle");
        EXPECT_EQ(r.after, " and the rest");
        EXPECT_FALSE(r.cut);
    }
    {
        // A break 20 bytes before the match: only those 20 bytes; a match at a line start: none.
        const std::string text = std::string(50, 'x') + "\n" + std::string(20, 'y') + "hit\nhit\r\nz";
        const PieceTree t = test::typed(text);
        const ResultRowText r = result_row_text(t, {71, 74});
        EXPECT_EQ(r.before, std::string(20, 'y'));
        EXPECT_EQ(r.number, "        2  ");
        const ResultRowText s = result_row_text(t, {75, 78});
        EXPECT_EQ(s.before, "");
        EXPECT_EQ(s.after, "") << "the CR of a CR LF break is not shown";
    }
    {
        const std::string text = std::string(5000, 'm') + std::string(200, 'a') + "\n";
        const ResultRowText r = result_row_text(test::typed(text), {0, 5000});
        EXPECT_EQ(r.match, std::string(200, 'm'));
        EXPECT_TRUE(r.cut);
        // The text after a cut match goes on from where the shown 200 bytes end, not from the end
        // of the match: these are bytes 200 to 320, still "m". The "a" run begins only at 5000.
        EXPECT_EQ(r.after, std::string(120, 'm'));
    }
    {
        // The 60-byte window starts inside "é" (C3 A9): the lone continuation byte is dropped.
        const std::string text = "\xC3\xA9" + std::string(59, 'b') + "hit";
        // The match starts at 2 + 59 = 61, and 60 bytes before that is byte 1, the A9.
        const ResultRowText r = result_row_text(test::typed(text), {61, 64});
        EXPECT_EQ(r.before, std::string(59, 'b'));
    }
    {
        // The NUL is appended as a character because inside the literal it would end the string
        // there.
        const std::string text = std::string("a\tb") + '\0' + "c hit";
        const ResultRowText r = result_row_text(test::typed(text), {6, 9});
        // The literal is split because "c" is a hex digit and would otherwise be read as part of
        // the escape before it.
        EXPECT_EQ(r.before, "a b\xC2\xB7" "c ");
    }
}

TEST(PrintableRowText, ControlCharactersBecomeDots) {
    EXPECT_EQ(printable_row_text("a\tb"), "a b");
    EXPECT_EQ(printable_row_text(std::string("\x01\x7F", 2)), "\xC2\xB7\xC2\xB7");
    // C2 85 is one character, U+0085, and becomes one dot, while C3 A9 also has a byte above 7F
    // and stays. The test is thus on decoded characters, not on single bytes.
    EXPECT_EQ(printable_row_text("\xC2\x85x\xC3\xA9"), "\xC2\xB7x\xC3\xA9") << "C1 controls too, letters stay";
}

// ---- Highlights and header texts -----------------------------------------------------------

TEST(AddHighlight, TakesTheLowestFreeColourAndReEnables) {
    std::vector<Highlight> h;
    add_highlight(h, {"A"});
    add_highlight(h, {"B"});
    // Adding a pattern that is in the list but switched off turns it on again in its place, with
    // no second entry.
    h[0].enabled = false;
    add_highlight(h, {"A"});
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(h[0].enabled);
    EXPECT_EQ(h[1].colour, 1u);
    add_highlight(h, SearchQuery{"A", false, true});
    EXPECT_EQ(h.size(), 3u) << "case-sensitive A is another entry";
    std::vector<Highlight> full;
    for (int i = 0; i < 8; ++i) add_highlight(full, {std::to_string(i)});
    // Eight entries hold colours 0 to 7; removing the fourth frees colour 3, which the next one
    // takes although it is appended at the end.
    full.erase(full.begin() + 3);
    add_highlight(full, {"freed"});
    EXPECT_EQ(full.back().colour, 3u);
    add_highlight(full, {"ninth"});
    EXPECT_EQ(full.back().colour, 0u) << "all eight in use, 8 entries: 8 mod 8";
    add_highlight(full, {"tenth"});
    // Nine entries are in the list by now, and 9 mod 8 is 1.
    EXPECT_EQ(full.back().colour, 1u);
}

TEST(FindAllTexts, CountCapAndSpeed) {
    EXPECT_EQ(find_all_count_text(1234, false), "1,234 matches");
    EXPECT_EQ(find_all_count_text(1'000'000, true), "1,000,000 matches (capped at 1,000,000 — more exist)");
    // A megabyte is 1,048,576 bytes here: four of them in two seconds are 2 MB/s.
    EXPECT_EQ(find_all_time_text(2.0, 4 * 1'048'576, false), "in 2.00s (2 MB/s)");
    // A time of zero counts as one microsecond, which avoids a division by zero: 1 MB in a
    // millionth of a second is 1000000 MB/s.
    EXPECT_EQ(find_all_time_text(0.0, 1'048'576, true), "in 0.00s (1000000 MB/s) (cancelled)");
}

// ---- Operations on an App ----------------------------------------------------------------------

class SearchOps : public ::testing::Test {
protected:
    SearchOps() : app(RepaintNotifier{}) {}
    Document& tab(const std::string& text) { return add_text_tab(app, text); }
    // Runs are looked up by document id, and the result is null for a document without one.
    std::shared_ptr<FindAllJob> run_of(const Document& doc) const { return find_all_run(app, doc.id()); }
    // Needs a run that find_all has already stored, since the pointer is used unchecked. The lock
    // is taken anew at each poll and released in between, so that the job can write its state.
    bool run_done(Document& doc) {
        return drain_until(app, [&] {
            std::lock_guard lock(run_of(doc)->mutex);
            return run_of(doc)->state.done;
        });
    }
    App app;
};

// The other occurrences of the selected text, as the view paints them over the whole text.
TEST_F(SearchOps, OccurrencesOfTheSelectedText) {
    // The offsets used below: "alpha" at 0 and 26, "alphabet" at 11, "Alpha" at 20, the first
    // break at 31, "a.b" at 32, 37 and 42, three blanks at 46, and the "y" run from 51 to 251.
    const std::string text = "alpha beta alphabet Alpha alpha\na.b xa.bx a.b\n   x\n" + std::string(200, 'y') + ".\n";
    Document& doc = tab(text);
    using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const auto painted = [&](std::uint64_t a, std::uint64_t b) {
        doc.set_selection(a, b);
        refresh_search_overlay(app);
        // A fresh overlay with just the occurrences in it keeps spans of the search pattern or of
        // highlights out of the result.
        MatchOverlay only;
        only.occurrences = search_bar_state(app).overlay.occurrences;
        only.occurrence_colour = 7;
        Spans at;
        for (const OverlaySpan& s : overlay_spans(only, doc.tree, 0, doc.text_length())) at.emplace_back(s.start, s.end);
        return at;
    };
    struct Case {
        const char* what;
        std::uint64_t a, b;
        Spans spans;
    };
    // A selected word skips "alphabet" and "Alpha", whereas "a.b" is also found inside "xa.bx".
    // The longest text accepted is 200 bytes; one more, the "." at 251, and nothing is painted.
    const Case cases[] = {
        {"a word: whole words, case-sensitive", 0, 5, {{0, 5}, {26, 31}}},
        {"selected backwards", 5, 0, {{0, 5}, {26, 31}}},
        {"a text with a non-word character: everywhere, literally", 32, 35, {{32, 35}, {37, 40}, {42, 45}}},
        {"blanks only", 46, 49, {}},
        {"over a line break", 30, 33, {}},
        {"200 bytes", 51, 251, {{51, 251}}},
        {"201 bytes", 51, 252, {}},
        {"nothing selected", 3, 3, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(painted(c.a, c.b), c.spans) << c.what;

    // The find bar's own pattern is marked by the search overlay only, while the bar is shown.
    search_bar_state(app).query.pattern = "alpha";
    app.windows.find<SearchPanel>().set_switched_on(true);
    EXPECT_EQ(painted(0, 5), Spans{});
    EXPECT_NE(search_bar_state(app).overlay.search, nullptr);
    app.windows.find<SearchPanel>().set_switched_on(false);
    EXPECT_EQ(painted(0, 5), (Spans{{0, 5}, {26, 31}}));

    // One compile per selected text.
    const std::shared_ptr<const Matcher> first = search_bar_state(app).overlay.occurrences;
    // The other "alpha" is selected, so the text is equal but the place is not; the same pointer
    // afterwards shows that the cache goes by the text.
    painted(26, 31);
    EXPECT_EQ(search_bar_state(app).overlay.occurrences, first) << "the same text again";
    painted(6, 10);
    EXPECT_NE(search_bar_state(app).overlay.occurrences, first);

    doc.set_hex_view(true);
    EXPECT_EQ(painted(0, 5), Spans{}) << "none in the hex view";
}

TEST_F(SearchOps, CompiledQueryIsCachedWithItsError) {
    search_bar_state(app).query = SearchQuery{"be(ta", true};
    // A failed compile is cached too, so a bad pattern is not compiled again at each call.
    const auto first = search_matcher(app, Encoding{});
    ASSERT_FALSE(first);
    const CompiledSearch* entry = &*search_bar_state(app).compiled;
    EXPECT_EQ(search_matcher(app, Encoding{}).error(), first.error());
    EXPECT_EQ(&*search_bar_state(app).compiled, entry);
    // The flags belong to the cached query: with regex off the same characters are a literal text
    // and compile.
    search_bar_state(app).query.regex = false;
    const auto plain = search_matcher(app, Encoding{});
    ASSERT_TRUE(plain);
    EXPECT_EQ(search_matcher(app, Encoding{}).value(), *plain) << "the same matcher is shared";
    Encoding crlf_only;
    crlf_only.cr_only = true;
    // The encoding is part of the key as well. The matcher in plain is still held, so a different
    // pointer really means a different matcher.
    EXPECT_NE(search_matcher(app, crlf_only).value(), *plain);
}

TEST_F(SearchOps, FindAllThenFindNextStepsThroughTheList) {
    Document& doc = tab("one two one\ntwo one\n");
    search_bar_state(app).query.pattern = "one";
    find_all(app);
    ASSERT_TRUE(run_of(doc));
    EXPECT_TRUE(app.windows.find<ResultsPanel>().switched_on());
    ASSERT_TRUE(run_done(doc));
    EXPECT_EQ(run_of(doc)->state.matches, (std::vector<MatchSpan>{{0, 3}, {8, 11}, {16, 19}}));
    EXPECT_EQ(search_bar_state(app).history.front().pattern, "one");
    // The caret starts at 0, where the first match begins, and find_next counts that match, unlike
    // step_result_list, which would go on to the second. The fourth press wraps.
    const std::string expected[] = {"Match 1 of 3", "Match 2 of 3", "Match 3 of 3", "Match 1 of 3"};
    for (const std::string& text : expected) {
        find_next(app, true);
        EXPECT_EQ(search_bar_state(app).message, text);
        EXPECT_FALSE(doc.nav_cancel) << "the list path starts no worker";
    }
    EXPECT_EQ(doc.selection_start(), 0u);
    find_next(app, false);
    EXPECT_EQ(search_bar_state(app).message, "Match 3 of 3");

    // An edit makes the list stale: find next goes to its worker, which wraps.
    doc.set_caret(doc.text_length());
    // The insertion changes the document's version, which the list no longer fits, and leaves the
    // caret at the very end, so the worker finds nothing ahead and has to wrap to the match at 0.
    doc.insert_text("x");
    find_next(app, true);
    // This message is set before find_next returns; the result arrives only while the app is
    // drained.
    EXPECT_EQ(search_bar_state(app).message, "Searching…");
    ASSERT_TRUE(drain_until(app, [&] { return search_bar_state(app).message != "Searching…"; }));
    EXPECT_EQ(search_bar_state(app).message, "Wrapped around");
    EXPECT_EQ(doc.selection_start(), 0u);
    EXPECT_EQ(doc.selection_end(), 3u);
}

TEST_F(SearchOps, FindAllOfPatternsThatMatchTheEmptyString) {
    struct Case {
        const char* text;
        const char* pattern;
        std::vector<MatchSpan> matches;
    };
    // An empty text gives no match even for patterns that match the empty string. In "ab" the end
    // of the text counts as a place too, hence the match at 2; "^" matches at 0 and again after
    // the break, at 2.
    const Case cases[] = {
        {"", "^", {}},
        {"", "x*", {}},
        {"ab", "x*", {{0, 0}, {1, 1}, {2, 2}}},
        {"a\nab", "^", {{0, 0}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + ::testing::PrintToString(c.text));
        Document& doc = tab(c.text);
        search_bar_state(app).query = SearchQuery{c.pattern, true};
        find_all(app);
        ASSERT_TRUE(run_done(doc));
        std::lock_guard lock(run_of(doc)->mutex);
        EXPECT_EQ(run_of(doc)->state.matches, c.matches);
        EXPECT_EQ(run_of(doc)->state.outcome, FindAllOutcome::Finished);
    }
}

TEST_F(SearchOps, FindAllInSelectionSearchesTheSelectionOrEverythingWithoutOne) {
    struct Case {
        const char* name;
        bool in_selection;
        std::uint64_t anchor, caret;
        std::uint64_t range_end;
        std::vector<MatchSpan> matches;
    };
    // "ab ab ab ab": the selection [7, 3) holds the second match only.
    const Case cases[] = {
        {"selection, backwards", true, 7, 3, 7, {{3, 5}}},
        {"empty selection: the whole text", true, 4, 4, 11, {{0, 2}, {3, 5}, {6, 8}, {9, 11}}},
        {"option off: the whole text", false, 7, 3, 11, {{0, 2}, {3, 5}, {6, 8}, {9, 11}}},
    };
    // The selected range is 3 to 7 whichever end the caret is at. The match [6, 8) begins inside
    // it but runs past 7, so it is left out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document& doc = tab("ab ab ab ab");
        doc.set_selection(c.anchor, c.caret);
        search_bar_state(app).query = SearchQuery{"ab"};
        search_bar_state(app).in_selection = c.in_selection;
        find_all(app);
        ASSERT_TRUE(run_done(doc));
        // An end of 11 is the whole text, which starts at 0; the one case with a real selection
        // starts at 3.
        EXPECT_EQ(run_of(doc)->range_start, c.range_end == 11 ? 0u : 3u);
        EXPECT_EQ(run_of(doc)->range_end, c.range_end);
        std::lock_guard lock(run_of(doc)->mutex);
        EXPECT_EQ(run_of(doc)->state.matches, c.matches);
    }
}

TEST_F(SearchOps, FindAllStopsAtTheCap) {
    // 1,000,001 matches: the list keeps a million and says it was capped.
    Document& doc = tab(std::string(kFindAllCap + 1, 'a'));
    // With a single letter as the pattern each byte is one match, so the text holds exactly one
    // more than the cap.
    search_bar_state(app).query = SearchQuery{"a", false, true};
    find_all(app);
    ASSERT_TRUE(run_done(doc));
    std::lock_guard lock(run_of(doc)->mutex);
    EXPECT_EQ(run_of(doc)->state.matches.size(), kFindAllCap);
    EXPECT_TRUE(run_of(doc)->state.capped);
    EXPECT_EQ(run_of(doc)->state.outcome, FindAllOutcome::Capped);
}

TEST_F(SearchOps, AnotherFindAllCancelsTheFirstAndABadPatternKeepsTheList) {
    Document& doc = tab("abc abc\n");
    search_bar_state(app).query.pattern = "abc";
    find_all(app);
    // Holding the first job here keeps it readable after the second run has taken its place in the
    // store.
    const std::shared_ptr<FindAllJob> first = run_of(doc);
    find_all(app);
    EXPECT_TRUE(first->cancel.is_set());
    EXPECT_NE(run_of(doc), first);
    ASSERT_TRUE(run_done(doc));
    const std::shared_ptr<FindAllJob> second = run_of(doc);
    // The unclosed group does not compile, and that has to be noticed before the stored run is
    // replaced; the user gets a message and keeps the old results.
    search_bar_state(app).query = SearchQuery{"(", true};
    find_all(app);
    EXPECT_EQ(run_of(doc), second);
    EXPECT_FALSE(search_bar_state(app).message.empty());
}

TEST_F(SearchOps, ClosingATabStopsItsFindAllAndForgetsIt) {
    Document& kept = tab("abc\n");
    search_bar_state(app).query.pattern = "abc";
    find_all(app);
    // The new tab becomes the active one, so the second find_all runs on it and the first tab's
    // run is left alone.
    Document& closed = tab("abc abc\n");
    find_all(app);
    const std::shared_ptr<FindAllJob> run = run_of(closed);
    ASSERT_TRUE(run);
    // The id is copied first because the document must not be used once its tab is closed.
    const std::uint64_t id = closed.id();
    app.close_tab(id, true);
    EXPECT_TRUE(run->cancel.is_set());
    EXPECT_EQ(find_all_run(app, id), nullptr);
    ASSERT_TRUE(run_of(kept)) << "the other tab keeps its run";
    EXPECT_FALSE(run_of(kept)->cancel.is_set());
}

TEST_F(SearchOps, FindNextWithAnEmptyPatternOpensTheBar) {
    tab("text\n");
    find_next(app, true);
    EXPECT_TRUE(app.windows.find<SearchPanel>().switched_on());
    EXPECT_TRUE(search_bar_state(app).focus_field);
    EXPECT_FALSE(search_bar_state(app).replace_row_shown);
}

// Opening the bar puts a short one-line selection into the query, as a literal text.
TEST_F(SearchOps, OpeningTheBarTakesAShortOneLineSelectionLiterally) {
    // The first line takes bytes 0 to 7 with its break, and the "y" run goes from 8 to 308. The
    // 257-byte selection therefore stays on one line and is refused for its length alone, while 4
    // to 12 crosses the break at 7.
    const std::string text = "a.b axb\n" + std::string(300, 'y') + "\nend\n";
    Document& doc = tab(text);
    struct Case {
        const char* what;
        std::uint64_t a, b;
        bool regex;
        std::string pattern;  // the query after opening the bar; it starts as "old"
    };
    const Case cases[] = {
        {"plain text as it is", 0, 3, false, "a.b"},
        {"escaped with regular expressions on", 0, 3, true, "a\\.b"},
        {"exactly 256 bytes", 8, 8 + 256, false, std::string(256, 'y')},
        {"257 bytes leave the query", 8, 8 + 257, false, "old"},
        {"a line feed leaves the query", 4, 12, false, "old"},
        {"no selection leaves the query", 2, 2, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The query is reset for each case, so "old" afterwards means that the selection was not
        // taken.
        search_bar_state(app).query = SearchQuery{"old", c.regex, false, false, false};
        doc.set_selection(c.a, c.b);
        open_find_bar(app, false);
        EXPECT_EQ(search_bar_state(app).query.pattern, c.pattern);
    }
    // The escaped pattern finds the selected text only.
    search_bar_state(app).query = SearchQuery{"old", true, true, false, false};
    doc.set_selection(0, 3);
    open_find_bar(app, false);
    const auto matcher = Matcher::compile(search_bar_state(app).query, doc.tree.encoding());
    ASSERT_TRUE(matcher) << matcher.error();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    LastMatch last;
    const std::string_view hay = "a.b axb";
    // Returning true from the callback asks for further matches, so "axb" at 4 would be collected
    // as well if the dot had not been escaped.
    matcher->for_each_match(hay, 0, 0, hay.size(), hay.size(), last, [&](std::uint64_t start, std::uint64_t end) {
        found.emplace_back(start, end);
        return true;
    });
    EXPECT_EQ(found, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}}));
}

TEST_F(SearchOps, ReplaceTakesOnlyAnExactMatchAndExpandsGroups) {
    Document& doc = tab("key=1 key=22\n");
    search_bar_state(app).query = SearchQuery{"key=(\\d+)", true};
    // The field holds a dollar sign, 1, a backslash and a t; the replacement turns these into the
    // first group and a tab.
    search_bar_state(app).replace_text = "$1\\t";
    // Nothing selected: the first press selects the first match.
    replace_selected_match(app);
    ASSERT_TRUE(drain_until(app, [&] { return doc.has_selection(); }));
    EXPECT_EQ(doc.selection_start(), 0u);
    EXPECT_EQ(doc.selection_end(), 5u);
    replace_selected_match(app);
    EXPECT_EQ(text_of(doc), "1\t key=22\n");
    // After replacing, the next match is selected by itself: "key=1" has shrunk to two characters,
    // so "key=22" now starts at 3.
    ASSERT_TRUE(drain_until(app, [&] { return doc.selection_start() == 3; }));
    // A selection holding a match and one more character is not replaced.
    doc.select_range(3, 10);
    replace_selected_match(app);
    EXPECT_EQ(text_of(doc), "1\t key=22\n");
}

TEST_F(SearchOps, ReplaceAllIsOneUndoStep) {
    Document& doc = tab("a1 a2 a3\n");
    search_bar_state(app).query.pattern = "a";
    search_bar_state(app).replace_text = "bb";
    start_replace_all(app);
    // The replacement holds the document's disk operation slot while it runs, so the slot becoming
    // free marks its end.
    EXPECT_TRUE(doc.disk_op_running());
    ASSERT_TRUE(drain_until(app, [&] { return !doc.disk_op_running(); }));
    EXPECT_EQ(text_of(doc), "bb1 bb2 bb3\n");
    EXPECT_EQ(search_bar_state(app).message, "Replaced 3 matches (undo with Ctrl+Z)");
    // A single undo has to bring back all three matches at once.
    doc.undo();
    EXPECT_EQ(text_of(doc), "a1 a2 a3\n");
    doc.set_read_only(true);
    // The read-only check comes before the slot is taken, so there is nothing to wait for here.
    start_replace_all(app);
    EXPECT_EQ(search_bar_state(app).message, "Document is read-only");
    EXPECT_FALSE(doc.disk_op_running());
}

TEST_F(SearchOps, TooManyMatchesInADocumentWithoutAFileAskForASaveFirst) {
    // One match over the limit is the smallest text that takes this path.
    Document& doc = tab(std::string(kReplaceAllLimit + 1, 'a'));
    search_bar_state(app).query = SearchQuery{"a", false, true};
    search_bar_state(app).replace_text = "b";
    start_replace_all(app);
    ASSERT_TRUE(drain_until(app, [&] { return !doc.disk_op_running(); })) << "the count's slot is freed";
    EXPECT_EQ(error_text(app), "More than 50000 matches. Save the document to a file first; large replacements are streamed to disk.");
    // Without a file there is nothing to stream to, so the user gets the error and no question to
    // confirm, and the text stays as it was.
    EXPECT_FALSE(pending_confirm(app));
    EXPECT_EQ(text_of(doc), std::string(kReplaceAllLimit + 1, 'a'));
}

TEST_F(SearchOps, MarkNeedsAPatternThatCompiles) {
    // The query is still empty here, which has a message of its own, apart from the compile error
    // checked next.
    mark_pattern(app);
    EXPECT_EQ(search_bar_state(app).message, "Type a pattern first");
    EXPECT_TRUE(app.memory.highlights.empty());
    search_bar_state(app).query = SearchQuery{"(", true};
    mark_pattern(app);
    EXPECT_TRUE(app.memory.highlights.empty());
    EXPECT_FALSE(search_bar_state(app).message.empty());
    // The two refused attempts left no entry behind, so this first highlight gets colour 0.
    search_bar_state(app).query = SearchQuery{"ERROR"};
    mark_pattern(app);
    ASSERT_EQ(app.memory.highlights.size(), 1u);
    EXPECT_EQ(app.memory.highlights[0].colour, 0u);
}

}  // namespace
}  // namespace quorvel
