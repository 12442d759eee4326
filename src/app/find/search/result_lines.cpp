/*
 * Turns the query of a Find All run into a scan over the whole document and passes it to the save
 * or the clipboard path.
 */
#include "app/find/search/result_lines.h"

#include <memory>
#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/find/search/find_all_run.h"
#include "app/tabs/output_paths.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "jobs/thread_names.h"

namespace quorvel {

void copy_find_all_lines(App& app, bool save) {
    Document* doc = app.active_document();
    const std::shared_ptr<FindAllJob> run = doc ? find_all_run(app, doc->id()) : nullptr;
    // An edit since the run makes the versions differ, and the call then ends without a notice.
    if (!run || run->version != doc->version()) return;
    // The query is compiled afresh for the document's encoding; the matches the run has stored are
    // not read.
    auto compiled = Matcher::compile(run->query, doc->tree.encoding());
    if (!compiled) {
        show_error(app, std::move(compiled.error()));
        return;
    }
    KeptLinesScan request{doc->tree.snapshot(), std::make_shared<const Matcher>(std::move(*compiled)), FilterSpec{}, {}};
    if (save) {
        ask_and_save_kept_lines(app, std::move(request), doc->tab_name() + ".lines.txt");
        return;
    }
    copy_lines_to_clipboard(app, doc->id(), [request = std::move(request)] { return copy_kept_lines(request); });
}

}  // namespace quorvel
