/*
 * Turns the two typed times into a byte range of the active document and gives it to the tool that
 * asked. set_time_range checks and stores the texts; resolve_time_range answers from the stored
 * range or starts a worker over a snapshot; take stores the worker's answer and runs the waiting
 * tool again. Request numbers tie an answer to the latest request, and the document version ties
 * the bytes to the text they were found in.
 */
#include "app/logs/values/time_range.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <utility>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_ops.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "log/times.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {

namespace {

// How far around the caret its line is looked for.
constexpr std::uint64_t kCaretLineLimit = 65'536;

// The range's state lives in the window object, so it is kept and reached the same way whether the
// window is open or closed.
TimeRangeWindow& range_record(App& app) { return app.windows.find<TimeRangeWindow>(); }
const TimeRangeWindow& range_record(const App& app) { return app.windows.find<TimeRangeWindow>(); }

// The first of the non-empty texts that is not a time, trimmed.
std::optional<std::string> not_a_time(std::string_view from, std::string_view to) {
    // An empty text is an open end, not an error, so it is skipped. With two bad texts only the
    // from text is reported.
    for (const std::string_view text : {utf8::trim_white_space(from), utf8::trim_white_space(to)}) {
        if (!text.empty() && !parse_user_time(text)) return std::string(text);
    }
    return std::nullopt;
}

// No value means an open end. A text that does not parse gives the same result, so not_a_time has
// to run first, or a typing error would silently widen the range.
std::optional<Timestamp> bound(std::string_view text) {
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return parse_user_time(trimmed);
}

}  // namespace

// Setting the flag only asks the worker to stop, and its answer may still arrive. With pending_
// empty, or holding a later request number, take counts that answer as stale.
void TimeRangeWindow::drop_pending() {
    if (pending_ && pending_->job) pending_->job->set();
    pending_.reset();
}

// Expects at least one text that is not blank: two blank ones fall through to the "up to" form
// with no time in it. set_time_range stores no such pair.
std::string time_range_description(std::string_view from, std::string_view to) {
    const std::string f(utf8::trim_white_space(from)), t(utf8::trim_white_space(to));
    if (!f.empty() && !t.empty()) return translate_format("between {from} and {to}", {{"from", f}, {"to", t}});
    if (!f.empty()) return translate_format("from {from}", {{"from", f}});
    return translate_format("up to {to}", {{"to", t}});
}

std::optional<std::string> time_range_text(const App& app) {
    const auto& applied = range_record(app).applied();
    if (!applied) return std::nullopt;
    return time_range_description(applied->from, applied->to);
}

void set_time_range(App& app, std::string from, std::string to) {
    TimeRangeWindow& record = range_record(app);
    record.drop_pending();
    // The old bytes must go with the old texts: resolve_time_range compares only the document and
    // its version, so bytes left here would be returned for the new times.
    record.applied_.reset();
    record.resolved_version_.reset();
    record.range_.reset();
    const bool empty = utf8::trim_white_space(from).empty() && utf8::trim_white_space(to).empty();
    if (!empty) {
        if (const auto bad = not_a_time(from, to)) {
            app.set_status(translate_format("Not a time: {text}", {{"text", *bad}}));
            return;
        }
        record.applied_ = TimeRangeWindow::Texts{std::move(from), std::move(to)};
    }
    if (const Document* doc = app.active_document(); doc && filter_run(app, doc->id())) rerun_filter(app);
}

ResolvedTimeRange resolve_time_range(App& app, TimeRangeFollowUp follow_up, Levels levels) {
    TimeRangeWindow& record = range_record(app);
    Document* doc = app.active_document();
    if (!record.applied_ || !doc) return {};
    // One range is kept, for one document at one version. While a job runs, resolved_version_ is
    // empty and equals no version, so the 0 to 0 placeholder is not mistaken for a found range.
    if (record.range_ && record.range_->document_id == doc->id() && record.resolved_version_ == doc->version())
        return {ResolvedTimeRange::Kind::Range, FilterRange{record.range_->start, record.range_->end}};
    if (const auto bad = not_a_time(record.applied_->from, record.applied_->to)) {
        app.set_status(translate_format("Not a time: {text}", {{"text", *bad}}));
        return {};
    }
    const std::optional<Timestamp> from = bound(record.applied_->from), to = bound(record.applied_->to);
    // A call made while a job still runs replaces that job and its follow-up, so only the tool
    // that asked last runs again.
    record.drop_pending();
    const CancelFlag cancel;
    const std::uint64_t request = ++record.requests_;
    record.pending_ = PendingTimeRange{doc->id(), follow_up, levels.bits(), cancel, request};
    // The range in force now belongs to this document and waits for its bytes.
    record.range_ = ActiveTimeRange{doc->id(), 0, 0, 0};
    record.resolved_version_.reset();
    // Kept apart from resolved_version_ until the answer arrives, because the document may be
    // edited while the worker reads its snapshot.
    record.pending_version_ = doc->version();
    spawn_worker(thread_names::time_range, [text = doc->tree.snapshot(), from, to, cancel, request,
                                            sender = app.message_sender, repaint = app.repaint] {
        msg::TimeRangeResult result;
        result.request = request;
        const TimeSearchResult<ByteRange> found = time_range_to_byte_range(text, from, to, cancel);
        if (found) {
            // The last second counts in full: a to of 14:30:00 ends at 14:30:01, 1000 ms later.
            // Without a to text the end time is 0.
            result.result = msg::TimeRange{found->start, found->end, to ? to->ms + 1000 : 0};
        } else if (found.error() == TimeSearchFailure::Cancelled) {
            // The empty text marks a cancelled search, for which take shows no status.
            result.result = std::string();
        } else {
            result.result = std::string(translate("No timestamps found at the start of the file's lines."));
        }
        (void)sender.send(std::move(result));
        // Comes after the send, so that the frame it asks for can find the answer.
        notify(repaint);
    });
    return {ResolvedTimeRange::Kind::Pending, {}};
}

void take_time_range_result(App& app, Document* doc, AppMessage& message) {
    (void)app.windows.find<TimeRangeWindow>().take(app, doc, message);
}

bool TimeRangeWindow::take(App& app, Document*, AppMessage& message) {
    auto* m = std::get_if<msg::TimeRangeResult>(&message);
    if (!m) return false;
    if (!pending_ || pending_->request != m->request) {
        ++app.frame.stale_results;
        return true;
    }
    if (!range_) return true;
    // The request is taken; its job handle goes with it.
    const std::uint64_t document_id = pending_->document_id;
    const TimeRangeFollowUp action = pending_->action;
    const Levels levels = Levels::from_bits(pending_->levels);
    // Cleared before the follow-up runs: that tool resolves the range again and may store a new
    // pending request, which a later reset would lose.
    pending_.reset();
    if (const auto* range = std::get_if<msg::TimeRange>(&m->result)) {
        range_ = ActiveTimeRange{document_id, range->start, range->end, range->ends_at_ms};
        // After an edit made during the search this is already an old version, so the follow-up's
        // resolve searches again instead of using bytes that may have shifted.
        resolved_version_ = pending_version_;
    } else {
        // The texts go as well, so the follow-up resolves to no range; if they stayed, it would
        // start the same failing search again.
        range_.reset();
        applied_.reset();
        resolved_version_.reset();
        if (const auto& text = std::get<std::string>(m->result); !text.empty()) app.set_status(text);
    }
    const Document* active = app.active_document();
    // With another tab active the range is kept but the tool does not run, since the follow-ups
    // are not told which document was meant.
    if (!active || active->id() != document_id) return true;
    // The tool that waited runs again, with the range now known (or without one after an error).
    switch (action) {
    case TimeRangeFollowUp::StartFilter: start_filter(app); break;
    case TimeRangeFollowUp::FindAll: find_all(app); break;
    case TimeRangeFollowUp::LevelFilter: apply_level_filter(app, levels); break;
    case TimeRangeFollowUp::RerunFilter: rerun_filter(app); break;
    }
    return true;
}

void TimeRangeWindow::open(const App& app) {
    (void)app;
    if (applied_) {
        from_ = applied_->from;
        to_ = applied_->to;
    }
    open_ = true;
}

void TimeRangeWindow::draw(const App&, WindowFrame&) {
    // Drawing gets a const App and only records the choice; apply acts on it.
    choice_.reset();
    ToolWindow window("time-range", translate("Time range"), ToolWindowOptions{});
    // A window that fits its content settles in its second frame, which nothing else asks for.
    appearing_ = ImGui::IsWindowAppearing();
    if (window.visible()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextUnformatted(translate("Filter, Find All and the level bar read only the lines between these times "
                                         "(\"14:30\", \"2024-05-01 14:30:00\"; either may be empty)."));
        ImGui::PopTextWrapPos();
        if (ImGui::BeginTable("time-range", 2)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(translate("From"));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(200);
            ImGui::InputText("##from", &from_);
            note_item("time-range/from", true, from_);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(translate("To"));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(200);
            ImGui::InputText("##to", &to_);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Up to and including this second"));
            note_item("time-range/to", true, to_);
            ImGui::EndTable();
        }
        // The literal is split because a hex escape takes in every hex digit after it: joined, the
        // 3 and 0 of "30" would become part of \xB1.
        if (ImGui::Button(translate("\xC2\xB1" "30 s around the caret"))) choice_ = Around{30'000};
        note_item("time-range/around-30s");
        ImGui::SameLine();
        if (ImGui::Button(translate("\xC2\xB1" "5 min around the caret"))) choice_ = Around{300'000};
        note_item("time-range/around-5min");
        ImGui::Separator();
        if (ImGui::Button(translate("Apply"))) choice_ = Apply{};
        note_item("time-range/apply");
        ImGui::SameLine();
        if (ImGui::Button(translate("Clear"))) choice_ = Clear{};
        note_item("time-range/clear");
    }
    if (window.closed() && !choice_) choice_ = Close{};
}

void TimeRangeWindow::apply(App& app) {
    if (!open_) return;
    if (std::exchange(appearing_, false)) notify(app.repaint);
    // Taken out of the member, so one click acts once.
    const auto choice = std::exchange(choice_, std::nullopt);
    bool go = chosen<Apply>(choice) != nullptr;
    if (const Around* around = chosen<Around>(choice)) {
        const Document* doc = app.active_document();
        const std::optional<LineSpan> line = doc ? line_around(*doc, doc->caret(), kCaretLineLimit) : std::nullopt;
        const std::optional<Timestamp> time = line ? line_timestamp(doc->tree, line->start) : std::nullopt;
        if (!time || !time->present()) {
            app.set_status(std::string(translate("The caret's line has no timestamp.")));
        } else {
            // With a caret line at 14:30:00, a half-width of 30'000 ms gives 14:29:30 to 14:30:30.
            // The result goes back through the text fields, so it is parsed like typed input.
            from_ = format_timestamp(time->ms - around->half_ms, time->has_date, true);
            to_ = format_timestamp(time->ms + around->half_ms, time->has_date, true);
            go = true;
        }
    }
    if (chosen<Clear>(choice)) {
        from_.clear();
        to_.clear();
        go = true;
    }
    if (go) {
        open_ = false;
        // Passes copies, so a refused text is still in its field when the window opens again.
        set_time_range(app, from_, to_);
        return;
    }
    if (chosen<Close>(choice)) open_ = false;
}

}  // namespace quorvel
