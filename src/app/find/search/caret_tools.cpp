/*
 * Looks up the next occurrence of the selection and the bracket that pairs with the one at the
 * caret. The starting functions check the document, gather what the job needs (a snapshot of the
 * text, the caret or the ranges, the id and the version) and hand it to a worker, which answers
 * with a message. Both jobs use the document's one navigation slot, so starting either stops the
 * other. The highlight drawn every frame stays out of that slot: it searches in place up to a
 * limit and keeps its answer in the search bar's cache.
 */
#include "app/find/search/caret_tools.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/find/search/search_panel.h"
#include "jobs/thread_names.h"
#include "search/document.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

// Stops the tab's running navigation job (find next, fold, next level, the other caret tool) and
// installs the flag of the new one.
CancelFlag new_navigation_job(Document& doc) {
    // The running job reads its own copy of the flag, so the old flag must be set before it is
    // replaced; afterwards nothing here could reach that job.
    if (doc.nav_cancel) doc.nav_cancel->set();
    doc.nav_cancel = CancelFlag{};
    return *doc.nav_cancel;
}

// Both ends must agree. With 10–13 in the list, a match 10–13 is skipped, while 10–14 still counts
// as new.
bool listed(const std::vector<SortedSelection>& ranges, std::uint64_t start, std::uint64_t end) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const SortedSelection& r) { return r.start == start && r.end == end; });
}

}  // namespace

std::optional<MatchSpan> find_next_occurrence(const PieceTree& text, const Matcher& matcher,
                                              const std::vector<SortedSelection>& ranges, std::uint64_t from,
                                              const CancelFlag& cancel) {
    const std::uint64_t len = text.len();
    // Takes the first acceptable match in [a, b). The callback answers true to go on searching and
    // false to stop at the hit.
    const auto first = [&](std::uint64_t a, std::uint64_t b) {
        std::optional<MatchSpan> hit;
        if (a >= b) return hit;
        (void)search_local(text, matcher, a, b, cancel, nullptr,
                           [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                               // An empty match, which a regular expression like "x*" can give,
                               // would select nothing, so it is passed over.
                               if (s == e || listed(ranges, s, e)) return true;
                               hit = MatchSpan{s, e};
                               return false;
                           });
        return hit;
    };
    from = std::min(from, len);
    std::optional<MatchSpan> found = first(from, len);
    if (!found && !cancel.is_set()) {
        // For a plain needle of length 3 and `from` 10 the overlap is 2, so [0, 12) is searched: a
        // match at 9–12 is seen whole, and one starting at 10 belonged to the first pass.
        const std::uint64_t overlap = matcher.is_literal() ? (matcher.needle_len() > 0 ? matcher.needle_len() - 1 : 0)
                                                           : kOccurrenceRegexOverlap;
        found = first(0, std::min(from + overlap, len));
    }
    // A set flag discards even a hit, since the caller has moved on to another job.
    if (cancel.is_set()) return std::nullopt;
    return found;
}

void start_next_occurrence(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready() || doc->hex_view() || doc->table_view) return;
    if (!doc->has_selection()) {
        // The first call only selects the word; a later call, now with a selection, starts the
        // search.
        select_word_at(*doc, doc->caret(), false, 0);
        return;
    }
    const std::uint64_t a = doc->selection_start(), b = doc->selection_end();
    if (b - a > kOccurrenceTextLimit) return;
    const Encoding& encoding = doc->tree.encoding();
    std::string text;
    {
        MaybeView view = doc->tree.read_range(a, b);
        if (!view) return;
        text = encoding.decode_to_string(view->as_chars());
    }
    // Exactly the selected text: a dot or a capital in it means itself.
    auto compiled = Matcher::compile(SearchQuery{std::move(text), false, true, false, false}, encoding);
    if (!compiled) return;
    // The search goes on behind the furthest selection, whichever was added last: 5–8 and 20–23
    // give `from` 23. Occurrences between them are reached by the wrapped pass.
    std::vector<SortedSelection> ranges = sorted_selections(*doc);
    std::uint64_t from = 0;
    for (const SortedSelection& r : ranges) from = std::max(from, r.end);
    // The slot is taken over only here, past every early return, so a selection that cannot be
    // searched leaves a running job alone.
    spawn_worker(thread_names::next_occurrence,
                 [snapshot = doc->tree.snapshot(), matcher = std::make_shared<const Matcher>(std::move(*compiled)), ranges = std::move(ranges), from,
                  cancel = new_navigation_job(*doc), id = doc->id(), version = doc->version(),
                  sender = app.message_sender, repaint = app.repaint] {
                     const std::optional<MatchSpan> found = find_next_occurrence(snapshot, *matcher, ranges, from, cancel);
                     if (cancel.is_set()) return;
                     msg::NextOccurrenceResult result;
                     result.found = found.has_value();
                     if (found) result.start = found->start, result.end = found->end;
                     // The text may be edited while the worker runs; the id and version tell the
                     // receiver which text the offsets belong to.
                     result.document_id = id;
                     result.version = version;
                     sender.send(std::move(result));
                     notify(repaint);
                 });
}

BracketMatch matching_brackets_at_caret(App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready() || doc->hex_view() || doc->has_selection()) return BracketMatch::none();
    std::optional<BracketCache>& cache = search_bar_state(app).bracket_cache;
    const std::uint64_t caret = doc->caret();
    const bool same_text = cache && cache->document_id == doc->id() && cache->version == doc->version();
    if (same_text && cache->caret == caret) return cache->match;
    // The pair is the bracket's, wherever the caret touches it: a caret stepping over the last
    // bracket of a long minified line does not search a megabyte back for its partner again.
    const std::optional<std::uint64_t> bracket = bracket_at_caret(doc->tree, caret);
    // Three cases: an unchanged caret has returned above, another caret at the same bracket reuses
    // that bracket's pair, and the rest search. Without a bracket at the caret the kept pair is
    // not used.
    const BracketMatch found = same_text && bracket && cache->bracket == bracket
                                   ? cache->bracket_match
                                   : find_bracket_pair(doc->tree, caret, kBracketHighlightLimit, CancelFlag{});
    // Another document or version drops the kept bracket pair too, as its offsets no longer hold.
    // This also creates the cache, so it has to come before the fields are written.
    if (!same_text) cache = BracketCache{doc->id(), doc->version()};
    cache->caret = caret;
    cache->match = found;
    // Away from a bracket the last bracket's pair stays, so a caret that returns to it in the same
    // text needs no new search.
    if (bracket) {
        cache->bracket = bracket;
        cache->bracket_match = found;
    }
    return found;
}

// Unlike the highlight, this also runs while there is a selection.
void start_match_bracket(App& app, bool select) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready() || doc->hex_view()) return;
    BracketJobContext job;
    job.text = doc->tree.snapshot();
    job.cancel = new_navigation_job(*doc);
    job.notifier = app.repaint;
    job.caret = doc->caret();
    job.document_id = doc->id();
    job.version = doc->version();
    job.select = select;
    spawn_match_bracket_job(std::move(job), [sender = app.message_sender](BracketJobResult r) {
        sender.send(msg::BracketMatch{r.found, r.target, r.select, r.caret, r.document_id, r.version});
    });
}

}  // namespace quorvel
