/*
 * Builds filter requests from the search bar, the chosen levels or the current run, and scans for
 * them on a worker over a snapshot of the text. Each start ends in spawn_filter_job, which drops
 * the document's old run and stores the new one before the worker begins. Until that call the old
 * filter stays in place, so a main pattern that does not compile or a time range still pending
 * leaves it untouched. A pending time range makes the operation return early and run again through
 * its follow-up.
 */
#include "app/find/filter/filter_ops.h"

#include <algorithm>

#include "app/app.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/tab_filter.h"
#include "app/document/document.h"
#include "app/logs/values/time_range.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "jsonq/query.h"
#include "log/fields.h"
#include "log/formats.h"

namespace quorvel {

namespace {

// The time range in force for the active document: none, its bytes, or pending (false): the
// operation runs again once the range is known.
bool time_range_for(App& app, TimeRangeFollowUp follow_up, std::optional<FilterRange>& range, Levels levels = {}) {
    const ResolvedTimeRange resolved = resolve_time_range(app, follow_up, levels);
    if (resolved.kind == ResolvedTimeRange::Kind::Pending) return false;
    // Any kind other than Pending and Range means no limit: the caller gets true with an empty
    // range.
    range.reset();
    if (resolved.kind == ResolvedTimeRange::Kind::Range) range = resolved.range;
    return true;
}

// The matcher is shared and const because requests are copied, into the run and into the worker's
// closure: the copies then use one compiled matcher instead of each holding their own.
std::expected<std::shared_ptr<const Matcher>, std::string> compile_for(const SearchQuery& query,
                                                                      const Document& doc) {
    std::expected<Matcher, std::string> m = Matcher::compile(query, doc.tree.encoding());
    if (!m) return std::unexpected(m.error());
    return std::make_shared<const Matcher>(std::move(*m));
}

// The document the operations act on: active and fully loaded.
Document* loaded_active(App& app) {
    Document* doc = app.active_document();
    return doc && doc->ready() ? doc : nullptr;
}

// Whether the first byte of the text that is not a space, tab, LF, FF or CR is "{": the document
// is read as JSON, whatever log format its later lines might fit.
bool begins_with_brace(const PieceTree& text) {
    // Reads at most the first 4,096 bytes, so a text that opens with more white space than that
    // counts as not beginning with a brace. An empty text and a failed read give false as well.
    const MaybeView head = text.read_range(0, std::min<std::uint64_t>(text.len(), 4'096));
    if (!head) return false;
    for (const char c : head->as_chars()) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
        return c == '{';
    }
    return false;
}


}  // namespace

// Picks one way to read the lines. A text that begins with "{" gets neither columns nor the logfmt
// hint; otherwise a detected log format supplies columns, and only when none is found is the
// logfmt hint set. So a file that starts with "level=info" and fits no log format ends with null
// columns and logfmt_hint true.
std::expected<FieldQuery, std::string> document_field_query(const Document& doc, std::string_view text) {
    auto parsed = parse_field_query(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (doc.tree.encoding().utf16()) return std::unexpected(std::string(translate("Field queries need a UTF-8 file")));
    const bool brace = begins_with_brace(doc.tree);
    std::shared_ptr<const LogColumns> columns;
    if (!brace) {
        // Two checks: the outer one for a detection that failed, the inner one for a detection
        // that found no format. Both leave columns null, which leads to the logfmt hint below.
        auto format = detect_document_log_format(doc.tree);
        if (format && *format) columns = std::make_shared<LogFormatColumns>(std::move(**format));
    }
    const bool logfmt_hint = !columns && !brace;
    return make_query_matcher(std::move(*parsed), std::move(columns), logfmt_hint);
}

// Describes the first field of the query to field_search_text: field "status" gives the path
// ".status", and its value goes along only when there is one. The result is a plain text search,
// so quotes or dots in it match as they stand.
SearchQuery field_query_search(const FieldQuery& query) {
    FieldFilterHint hint;
    hint.first_path = "." + query.first_field;
    if (!query.first_value.empty()) hint.first_literal = query.first_value;
    hint.log_format = query.log_format != nullptr;
    hint.logfmt = query.logfmt_lines;
    return SearchQuery{field_search_text(hint), false, true, false, false};
}

// The bar's option applies to a document of any language, the look of the text only to JSON:
// ".level = error" in a plain text file is an ordinary search unless the option is on.
bool filter_text_is_field_query(const App& app, const Document& doc, std::string_view text) {
    return search_bar_state(app).filter_by_fields || (doc.language().tag == LanguageTag::Json && looks_like_field_query(text));
}

// Limits the value on reading and leaves the stored setting as it is.
std::uint32_t context_lines_setting(const App& app) {
    return std::min(app.settings.filter_context, kMaxContextLines);
}

// The request comes by value, so it may be built from the very run that is dropped on the first
// line. The new run is stored in the panel before the worker starts, and it keeps its own copy of
// the request for display, narrowing and reruns.
void spawn_filter_job(App& app, Document& doc, FilterRequest request,
                      std::optional<std::vector<std::uint64_t>> candidates) {
    remove_filter(app, doc);
    auto run = std::make_shared<FilterRun>();
    run->request = std::move(request);
    // Progress counts what the worker goes through: 300 candidates make a total of 300, a scan of
    // the whole document makes the total its text length.
    run->progress = ProgressPair::new_pair(candidates ? candidates->size() : doc.text_length());
    // Compared with the document's version later on: after an edit the two differ, and the run
    // counts as stale.
    run->version = doc.version();
    app.windows.find<FilterPanel>().put_run(doc.id(), run);
    app.windows.find<FilterPanel>().set_switched_on(true);
    // The worker holds shared handles only: never the document or the run record.
    spawn_worker(thread_names::filter,
                 [text = doc.tree.snapshot(), request = run->request, candidates = std::move(candidates),
                  job = run->job, cancel = run->cancel, progress = run->progress, repaint = app.repaint]() mutable {
                     // The lambda is mutable because job and repaint are moved out of their
                     // captures here; in a const closure those moves would turn into copies.
                     run_filter_scan(text, request, candidates, std::move(job), cancel, progress, std::move(repaint));
                 });
}

// Leaves the panel's switch alone: with no run for the document the panel is not shown anyway.
void remove_filter(App& app, const Document& doc) { app.windows.find<FilterPanel>().drop_run(doc.id()); }

// The list points into the job's state instead of copying it. A reader has to hold `mutex` while
// it reads starts or flags, since the worker may still be adding to them.
BarLineList filter_bar_lines(const App& app, const Document& doc) {
    BarLineList list;
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    if (!run || !run->job || run->version != doc.version()) return list;
    FilterJob& job = *run->job;
    list.slot = run->job;
    list.mutex = &job.mutex;
    list.starts = &job.state.line_starts;
    list.flags = &job.state.line_flags;
    list.skip = kContextLineFlag;
    return list;
}

// Everything that can fail comes before the spawn at the end, so an unusable pattern costs the
// user neither the current filter nor an entry made by remember_search.
void start_filter(App& app) {
    Document* doc = loaded_active(app);
    if (!doc) return;
    const SearchQuery& bar = search_bar_query(app);
    if (bar.pattern.empty()) {
        // The pattern is typed next: the bar opens as for Find, a short selection in its field.
        open_find_bar(app, false);
        return;
    }
    // `main` is the text that gets compiled. It begins as the bar's query and, for a field query,
    // becomes the plain text derived from it, while the request further down keeps the query as
    // typed.
    std::shared_ptr<const FieldQuery> field_query;
    SearchQuery main = bar;
    if (filter_text_is_field_query(app, *doc, bar.pattern)) {
        auto query = document_field_query(*doc, bar.pattern);
        if (!query) {
            // The message is shown by the search bar, so the bar is switched on and focused along
            // with it.
            set_search_bar_message(app, query.error());
            app.windows.find<SearchPanel>().set_switched_on(true);
            search_bar_state(app).focus_field = true;
            return;
        }
        main = field_query_search(*query);
        field_query = std::make_shared<const FieldQuery>(std::move(*query));
    }
    // A search filter shares the bar's compiled query with Find All and find next.
    auto matcher = field_query ? compile_for(main, *doc) : search_matcher(app, doc->tree.encoding());
    if (!matcher) {
        set_search_bar_message(app, matcher.error());
        return;
    }
    // The query holds now: what an earlier try said about it is no longer true.
    clear_search_bar_message(app);
    FilterRequest request;
    // Returns before remember_search and the spawn; once the range is known, the follow-up goes
    // through the whole start again.
    if (!time_range_for(app, TimeRangeFollowUp::StartFilter, request.options.range)) return;
    request.options.before = request.options.after = context_lines_setting(app);
    request.options.invert = search_bar_invert(app);
    request.options.whole_entries = app.settings.filter_whole_entries;
    // A column limit needs a table dialect, the table view switched on and a plain search: a field
    // query names its own fields.
    if (const auto column = search_bar_column(app); column && doc->table_dialect && doc->table_view && !field_query)
        request.options.column = FilterColumn{*doc->table_dialect, *column};
    request.query = bar;
    request.matcher = std::move(*matcher);
    request.field_query = std::move(field_query);
    remember_search(app, search_bar_query(app));
    spawn_filter_job(app, *doc, std::move(request));
}

void filter_within_search(App& app) {
    Document* doc = loaded_active(app);
    const SearchQuery& bar = search_bar_query(app);
    // An empty search text goes on to start_filter even when a filter exists, and there it opens
    // the bar instead of adding an empty term.
    if (doc && filter_run(app, doc->id()) && !bar.pattern.empty()) {
        remember_search(app, search_bar_query(app));
        add_filter_term(app, bar.pattern, search_bar_invert(app));
        return;
    }
    app.windows.find<SearchPanel>().set_switched_on(true);
    start_filter(app);
}

// The term takes the search bar's regex, case and whole-word flags, also when its text was typed
// in the panel's own field.
void add_filter_term(App& app, std::string_view pattern, bool without) {
    Document* doc = app.active_document();
    if (pattern.empty() || !doc) return;
    const std::shared_ptr<const FilterRun> current = filter_run(app, doc->id());
    if (!current) return;
    const SearchQuery& bar = search_bar_query(app);
    NarrowTerm term;
    term.query = SearchQuery{std::string(pattern), bar.regex, bar.case_sensitive, bar.whole_word, false};
    term.without = without;
    auto matcher = compile_for(term.query, *doc);
    if (!matcher) {
        app.set_status(matcher.error());
        return;
    }
    term.matcher = std::move(*matcher);
    // Copies the whole request, so the time range, context and column stay those of the current
    // run; settings changed since then are not read here.
    FilterRequest request = current->request;
    request.terms.push_back(std::move(term));
    // Has to be taken from the current run before the spawn drops it from the panel. When there
    // are no candidates, the new run scans the whole text.
    std::optional<std::vector<std::uint64_t>> candidates = narrowing_candidates(*current, doc->version());
    spawn_filter_job(app, *doc, std::move(request), std::move(candidates));
}

// Works on a copy, since the current run is const here: terms a, b, c with index 1 rerun as a, c.
// An index past the end still starts a rerun, with all the terms.
void remove_filter_term(App& app, std::size_t index) {
    Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> current = doc ? filter_run(app, doc->id()) : nullptr;
    if (!current) return;
    std::vector<NarrowTerm> terms = current->request.terms;
    if (index < terms.size()) terms.erase(terms.begin() + std::ptrdiff_t(index));
    rerun_filter(app, std::move(terms));
}

// No value for `terms` keeps the current terms, an empty list drops them all. `run` holds the old
// run alive while `current` refers into it, even after the spawn has replaced it.
void rerun_filter(App& app, std::optional<std::vector<NarrowTerm>> terms) {
    Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run) return;
    const FilterRequest& current = run->request;
    FilterRequest request;
    if (!time_range_for(app, TimeRangeFollowUp::RerunFilter, request.options.range)) return;
    if (current.id_label) {
        // An id filter follows its id through whole entries, with no column, time range or
        // context, whatever the settings say; a run again (a term removed, the settings changed)
        // must still be that id's filter.
        request.options = FilterSpec{};
        // The reset above also clears the range that time_range_for has just written, so it has to
        // come after that call.
        request.options.whole_entries = true;
    } else {
        // Column and inversion belong to the filter and are carried over; context and whole
        // entries are read from the settings anew, which is how a change in the panel's controls
        // takes effect.
        request.options.column = current.options.column;
        request.options.invert = current.options.invert;
        request.options.before = request.options.after = context_lines_setting(app);
        request.options.whole_entries = app.settings.filter_whole_entries;
    }
    request.query = current.query;
    request.level_filter = current.level_filter;
    request.levels = current.levels;
    request.id_label = current.id_label;
    request.field_query = current.field_query;
    // As in start_filter, a field query is compiled from its derived text, while request.query
    // keeps what was typed.
    auto matcher = compile_for(current.field_query ? field_query_search(*current.field_query) : current.query, *doc);
    if (!matcher) {
        show_error(app, matcher.error());
        return;
    }
    request.matcher = std::move(*matcher);
    // The matchers are built again: the document's encoding may have changed since.
    for (NarrowTerm term : terms ? *terms : current.terms) {
        auto m = compile_for(term.query, *doc);
        // A term that does not compile is left out and the others still narrow the filter, whereas
        // a failure of the main query above stops the rerun.
        if (!m) continue;
        term.matcher = std::move(*m);
        request.terms.push_back(std::move(term));
    }
    spawn_filter_job(app, *doc, std::move(request));
}

Levels level_filter_levels(const App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run || !run->request.level_filter) return Levels{};
    return run->request.levels;
}

void apply_level_filter(App& app, Levels levels) {
    Document* doc = loaded_active(app);
    if (!doc) return;
    const std::shared_ptr<const FilterRun> current = filter_run(app, doc->id());
    const bool is_level_filter = current && current->request.level_filter;
    const std::optional<std::string> pattern = level_regex(levels);
    // No pattern means no levels to look for. Only a level filter is removed then, so clearing the
    // level bar leaves a text or id filter alone.
    if (!pattern) {
        if (is_level_filter) remove_filter(app, *doc);
        return;
    }
    FilterRequest request;
    request.query = SearchQuery{*pattern, true, true, false, false};
    auto matcher = compile_for(request.query, *doc);
    if (!matcher) {
        show_error(app, matcher.error());
        return;
    }
    request.matcher = std::move(*matcher);
    // The levels travel with the follow-up, because no run holds this choice yet if the range is
    // pending.
    if (!time_range_for(app, TimeRangeFollowUp::LevelFilter, request.options.range, levels)) return;
    request.options.before = request.options.after = context_lines_setting(app);
    request.options.whole_entries = app.settings.filter_whole_entries;
    request.level_filter = true;
    request.levels = levels;
    // Changing levels keeps the narrowing terms with their compiled matchers; coming from another
    // kind of filter, the level filter starts without terms.
    if (is_level_filter) request.terms = current->request.terms;
    spawn_filter_job(app, *doc, std::move(request));
}

}  // namespace quorvel
