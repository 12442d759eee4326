/*
 * Turns a filter saved with the session into a fresh FilterRequest and hands it to
 * spawn_filter_job, which replaces the document's run. The caller brings the main matcher already
 * compiled, while the narrowing terms are compiled here for the document's encoding.
 */
#include "app/find/filter/filter_hooks.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"

namespace quorvel {

void start_restored_filter_job(App& app, Document& doc, const Matcher& matcher, const RestoredFilter& saved,
                               std::uint32_t context_lines, bool whole_entries) {
    FilterRequest request;
    request.query = saved.query;
    request.matcher = std::make_shared<const Matcher>(matcher);
    request.options.before = request.options.after = context_lines;
    request.options.whole_entries = whole_entries;
    // The saved form records what is kept, the request what is turned round: keep_matching false
    // becomes invert true.
    request.options.invert = !saved.keep_matching;
    request.level_filter = saved.by_levels;
    request.levels = saved.levels;
    // A level filter takes its query from the matcher instead of the saved one, so the request's
    // text and its matcher agree.
    if (saved.by_levels) request.query = matcher.query();
    // The saved terms after the first (the query itself) narrow the filter again, with the
    // query's flags; one that no longer compiles is dropped.
    for (std::size_t i = 1; i < saved.terms.size(); ++i) {
        NarrowTerm term;
        term.query = SearchQuery{saved.terms[i], saved.query.regex, saved.query.case_sensitive,
                                 saved.query.whole_word, false};
        auto compiled = Matcher::compile(term.query, doc.tree.encoding());
        if (!compiled) continue;
        term.matcher = std::make_shared<const Matcher>(std::move(*compiled));
        request.terms.push_back(std::move(term));
    }
    spawn_filter_job(app, doc, std::move(request));
}

}  // namespace quorvel
