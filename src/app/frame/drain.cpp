// The drain of worker messages: every waiting message is taken without waiting, its document
// found, its staleness checked by the rules of its kind, and then it is applied by its kind's
// applier in the route table (app/kit/message_route.h): its module's, or the `take` of the
// window that waits for it. How a kind is looked up and told stale is its route row's rule.
#include <imgui.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/search/search_bar.h"
#include "app/input/keyboard_handoff.h"
#include "app/kit/message_route.h"
#include "app/split/split_link.h"
#include "app/logs/tools/time_all_tabs.h"
#include "app/structure/json/apply_json.h"
#include "app/tabs/saving.h"
#include "app/task_outcome.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"
#include "decompress/unpacked.h"
#include "i18n.h"

namespace quorvel {

namespace {

// What the rules read of one message.
struct Facts {
    std::optional<std::uint64_t> document_id;
    std::optional<std::uint64_t> version;
    std::optional<std::uint64_t> batch_base;
    std::optional<std::uint64_t> generation;
    bool version_applies = true;
};

template <class M>
Facts facts_of(const M& m) {
    Facts f;
    if constexpr (requires { m.document_id; }) f.document_id = m.document_id;
    if constexpr (requires { m.version; }) f.version = m.version;
    if constexpr (requires { m.batch; }) {
        if (m.batch) f.batch_base = m.batch->base;
    }
    if constexpr (std::is_same_v<M, msg::DiskOpWritten> || std::is_same_v<M, msg::DiskOpDone>) {
        if (m.output) f.document_id = m.output->document_id;
    }
    if constexpr (std::is_same_v<M, msg::TimeLinkResult>) f.generation = m.generation;
    if constexpr (std::is_same_v<M, msg::JsonIndexReady>) {
        if (m.value) {
            std::visit(
                [&](const auto& v) {
                    f.document_id = v.document_id;
                    f.version = v.version;
                    using V = std::decay_t<decltype(v)>;
                    // A caret path is shown whatever the version; the step asks again.
                    f.version_applies = std::is_same_v<V, msg::JsonIndexReady::Checkpoints>;
                },
                *m.value);
        }
    }
    return f;
}

void delete_file_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// What a message leaves behind when its document is gone.
void clean_up_dropped(AppMessage& message) {
    if (auto* m = std::get_if<msg::Loaded>(&message)) {
        if (const OpenedFile* file = m->result.file(); file && file->source_path) start_remove_unpacked_job(file->path);
    } else if (auto* m = std::get_if<msg::UnpackEnded>(&message)) {
        start_remove_unpacked_job(m->copy_path);
    } else if (auto* m = std::get_if<msg::DiskOpWritten>(&message)) {
        if (m->output) delete_file_quietly(m->output->temp_path);
    }
}

// A stale result's text, where its rule sends it.
void report_stale(App& app, const DrainRule& rule) {
    if (!rule.stale_text) return;
    const std::string text(translate(rule.stale_text));
    switch (rule.stale_to) {
    case drain::StaleTo::SearchBar: set_search_bar_message(app, text); break;
    case drain::StaleTo::Error: show_error(app, text); break;
    case drain::StaleTo::Status: app.set_status(text); break;
    }
}

void deliver(App& app, Document* doc, AppMessage& message) { message_route(message.index()).apply(app, doc, message); }

bool generation_current(const App& app, const AppMessage& message, std::uint64_t generation) {
    switch (message.index()) {
    case message_kind<msg::TimeLinkResult>():
        // One counter per kind of request: time-all-tabs (0) and link-time (1).
        return generation == (std::get<msg::TimeLinkResult>(message).kind == 0 ? time_all_tabs_request(app)
                                                                              : split_link(app).generation());
    default:
        return true;
    }
}

void apply_copy_text(App& app, msg::CopyText& m, AppMessage& message) {
    ui_clipboard_jobs().ended();
    if (m.is_error) {
        show_error(app, std::move(m.text));
        return;
    }
    // Nothing is cut when the clipboard refused: the text would be nowhere else.
    if (!copy_or_show_refusal(app, m.text)) return;
    if (!m.cut) return;
    Document* doc = app.find_tab_or_side(m.document_id);
    const bool fresh = doc && doc->version() == m.version && doc->ready() && !doc->read_only() && !doc->hex_view() &&
                       !doc->disk_op_running();
    if (!fresh) {
        ++app.frame.stale_results;
        report_stale(app, message_route(message.index()).rule);
        return;
    }
    deliver(app, doc, message);  // the cut itself is the document's
}

void apply_one(App& app, AppMessage& message) {
    const std::size_t kind = message.index();
    const DrainRule& rule = message_route(kind).rule;

    if (auto* m = std::get_if<msg::CopyText>(&message)) return apply_copy_text(app, *m, message);

    const Facts facts = std::visit([](const auto& m) { return facts_of(m); }, message);

    if (kind == message_kind<msg::TextOpDone>()) clear_search_bar_message(app);

    switch (rule.lookup) {
    case drain::Lookup::None:
    case drain::Lookup::Stored:
    case drain::Lookup::Journal:
        deliver(app, nullptr, message);
        return;
    case drain::Lookup::TaskList:
        // The row goes even when the outcome cannot be applied; its label goes with the message.
        if (auto* m = std::get_if<msg::TaskFinished>(&message)) {
            const TaskEntry* entry = app.tasks.find(m->task_id);
            m->label = entry ? entry->label : std::string();
            app.tasks.remove(m->task_id);
        }
        deliver(app, nullptr, message);
        return;
    case drain::Lookup::Tabs:
    case drain::Lookup::TabsAndSide:
        break;
    }

    const std::uint64_t id = facts.document_id.value_or(0);
    Document* doc = rule.lookup == drain::Lookup::TabsAndSide ? app.find_tab_or_side(id) : app.find_tab(id);
    if (!doc) {
        clean_up_dropped(message);
        return;
    }
    // The result has arrived: the job that computed it no longer runs, stale or not. A result
    // of a request the App numbers releases the handle only when it is the current request.
    const bool current = !(rule.checks & drain::kGeneration) || generation_current(app, message, facts.generation.value_or(0));
    if (rule.release && current) doc->release_job(*rule.release);
    if (const auto* index = std::get_if<msg::JsonIndexReady>(&message)) release_json_index_job(app, *doc, *index);
    if (auto* link = std::get_if<msg::TimeLinkResult>(&message); link && link->kind == 1 && current)
        split_link(app).job_answered();

    bool stale = !current;
    if ((rule.checks & drain::kVersion) && facts.version_applies && facts.version && doc->version() != *facts.version)
        stale = true;
    if ((rule.checks & drain::kBase) && facts.batch_base && doc->add_buffer_length() != *facts.batch_base) stale = true;
    if ((rule.checks & drain::kBusy) && doc->disk_op_running()) stale = true;
    if ((rule.checks & drain::kReady) && !doc->ready()) stale = true;
    if ((rule.checks & drain::kEditable) && (doc->read_only() || doc->hex_view())) stale = true;
    if (stale) {
        ++app.frame.stale_results;
        report_stale(app, rule);
        return;
    }
    deliver(app, doc, message);
}

}  // namespace

void App::drain_messages() {
    while (std::optional<AppMessage> message = message_receiver.try_recv()) apply_one(*this, *message);
}

std::string_view app_message_kind_name(std::size_t index) {
    return index < kAppMessageKinds ? message_route(index).rule.name : std::string_view("unknown");
}

}  // namespace quorvel
