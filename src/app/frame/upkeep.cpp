#include "app/frame/upkeep.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "app/document/document.h"
#include "app/find/filter/filter_hooks.h"
#include "app/find/search/find_all_run.h"
#include "app/side/folder/folder_ops.h"
#include "app/find/search/search_commands.h"
#include "app/shell/repaint.h"
#include "i18n.h"
#include "log/levels.h"
#include "search/query.h"

namespace quorvel {

namespace {

// The most context lines a filter keeps before and after a match.
constexpr std::uint32_t kFilterContextCap = 999;

}  // namespace

std::optional<std::size_t> tab_still_loading_or_loaded(const App& app, std::uint64_t document_id) {
    const std::optional<std::size_t> index = app.tab_index_of(document_id);
    if (!index || app.tabs[*index]->load_state.phase == LoadPhase::Failed) return std::nullopt;
    return index;
}

void settle_pending_find(App& app) {
    std::optional<PendingFind>& pending = app.frame_work.pending_find;
    if (!pending) return;
    const std::optional<std::size_t> index = tab_still_loading_or_loaded(app, pending->document_id);
    if (!index) {
        pending.reset();
        return;
    }
    Document& doc = *app.tabs[*index];
    if (!doc.ready() || doc.pending_goto || doc.after_load_line) return;
    const OpenSearch search = std::move(pending->search);
    pending.reset();
    app.active_tab = *index;
    run_launch_search(app, search);
}

void start_restored_filter(App& app) {
    const auto tab = std::find_if(app.tabs.begin(), app.tabs.end(),
                                  [](const auto& d) { return d->ready() && d->restored_filter; });
    if (tab == app.tabs.end()) return;
    Document& doc = **tab;
    const RestoredFilter filter = std::move(*doc.restored_filter);
    doc.restored_filter.reset();
    SearchQuery query = filter.query;
    if (filter.by_levels) {
        const std::optional<std::string> pattern = level_regex(filter.levels);
        if (!pattern) return;
        query = SearchQuery{*pattern, true, false, false, false};
    }
    std::expected<Matcher, std::string> matcher = Matcher::compile(query, doc.tree.encoding());
    if (!matcher) return;  // a saved query that no longer compiles is dropped without a message
    const std::size_t before = app.active_tab;
    app.active_tab = std::size_t(tab - app.tabs.begin());
    RestoredFilter start = filter;
    if (start.by_levels) start.keep_matching = true;
    const std::uint32_t context = std::min(app.settings.filter_context, kFilterContextCap);
    start_restored_filter_job(app, doc, *matcher, start, context, app.settings.filter_whole_entries);
    app.active_tab = std::min(before, app.tabs.empty() ? 0 : app.tabs.size() - 1);
}

void note_find_all_end(App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<FindAllJob> job = doc ? find_all_run(app, doc->id()) : nullptr;
    if (!job) {
        app.frame_work.find_all_running = false;
        return;
    }
    std::size_t count = 0;
    bool running = false;
    {
        std::lock_guard lock(job->mutex);
        running = !job->state.done;
        count = job->state.matches.size();
    }
    if (app.frame_work.find_all_running && !running) {
        const std::string n = std::to_string(count);
        app.status.announcement = translate_format("{n} matches", {{"n", n}});
    }
    app.frame_work.find_all_running = running;
}

void folder_side_bar_upkeep(App& app, bool focused) {
    take_folder_results(app);
    if (focused && !app.frame.was_focused && folder_side_bar(app).root) reread_folders(app);
    app.frame.was_focused = focused;
}

bool window_focused(const FrameInput* input, bool was_focused) {
    bool focused = was_focused;
    if (!input) return focused;
    for (const InputEvent& e : input->events) {
        if (e.kind == InputKind::Focus) focused = e.pressed;
    }
    return focused;
}

std::optional<App::Clock::duration> run_tab_upkeep(App& app, App::Clock::time_point now, bool focused) {
    app.tab_upkeep();
    const std::optional<App::Clock::duration> next_journal = app.journal_upkeep(now);
    app.apply_journal();
    if (app.side_by_side_document) app.side_by_side_document->poll_index();
    settle_pending_find(app);
    start_restored_filter(app);
    note_find_all_end(app);
    folder_side_bar_upkeep(app, focused);
    return next_journal;
}

void tab_upkeep_step(App& app, FrameContext& ctx) {
    const bool focused = window_focused(ctx.input, app.frame.was_focused);
    const auto next_journal = run_tab_upkeep(app, App::Clock::now(), focused);
    if (next_journal && ctx.repaint) ctx.repaint->request_after(std::chrono::ceil<std::chrono::milliseconds>(*next_journal));
}

}  // namespace quorvel
