/*
 * Puts a finished patch task's edits into its document and reports the result. The edits go in as
 * one batch, first through the tree and then through the document, after which the caret goes to
 * the first edit. The status line and banner are set last, whether or not there were edits.
 */
#include "app/comparison/compare/apply_patch.h"

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "i18n.h"

namespace quorvel {

void apply_patch(App& app, TaskOutcome::PatchApplied& patch) {
    // A tab closed meanwhile is told like one edited meanwhile: the patch the user asked for
    // was not applied either way.
    Document* doc = app.find_tab(patch.document_id);
    // The edits' offsets hold only for the version they were computed on. The null test must come
    // first, as the other two read the document.
    if (!doc || doc->version() != patch.version || doc->disk_op_running()) {
        app.set_status(std::string(translate("The document changed while the patch was being placed; nothing was changed.")));
        return;
    }
    if (!patch.edits.empty()) {
        std::vector<BatchEdit> edits;
        edits.reserve(patch.edits.size());
        // The bytes are moved out of the patch, so the same outcome cannot be applied a second
        // time.
        for (PatchEdit& e : patch.edits) edits.push_back(BatchEdit{e.start, e.end, std::move(e.bytes)});
        const std::uint64_t first = edits.front().start;
        const std::uint64_t at = doc->selection_start();
        PieceEdit edit = doc->tree.apply_batch(doc->tree.build_batch(edits));
        // The selection start was read before the batch, and the text may have shrunk since: 500
        // in a text now 480 long becomes 480.
        const std::uint64_t collapsed = std::min(at, doc->text_length());
        doc->apply_batch_edit(std::move(edit), collapsed, collapsed);
        doc->move_caret(std::min(first, doc->text_length()), false);
        doc->scroll_to_caret = true;
        doc->center_caret = true;
    }
    std::string status = translate_format("Applied {n} of {total} hunks from {file} (undo with Ctrl+Z).",
                                          {{"n", std::to_string(patch.applied)},
                                           {"total", std::to_string(patch.total)},
                                           {"file", patch.file}});
    if (patch.shifted > 0)
        status += " " + translate_format("{n} were found a few lines away.", {{"n", std::to_string(patch.shifted)}});
    if (!patch.not_applied.empty()) {
        std::string list;
        // The list is cut at kPatchBannerHunks; the counts in the status still cover the whole
        // patch.
        for (std::size_t i = 0; i < patch.not_applied.size() && i < kPatchBannerHunks; ++i) {
            if (i > 0) list += "; ";
            list += patch.not_applied[i];
        }
        doc->set_info_banner(translate_format("Patch hunks not applied: {list}", {{"list", list}}));
    }
    app.set_status(std::move(status));
}

}  // namespace quorvel
