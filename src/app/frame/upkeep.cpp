/*
 * Works out the window's focus from the frame's input, runs the tab, journal, search and folder
 * upkeep in a fixed order, and turns the time to the next journal write into a repaint request.
 * The focus passes from frame to frame in app.frame.was_focused, which the folder step writes and
 * the next frame's step reads.
 */
#include "app/frame/upkeep.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "app/document/document.h"
#include "app/find/search/find_all_run.h"
#include "app/side/folder/folder_ops.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_panel.h"
#include "app/shell/repaint.h"
#include "i18n.h"
#include "search/query.h"

namespace quorvel {

void settle_pending_find(App& app) {
    const std::optional<PendingFind> pending = take_when_tab_ready(app, search_waits(app).pending_find, [](const Document& doc) {
        return doc.ready() && !doc.pending_goto && !doc.after_load_line;
    });
    if (pending) run_launch_search(app, pending->search);
}

// Each job is announced by identity, not by seeing it go from running to done. A search that ends
// between two frames is still announced, and returning to a tab whose job was announced stays
// silent.
void note_find_all_end(App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<FindAllJob> job = doc ? find_all_run(app, doc->id()) : nullptr;
    if (!job) {
        search_waits(app).find_all_running = false;
        return;
    }
    std::size_t count = 0;
    bool running = false;
    {
        // Both values are copied under one lock, so the count belongs to the same state as the
        // done flag.
        std::lock_guard lock(job->mutex);
        running = !job->state.done;
        count = job->state.matches.size();
    }
    SearchWaits& waits = search_waits(app);
    // The list holds weak pointers, so it keeps no job alive; expired entries are dropped here so
    // that it does not grow.
    std::erase_if(waits.find_all_announced, [](const std::weak_ptr<FindAllJob>& j) { return j.expired(); });
    const bool announced = std::any_of(waits.find_all_announced.begin(), waits.find_all_announced.end(),
                                       [&](const std::weak_ptr<FindAllJob>& j) { return j.lock() == job; });
    if (!running && !announced) {
        const std::string n = std::to_string(count);
        app.status.announcement = translate_format("{n} matches", {{"n", n}});
        waits.find_all_announced.push_back(job);
    }
    waits.find_all_running = running;
}

void folder_side_bar_upkeep(App& app, bool focused) {
    take_folder_results(app);
    FolderTree& tree = folder_tree(app);
    // Acts only on the change from unfocused to focused, and only with a root folder open; a
    // window that stays in front does not reread every frame.
    if (focused && !tree.had_focus && folder_side_bar(app).root) reread_folders(app);
    tree.had_focus = focused;
    app.frame.was_focused = focused;
}

bool window_focused(const FrameInput* input, bool was_focused) {
    bool focused = was_focused;
    if (!input) return focused;
    for (const InputEvent& e : input->events) {
        // The last event wins: focus lost and regained within one frame leaves true.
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
    note_find_all_end(app);
    folder_side_bar_upkeep(app, focused);
    return next_journal;
}

void tab_upkeep_step(App& app, FrameContext& ctx) {
    const bool focused = window_focused(ctx.input, app.frame.was_focused);
    const auto next_journal = run_tab_upkeep(app, App::Clock::now(), focused);
    // Rounded up, so 1.2 ms becomes 2 ms and the repaint does not come before the write is due.
    if (next_journal && ctx.repaint) ctx.repaint->request_after(std::chrono::ceil<std::chrono::milliseconds>(*next_journal));
}

}  // namespace quorvel
