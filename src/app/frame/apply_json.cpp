/*
 * Stores JSON job results in the document's crumb state: a message carries either checkpoints or
 * the caret's path, and each kind updates only its own fields and version.
 */
#include "app/frame/apply_json.h"

#include "app/app.h"
#include "app/format.h"
#include "i18n.h"

namespace quorvel {

void release_json_checkpoint_job(Document& doc, std::uint64_t version) {
    // A job recorded for another version keeps its slot.
    if (doc.json_crumb && doc.json_crumb->checkpoint_job && doc.json_crumb->checkpoint_job->version == version)
        doc.release_job(DocumentJob::JsonCheckpoints);
}

void apply_json_index(App&, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::JsonIndexReady>(message);
    if (!m.value || !doc->json_crumb) return;
    JsonCrumbState& crumb = *doc->json_crumb;
    if (auto* checkpoints = std::get_if<msg::JsonCheckpoints>(&*m.value)) {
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
    // Without steps the last path text and parts stay, only marked stale, though version and caret
    // have already moved on.
    crumb.stale = steps == nullptr;
    if (!steps) return;
    // Built before the loop below, which moves the steps away.
    crumb.path_text = std::make_shared<const std::string>(json_path_to_text(*steps));
    crumb.parts.clear();
    crumb.parts.reserve(steps->size());
    // A step with no matching start gets 0: three steps with two starts leave the third at 0.
    for (std::size_t i = 0; i < steps->size(); ++i)
        crumb.parts.emplace_back(std::move((*steps)[i]), i < path.starts.size() ? path.starts[i] : 0);
}

}  // namespace quorvel
