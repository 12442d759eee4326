/*
 * Carries finished JSON jobs into the breadcrumb state that the status bar holds for a tab. One
 * function resets the job that has ended, the other stores the checkpoints or the caret's path;
 * without a value in the message or a breadcrumb for the tab, both return with nothing changed.
 */
#include "app/structure/json/apply_json.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/status_bar/status_bar.h"
#include "i18n.h"

namespace quorvel {

namespace {

JsonCrumbState* crumb_of(App& app, const Document& doc) { return app.windows.find<StatusBar>().json_crumbs().find(doc.id()); }

}  // namespace

void release_json_index_job(App& app, const Document& doc, const msg::JsonIndexReady& m) {
    JsonCrumbState* crumb = crumb_of(app, doc);
    if (!crumb || !m.value) return;
    if (const auto* checkpoints = std::get_if<msg::JsonCheckpoints>(&*m.value)) {
        if (crumb->checkpoint_job && crumb->checkpoint_job->version == checkpoints->version) crumb->checkpoint_job.reset();
        return;
    }
    crumb->path_job.reset();
}

void apply_json_index(App& app, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::JsonIndexReady>(message);
    JsonCrumbState* found = m.value ? crumb_of(app, *doc) : nullptr;
    if (!found) return;
    JsonCrumbState& crumb = *found;
    if (auto* checkpoints = std::get_if<msg::JsonCheckpoints>(&*m.value)) {
        // A failed result keeps the earlier checkpoints together with their version.
        if (auto* list = std::get_if<JsonCheckpointList>(&checkpoints->result)) {
            crumb.checkpoints = std::make_shared<const JsonCheckpointList>(std::move(*list));
            crumb.checkpoints_version = checkpoints->version;
        }
        return;
    }
    auto& path = std::get<msg::JsonCaretPath>(*m.value);
    crumb.version = path.version;
    crumb.caret = path.offset;
    auto* steps = std::get_if<std::vector<JsonPathStep>>(&path.result);
    // On failure the version and caret still advance, while the old text and parts stay, marked
    // stale.
    crumb.stale = steps == nullptr;
    if (!steps) return;
    // Has to come before the loop, which moves the steps out.
    crumb.path_text = std::make_shared<const std::string>(json_path_to_text(*steps));
    crumb.parts.clear();
    crumb.parts.reserve(steps->size());
    // With three steps and two starts, the third part gets start 0.
    for (std::size_t i = 0; i < steps->size(); ++i)
        crumb.parts.emplace_back(std::move((*steps)[i]), i < path.starts.size() ? path.starts[i] : 0);
}

}  // namespace quorvel
