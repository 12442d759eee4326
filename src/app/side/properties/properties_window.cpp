/*
 * Draws the properties window for one document and runs the two workers behind it, one counting
 * the text and one computing its digest. Starting either worker hands it a snapshot of the text
 * and copies of the job's flag, progress and state, and drawing then reads that state once a
 * frame. Drawing sees the app as const, so button presses are recorded as requests, and the apply
 * step that follows carries them out. The job is tied to a document by its id, which is looked up
 * afresh wherever the document is needed, because tabs can move or close in the meantime.
 */
#include "app/side/properties/properties_window.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "log/timestamp.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// Sets the cancel flags before letting go of the job. The workers hold their own copies of what
// they need, so a reset alone would leave them reading a long text for a window that no longer
// shows it. Does nothing when there is no job.
void drop(std::optional<PropertiesJob>& job) {
    if (!job) return;
    job->cancel.set();
    if (job->sha_cancel) job->sha_cancel->set();
    job.reset();
}

// A text without breaks leaves the switch and gets the dash below. There is no default case, so a
// compiler that warns about unhandled enumerators can point here when a kind is added.
std::string_view break_style(LineBreakKind kind) {
    switch (kind) {
    case LineBreakKind::Lf: return "LF";
    case LineBreakKind::Crlf: return "CRLF";
    case LineBreakKind::Cr: return "CR";
    case LineBreakKind::Mixed: return "Mixed";
    case LineBreakKind::None: break;
    }
    return "\xE2\x80\x94";
}

// Leaves the cursor in the value cell, so a caller can follow it with SameLine and a button on the
// same row. With an empty `item` the value is drawn but not noted for the probe.
void row(std::string_view label, std::string_view value, std::string_view item = {}) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    outside_text(label);
    ImGui::TableSetColumnIndex(1);
    // Wrapped at the cell's edge: a path longer than the room goes on over more lines.
    ImGui::PushTextWrapPos(0);
    outside_text(value);
    ImGui::PopTextWrapPos();
    if (!item.empty()) note_item(fmt::format("properties/{}", item), true, value);
}

}  // namespace

namespace {

// The digest in the monospace font at the size of the text around it, so that its 64 digits
// read as one even column (without the monospace face: the widget font).
void monospace_text(const std::string& text) {
    ImFont* mono = widget_monospace_font();
    if (!mono) {
        outside_text(text);
        return;
    }
    const float size = ImGui::GetFontSize();
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The draw list paints without taking part in the layout. The text is therefore measured
    // first, and a Dummy of that size takes its place, so that the Copy button lands after the
    // digest and the noted item has its extent.
    const ImVec2 extent = mono->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    ImGui::GetWindowDrawList()->AddText(mono, size, ImGui::GetCursorScreenPos(), ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    ImGui::Dummy(extent);
}

}  // namespace

// Whole days give the date and the remainder gives the time; seconds are cut off, not rounded. For
// a time 113,400 seconds after the start of 1970, the day is 1 and 27,000 seconds remain: 27,000 /
// 3600 is 7 and 450 % 60 is 30, so the text is "1970-01-02 07:30".
std::string format_file_time(std::uint64_t file_time) {
    constexpr std::uint64_t kUnixEpoch = 116'444'736'000'000'000ULL;
    // The subtraction below is unsigned, so an earlier time would wrap round to a huge date.
    if (file_time < kUnixEpoch) return {};
    const std::int64_t seconds = std::int64_t((file_time - kUnixEpoch) / 10'000'000ULL);
    const std::chrono::sys_days day{std::chrono::days(seconds / 86400)};
    const std::chrono::year_month_day ymd(day);
    const std::int64_t in_day = seconds % 86400;
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), in_day / 3600,
                       (in_day / 60) % 60);
}

// Runs again for a document that already has the window: the old job is dropped and the count
// starts afresh on the present text. Without a ready document the window is left as it was.
void start_properties(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    std::optional<PropertiesJob>& job = app.windows.find<PropertiesWindow>().job();
    drop(job);
    PropertiesJob j;
    j.document_id = doc->id();
    j.version = doc->version();
    // The snapshot is taken here, before the worker starts, so the worker reads a fixed text while
    // the user goes on editing. The lambda captures by value because `j` is moved from below and
    // the job may be dropped while the worker still runs.
    spawn_worker(thread_names::properties, [text = doc->tree.snapshot(), cancel = j.cancel, progress = j.progress,
                                            state = j.state, repaint = app.repaint] {
        properties_job(text, cancel, progress, state, repaint);
    });
    job = std::move(j);
    notify(app.repaint);
}

// Needs an open window, whose job supplies the document's id and the shared state. The snapshot is
// a new one, taken at the moment of asking, so the digest covers the text as it stands then.
void start_sha256(App& app) {
    std::optional<PropertiesJob>& job = app.windows.find<PropertiesWindow>().job();
    if (!job) return;
    Document* doc = app.find_tab(job->document_id);
    if (!doc) return;
    // A digest still under way is told to stop before its flag is replaced. The new run needs a
    // fresh flag, as the old one stays set and would end it at once.
    if (job->sha_cancel) job->sha_cancel->set();
    job->sha_cancel = CancelFlag();
    job->sha_progress = ProgressPair::new_pair(doc->text_length());
    // Cleared before the worker starts, since clearing afterwards could wipe out the result of a
    // short text. Resetting the failure mark also lets the window show the progress bar again in
    // place of the button.
    job->state.update([](PropertiesState& s) {
        s.sha256.reset();
        s.sha_failed = false;
    });
    spawn_worker(thread_names::sha256, [text = doc->tree.snapshot(), cancel = *job->sha_cancel, progress = *job->sha_progress,
                                        state = job->state, repaint = app.repaint] {
        std::optional<std::string> digest = sha256_of_document(text, cancel, &progress, repaint);
        // A missing digest means either a failed read or a cancelled run. Checking the flag tells
        // them apart, so that a run stopped on purpose is not reported as a failure.
        state.update([&](PropertiesState& s) {
            if (digest) s.sha256 = std::move(digest);
            else if (!cancel.is_set()) s.sha_failed = true;
        });
        notify(repaint);
    });
}

// The precondition of draw, which dereferences both the job and the tab's index without checking
// them again.
bool PropertiesWindow::shown(const App& app) const { return job_ && app.tab_index_of(job_->document_id).has_value(); }

void PropertiesWindow::draw(const App& app, WindowFrame&) {
    // Requests start empty in each drawn frame, so a press is recorded just in the frame in which
    // it happened.
    requests_ = {};
    const Document& doc = *app.tabs[*app.tab_index_of(job_->document_id)];
    // One copy serves the whole frame. Reading the shared state again for each row could mix
    // figures from two stages of the count.
    const PropertiesState state = job_->state.get();
    ToolWindow window("properties", translate_format("Properties of {name}", {{"name", doc.tab_name()}}), ToolWindowOptions{});
    if (window.visible()) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 2));
        // The values get the width of the widest of them (the path, the digest and its button)
        // as far as the main window has room; a longer path wraps inside its cell.
        const ImGuiStyle& style = ImGui::GetStyle();
        // The column has a fixed width, so it is measured from the translated labels. A row added
        // below needs its label in this list too, or a long translation may be cut off.
        float label_width = 0;
        for (const char* label : {"Unpacked from", "File", "Size", "Reading", "Encoding", "Read-only", "Changed on disk",
                                  "Opened in", "Lines", "Line breaks", "Longest line", "NUL bytes", "Not UTF-8",
                                  "Ends with a line break", "First time", "Last time", "Span"})
            label_width = std::max(label_width, ImGui::CalcTextSize(translate(label)).x);
        // Put together in the same way as the text of the file row below, since it is used to
        // measure that row.
        std::string path_text;
        if (doc.packed_path) path_text = display_path(*doc.packed_path) + (doc.archive_member ? " \xE2\x80\xBA " + *doc.archive_member : "");
        else if (doc.path()) path_text = display_path(*doc.path());
        // Room for 64 characters and the Copy button is kept before a digest exists, so the column
        // does not jump when one arrives.
        const float digest_width =
            ImGui::CalcTextSize(std::string(64, 'd').c_str()).x + style.ItemSpacing.x + button_width(translate("Copy"));
        const float wanted = std::max({ImGui::CalcTextSize(path_text.c_str()).x, digest_width, 360.0f});
        // The 8 * 4 is the horizontal cell padding pushed above, on both sides of two columns.
        const float room = ImGui::GetMainViewport()->WorkSize.x - style.WindowPadding.x * 2 - label_width - 8 * 4 - 24;
        // The lower bound wins when the two conflict. With 900 wanted and 700 of room the width is
        // 700; with 50 of room it is 120, and the value then wraps in its cell.
        const float value_width = std::max(120.0f, std::min(wanted, room));
        if (ImGui::BeginTable("properties", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, label_width);
            ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthFixed, value_width);
            // An unpacked document is named by the archive it came from, even if it also has a
            // path of its own.
            if (doc.packed_path) {
                std::string from = display_path(*doc.packed_path);
                if (doc.archive_member) from += " \xE2\x80\xBA " + *doc.archive_member;
                row(translate("Unpacked from"), from, "file");
            } else if (doc.path()) {
                row(translate("File"), display_path(*doc.path()), "file");
            }
            const std::uint64_t length = doc.text_length();
            row(translate("Size"), fmt::format("{} ({} {})", format_size(length), group_thousands(length), translate("bytes")), "size");
            const SharedSource& source = doc.tree.source();
            row(translate("Reading"), translate(source && source->is_mapped() ? "mapped into memory" : "read in chunks"));
            const Encoding& encoding = doc.tree.encoding();
            row(translate("Encoding"), std::string(encoding_name(encoding.kind)) +
                                           (encoding.content_start ? std::string(translate(" with a byte order mark")) : ""));
            row(translate("Read-only"), translate(doc.packed_path ? "yes (a temporary copy)" : doc.read_only() ? "yes" : "no"));
            if (source && source->modified()) row(translate("Changed on disk"), format_file_time(*source->modified()));
            if (doc.open_took)
                row(translate("Opened in"), fmt::format("{:.2f} s", std::chrono::duration<double>(*doc.open_took).count()));
            // A failure hides figures already counted, because a partial count would otherwise
            // look like the result for the whole text.
            if (!state.stats || state.failed) {
                row(translate("Lines"), translate(state.failed ? "Reading the document failed." : "counting\xE2\x80\xA6"), "lines");
            } else {
                const Stats& s = *state.stats;
                std::string lines = group_thousands(s.lines);
                if (!s.done) lines += fmt::format(" ({})", translate("counting\xE2\x80\xA6"));
                row(translate("Lines"), lines, "lines");
                // The style comes from the document and the three counts from the worker, so the
                // style can be on screen while the counts are still growing.
                row(translate("Line breaks"), fmt::format("{} \xC2\xB7 LF {} \xC2\xB7 CRLF {} \xC2\xB7 CR {}", break_style(doc.line_breaks),
                                                          group_thousands(s.lf), group_thousands(s.crlf), group_thousands(s.cr)),
                    "breaks");
                row(translate("Longest line"),
                    translate_format("{n} bytes, line {line}",
                                     {{"n", group_thousands(s.longest.length)}, {"line", group_thousands(s.longest.line + 1)}}),
                    "longest");
                ImGui::SameLine();
                if (ImGui::SmallButton(outside_label(translate("Go to"), "props-longest").c_str())) requests_.go_to_line = s.longest.line + 1;
                note_item("properties/go-longest");
                row(translate("NUL bytes"), group_thousands(s.nul), "nul");
                if (s.first_nul) {
                    ImGui::SameLine();
                    // Holds a byte offset, unlike the request above, which holds a line number;
                    // apply sends the two to different methods of the document.
                    if (ImGui::SmallButton(outside_label(translate("Go to the first"), "props-nul").c_str())) requests_.jump = *s.first_nul;
                }
                if (encoding.kind == EncodingKind::Utf8) {
                    row(translate("Not UTF-8"), translate_format("{n} bytes", {{"n", group_thousands(s.invalid_utf8)}}), "invalid");
                    if (s.first_invalid) {
                        ImGui::SameLine();
                        if (ImGui::SmallButton(outside_label(translate("Go to the first"), "props-invalid").c_str()))
                            requests_.jump = *s.first_invalid;
                    }
                }
                // Shown once the count is done, since how the text ends is not known before its
                // last byte has been read.
                if (s.done) row(translate("Ends with a line break"), translate(s.final_break ? "yes" : "no"), "final-break");
            }
            if (state.times) {
                row(translate("First time"), format_timestamp(state.times->first.ms, state.times->first.has_date, true));
                row(translate("Last time"), format_timestamp(state.times->last.ms, state.times->last.has_date, true));
                // Times without a date cannot be subtracted in a meaningful way: from 23:00 to
                // 01:00 would come out as minus 22 hours. The span therefore needs a date on both
                // ends.
                if (state.times->first.has_date && state.times->last.has_date) {
                    std::string span = format_duration(state.times->last.ms - state.times->first.ms);
                    while (!span.empty() && span.front() == '+') span.erase(0, 1);
                    row(translate("Span"), span);
                }
            }
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            outside_text("SHA-256");
            ImGui::TableSetColumnIndex(1);
            // Refreshed with the rows, so that Copy hands over the digest on screen. It is empty
            // while there is none, and apply then copies nothing.
            digest_ = state.sha256.value_or("");
            // This cell shows the digest, a progress bar or the Compute button. The progress pair
            // stays set after a failed run, so it is the failure mark that brings the button back.
            if (state.sha256) {
                monospace_text(*state.sha256);
                note_item("properties/sha256", true, *state.sha256);
                ImGui::SameLine();
                if (ImGui::SmallButton(outside_label(translate("Copy"), "props-copy").c_str())) requests_.copy = true;
                note_item("properties/copy");
            } else if (job_->sha_progress && !state.sha_failed) {
                const float fraction = float(job_->sha_progress->fraction());
                ImGui::ProgressBar(fraction, ImVec2(160, 0));
                note_item("properties/sha256-progress");
            } else {
                // A digest that failed says so and can be asked for again.
                if (state.sha_failed) {
                    outside_text(translate("Reading the document failed."));
                    ImGui::SameLine();
                }
                if (ImGui::SmallButton(outside_label(translate("Compute"), "props-compute").c_str())) requests_.compute = true;
                note_item("properties/compute");
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        // Goes away when the count finishes or fails; until the first partial record arrives there
        // are no stats, which counts as unfinished.
        if (!state.failed && (!state.stats || !state.stats->done)) {
            const float fraction = float(job_->progress.fraction());
            ImGui::ProgressBar(fraction, ImVec2(260, 0));
        }
        if (doc.modified() || doc.version() != job_->version) outside_text(translate("The figures include the unsaved changes."));
        // The window fits its rows a frame after they change: until its place holds still, one
        // more frame, so that what is on screen (and in the probe) is where it stays.
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        const std::array<float, 4> place{pos.x, pos.y, size.x, size.y};
        settling_ = place != place_;
        place_ = place;
    }
    // Stands outside the visible block, so that a close is noticed even in a frame in which the
    // contents are not drawn.
    if (window.closed()) requests_.close = true;
}

// Carries out what draw recorded. It first drops the job of a closed tab, which also stops that
// job's workers, because the steps below work on the job's document.
void PropertiesWindow::apply(App& app) {
    if (job_ && !app.tab_index_of(job_->document_id)) drop(job_);
    if (!job_) return;
    // Taken out and cleared in one step, so a press acts once even if the window is not drawn
    // before the next call.
    const Requests r = std::exchange(requests_, {});
    if (std::exchange(settling_, false)) notify(app.repaint);
    // The window stays with its document while the user looks at another tab, so that document's
    // tab is brought to the front before the jump.
    if (const auto index = app.tab_index_of(job_->document_id); index && (r.go_to_line || r.jump)) {
        app.active_tab = *index;
        Document& doc = *app.tabs[*index];
        if (r.go_to_line) doc.go_to_line(*r.go_to_line);
        if (r.jump) doc.jump_to_offset(*r.jump);
    }
    if (r.compute) start_sha256(app);
    if (r.copy && !digest_.empty()) (void)copy_or_show_refusal(app, digest_);
    // Comes last because the requests above still use the job.
    if (r.close) drop(job_);
}

void run_properties(CommandContext& context, Command) { start_properties(context.app); }
// The same condition that start_properties checks, so the command is offered when it would have an
// effect.
bool when_properties(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

}  // namespace quorvel
