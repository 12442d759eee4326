/*
 * Turns a tab's filter into a record of queries and starts a filter from such a record. Compiled
 * matchers are not recorded, so a start compiles every condition again for the document's
 * encoding. Of the run's options only the invert flag is recorded; the context settings come from
 * the App at the start.
 */
#include "app/find/filter/filter_session.h"

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "log/levels.h"
#include "search/query.h"

namespace quorvel {

std::optional<SessionFilter> session_filter(const App& app, std::uint64_t document_id) {
    const std::shared_ptr<const FilterRun> run = filter_run(app, document_id);
    if (!run) return std::nullopt;
    const FilterRequest& r = run->request;
    SessionFilter f;
    f.first = FilterTerm{r.query, r.options.invert};
    for (const NarrowTerm& t : r.terms) f.terms.push_back(FilterTerm{t.query, t.without});
    if (r.level_filter) f.levels = r.levels.bits();
    return f;
}

void start_session_filter(App& app, Document& doc, const SessionFilter& saved) {
    FilterRequest request;
    request.query = saved.first.query;
    // A saved level set takes the place of the saved main condition: the pattern is built anew
    // from the levels, and neither the query nor the drop flag of saved.first is used.
    if (saved.levels) {
        const std::optional<std::string> pattern = level_regex(Levels::from_bits(*saved.levels));
        if (!pattern) return;
        request.query = SearchQuery{*pattern, true, true, false, false};
        request.level_filter = true;
        request.levels = Levels::from_bits(*saved.levels);
    } else {
        request.options.invert = saved.first.drop;
    }
    std::expected<Matcher, std::string> matcher = Matcher::compile(request.query, doc.tree.encoding());
    if (!matcher) return;
    request.matcher = std::make_shared<const Matcher>(std::move(*matcher));
    for (const FilterTerm& t : saved.terms) {
        NarrowTerm term;
        term.query = t.query;
        // Terms are tested against one line at a time, so multi-line is switched off whatever the
        // record says.
        term.query.multiline = false;
        std::expected<Matcher, std::string> compiled = Matcher::compile(term.query, doc.tree.encoding());
        if (!compiled) continue;
        term.matcher = std::make_shared<const Matcher>(std::move(*compiled));
        term.without = t.drop;
        request.terms.push_back(std::move(term));
    }
    request.options.before = request.options.after = context_lines_setting(app);
    request.options.whole_entries = app.settings.filter_whole_entries;
    spawn_filter_job(app, doc, std::move(request));
}

}  // namespace quorvel
