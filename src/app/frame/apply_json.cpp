#include "app/frame/apply_json.h"

#include "app/app.h"
#include "i18n.h"

namespace quorvel {

void release_json_checkpoint_job(Document& doc, std::uint64_t version) {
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
    crumb.stale = steps == nullptr;
    if (!steps) return;
    crumb.parts.clear();
    for (std::size_t i = 0; i < steps->size(); ++i)
        crumb.parts.emplace_back(std::move((*steps)[i]), i < path.starts.size() ? path.starts[i] : 0);
}

void apply_json_panel_result(App&, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::JsonPathResult>(message);
    if (!m.result || !doc->json_panel || doc->json_panel->request != m.request) return;
    JsonPanelState& panel = *doc->json_panel;
    if (auto* copy = std::get_if<JsonCopyPath>(&m.result->value)) {
        if (auto* error = std::get_if<std::string>(&copy->value)) {
            panel.message = std::move(*error);
            return;
        }
        std::string path = std::move(std::get<JsonPathText>(copy->value).text);
        set_clipboard_through_ui(path);
        panel.message = translate_format("Copied {path}", {{"path", path}});
        panel.last_copied = std::move(path);
        return;
    }
    if (auto* go = std::get_if<JsonGoToPath>(&m.result->value)) {
        if (auto* error = std::get_if<std::string>(&go->value)) {
            panel.message = std::move(*error);
            return;
        }
        const auto& range = std::get<JsonByteRange>(go->value);
        select_and_centre(*doc, range.start, range.end);
        return;
    }
    auto& children = std::get<JsonChildren>(m.result->value);
    if (children.node >= panel.nodes.size()) return;
    panel.nodes[children.node].loaded = true;
    if (auto* error = std::get_if<std::string>(&children.value)) {
        panel.error = std::move(*error);
        return;
    }
    const auto& listed = std::get<std::shared_ptr<const JsonPanelNode>>(children.value);
    if (!listed) return;
    const std::size_t first = panel.nodes.size();
    panel.nodes.insert(panel.nodes.end(), listed->children.begin(), listed->children.end());
    OutlineNode& parent = panel.nodes[children.node];
    parent.summary = listed->summary;
    parent.children = std::pair{first, listed->children.size()};
}

}  // namespace quorvel
