/*
 * Scans the active document for SQL tables on a worker thread and works out from the result what
 * the tables window lists, checks and names its files. The scan takes a snapshot of the text,
 * hands the window a new slot and then starts the worker, which writes into the slot's state under
 * its mutex and asks for a repaint after each publication. The list helpers take no lock
 * themselves, so a caller passing a scan out of a shared state must hold that mutex.
 */
#include "app/structure/sqldump/sql_dump_state.h"

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "app/ui/name_filter.h"
#include "jobs/thread_names.h"
#include "sqldump/extract.h"
#include "utf8.h"

namespace quorvel {

void sql_dump_job(const PieceTree& text, const CancelFlag& cancel, const ProgressPair& progress,
                  const std::shared_ptr<SqlDumpState>& state, const RepaintNotifier& repaint, SqlScanPace pace) {
    using Clock = std::chrono::steady_clock;
    progress.total.store(text.len());
    Clock::time_point published = Clock::now();
    SqlScanOptions options;
    options.threads = pace.threads;
    options.stretch = pace.stretch;
    options.check_lines = pace.check_lines;
    options.at_check = [&](const SqlDumpScanner& so_far, std::uint64_t consumed) {
        progress.done.store(consumed);
        // The progress moves at every check, the result only when the interval has passed: with
        // 1000 ms, checks at 400 and 900 ms just count, and one at 1100 ms publishes.
        if (Clock::now() - published < pace.publish_every) return;
        // The copy is made before the lock, so that the window never waits for it.
        SqlDumpScan copy = so_far.provisional();
        {
            std::lock_guard lock(state->mutex);
            state->result = std::move(copy);
        }
        notify(repaint);
        // Read again after the copy, so the time spent copying does not eat into the next
        // interval.
        published = Clock::now();
    };
    // The engine leaves the progress alone; the checks above count it.
    JsonResult<SqlDumpScan> scan = scan_sql_dump_cli(text, cancel, nullptr, options);
    {
        std::lock_guard lock(state->mutex);
        if (scan) {
            state->result = std::move(*scan);
            state->finished = true;
        } else if (scan.error().kind != JsonErrorKind::Cancelled) {
            // A cancel sets neither `error` nor `finished`; a partial result published before it
            // stays.
            state->error = std::move(scan.error().message);
        }
        // Set under the same lock as the final result, so no reader sees `done` beside an older
        // partial list.
        state->done = true;
    }
    notify(repaint);
}

bool sql_dump_running(const SqlDumpSlot& slot) {
    std::lock_guard lock(slot.state->mutex);
    return !slot.state->done;
}

void scan_sql_dump(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    SqlDumpWindow& window = app.windows.find<SqlDumpWindow>();
    window.choices().checked.clear();
    auto slot = std::make_shared<SqlDumpSlot>();
    slot->progress = ProgressPair::new_pair(doc->text_length());
    slot->version = doc->version();
    window.set_scan(doc->id(), slot);
    // The worker gets the slot's parts, never the slot: holding it would keep its destructor,
    // which sets the cancel flag, from running while the job lasts.
    spawn_worker(thread_names::sql_dump, [text = doc->tree.snapshot(), cancel = slot->cancel, progress = slot->progress,
                                          state = slot->state, repaint = app.repaint] {
        sql_dump_job(text, cancel, progress, state, repaint);
    });
}

void show_sql_dump_tables(App& app) {
    SqlDumpWindow& window = app.windows.find<SqlDumpWindow>();
    window.choices().open = true;
    const Document* doc = app.active_document();
    if (doc) {
        if (const auto scan = window.scan(doc->id()); scan && scan->version == doc->version()) return;
    }
    scan_sql_dump(app);
}

std::vector<std::size_t> visible_sql_tables(const SqlDumpScan& scan, std::string_view filter, bool largest_first) {
    const std::string needle(utf8::trim_white_space(filter));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < scan.tables.size(); ++i) {
        if (table_name_matches_filter(needle, scan.tables[i].name)) out.push_back(i);
    }
    if (largest_first && out.size() >= 2) {
        // Indexed like `scan.tables`; entries of filtered-out tables stay 0 and are not read.
        // Sizes 5, 9, 5 give the order 1, 0, 2.
        std::vector<std::uint64_t> size(scan.tables.size());
        for (const std::size_t i : out) size[i] = scan.tables[i].bytes();
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return size[a] > size[b]; });
    }
    return out;
}

std::vector<std::string> checked_sql_names(const SqlDumpScan& scan, const std::set<std::string>& checked) {
    std::vector<std::string> out;
    if (checked.empty()) return out;
    for (const SqlTable& t : scan.tables) {
        if (checked.contains(t.name)) out.push_back(t.name);
    }
    return out;
}

std::vector<std::size_t> checked_table_indices(const std::vector<SqlTable>& tables, const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (const std::string& name : names) {
        const auto it = std::find_if(tables.begin(), tables.end(), [&](const SqlTable& t) { return t.name == name; });
        if (it != tables.end()) out.push_back(std::size_t(it - tables.begin()));
    }
    return out;
}

std::string sql_dump_base_name(std::string_view tab_name) {
    std::string base(tab_name);
    for (const std::string_view ending : {".gz", ".zst", ".xz", ".bz2"}) {
        while (std::string_view(base).ends_with(ending)) base.resize(base.size() - ending.size());
    }
    // "shop.sql.gz.gz" has become "shop.sql" by now and ends as "shop"; a tab named just ".sql"
    // gives an empty base.
    if (std::string_view(base).ends_with(".sql")) base.resize(base.size() - 4);
    return base;
}

}  // namespace quorvel
