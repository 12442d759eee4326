/*
 * Builds the App around its message channel and gives the rest of the program its basic lookups,
 * status message and frame timing. Task failures travel as messages: the handler set in the
 * constructor sends one and then asks for a repaint, so the receiver held by the App gets them
 * like other results. Documents are looked up by id, because a tab's index changes as tabs move,
 * and lookups answer null when nothing matches.
 */
#include "app/app.h"

#include "app/document/document.h"
#include "app/task_outcome.h"
#include "i18n.h"

namespace quorvel {

App::~App() = default;

App::App(RepaintNotifier repaint_notifier, Clock::time_point start)
    : repaint(std::move(repaint_notifier)), started_at(start) {
    auto [sender, receiver] = make_channel<AppMessage>();
    message_sender = std::move(sender);
    message_receiver = std::move(receiver);
    // A task body that ends by throwing still ends its task: the row goes and the error shows.
    tasks.report_unexpected_end = [sender = message_sender, notifier = repaint](const TaskEntry& entry,
                                                                                std::string_view what) {
        // Uses its own copies of the sender and notifier, taken at capture, so nothing here
        // reaches back into the App.
        auto outcome = std::make_shared<TaskOutcome>();
        outcome->value = TaskOutcome::Failed{
            translate_format("{task} stopped on an unexpected error: {e}", {{"task", entry.label}, {"e", what}})};
        (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
        // Comes after the send, so that the frame it wakes finds the message already waiting.
        notify(notifier);
    };
}

// An index past the end, including 0 with no tabs open, gives null, so callers must test the
// result.
Document* App::active_document() { return active_tab < tabs.size() ? tabs[active_tab].get() : nullptr; }
const Document* App::active_document() const { return active_tab < tabs.size() ? tabs[active_tab].get() : nullptr; }

std::optional<std::size_t> App::tab_index_of(std::uint64_t document_id) const {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i] && tabs[i]->id() == document_id) return i;
    }
    return std::nullopt;
}

Document* App::find_tab(std::uint64_t document_id) {
    const auto index = tab_index_of(document_id);
    return index ? tabs[*index].get() : nullptr;
}

Document* App::find_tab_or_side(std::uint64_t document_id) {
    if (Document* doc = find_tab(document_id)) return doc;
    if (side_by_side_document && side_by_side_document->id() == document_id) return side_by_side_document.get();
    return nullptr;
}

void App::drop_side_by_side_document() {
    if (!side_by_side_document) return;
    // Must run before the reset, while the id can still be read from the document.
    forget_document(side_by_side_document->id());
    side_by_side_document.reset();
}

void App::set_status(std::string text, std::optional<std::filesystem::path> path) {
    // Copied before the next line moves the text away.
    status.announcement = text;
    status.message = StatusMessage{std::move(text), std::move(path), Clock::now()};
}

void App::set_refusal(std::string text) {
    set_status(std::move(text));
    // set_status has just filled the optional, so it can be dereferenced; the new message has to
    // exist before it is marked.
    status.message->refused = true;
}

void App::note_frame_time(Clock::time_point frame_start, Clock::time_point now) {
    const auto elapsed = now - frame_start;
    // A start later than now counts as 0 ms, not as a negative time.
    frame.last_ms = elapsed.count() < 0 ? 0.0f : std::chrono::duration<float, std::milli>(elapsed).count();
    frame.times.push_back(frame.last_ms);
    // One time is added per call, so removing one is enough to stay within the limit.
    if (frame.times.size() > kFrameTimesKept) frame.times.pop_front();
    if (!frame.first_after) frame.first_after = now - started_at;
}

std::string App::window_title() const {
    const Document* doc = active_document();
    if (!doc) return "Pendrasolve";
    std::string title = doc->tab_name();
    if (doc->modified()) title += " \xE2\x97\x8F";
    title += " \xE2\x80\x94 Pendrasolve";
    return title;
}

void App::session_changed() {
    // The state file is saved only by runs that read it (never by test, demo and benchmark runs),
    // which always have the saver.
    if (run.session_saving && services.save_session) services.save_session(*this);
}

}  // namespace quorvel
