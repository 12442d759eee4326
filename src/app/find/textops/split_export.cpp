/*
 * Writes parts of a document out to new files: either the whole text cut into parts of a given
 * size or line count, or a range of lines chosen by number or by time. Each window works in two
 * steps: draw only edits the fields and records a choice, and apply then takes that choice, checks
 * the fields, closes the window and starts the work. The split and the line range first ask for a
 * folder or a target, then run in a background task on a snapshot of the text. The task reports by
 * a TaskFinished message followed by a repaint request. Ranges by time are handed to
 * export_lines_between_times instead.
 */
#include "app/find/textops/split_export.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "compress_out.h"
#include "app/format.h"
#include "app/logs/values/export_between.h"
#include "view/table_view.h"
#include "app/shell/file_dialog.h"
#include "app/tables/table_tabs.h"
#include "app/tabs/output_paths.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "filter.h"
#include "i18n.h"
#include "lines.h"
#include "split.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

// Reads a count of at least 1, dropping underscores, commas and spaces wherever they stand, so
// "1_000" and "1,000" both give 1000. Zero, a number too large for 64 bits and text holding
// anything else give nullopt, which the callers turn into an error in the window.
std::optional<std::uint64_t> parse_positive_count(std::string_view text) {
    std::string digits;
    for (const char c : utf8::trim_white_space(text)) {
        if (c == '_' || c == ',' || c == ' ') continue;
        digits += c;
    }
    // std::from_chars does not accept a plus sign, so one leading plus is removed by hand. Text
    // that was only a plus is then empty and refused by the next check.
    if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit and still succeeds, so the end is
    // compared too; without that "12x" would pass as 12.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
    return value;
}

// Reads a size in MB and returns bytes. A comma is a decimal point here, not a separator as in
// parse_positive_count: "1,5" becomes 1.5 and gives 1,572,864 bytes.
std::optional<std::uint64_t> parse_part_size(std::string_view text) {
    std::string number(utf8::trim_white_space(text));
    std::replace(number.begin(), number.end(), ',', '.');
    if (number.empty()) return std::nullopt;
    char* end = nullptr;
    const double mb = std::strtod(number.c_str(), &end);
    // Written as !(mb > 0) rather than mb <= 0 because strtod also accepts "nan", for which each
    // ordering comparison is false.
    if (end != number.c_str() + number.size() || !(mb > 0)) return std::nullopt;
    const double bytes = mb * 1'048'576.0;
    // Converting a double beyond the integer's range is undefined, so such sizes, infinity
    // included, are capped first. The maximum rounds up to 2^64 as a double, which is why the test
    // is >= and not >.
    if (bytes >= double(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(bytes);
}

TaskOutcome export_lines_to(const PieceTree& text, std::uint64_t first, std::uint64_t last, const fs::path& target,
                            const ProgressPair* progress, const CancelFlag& cancel) {
    // Both ends come from the line numbers where they are exact (a line near the end of a huge
    // indexed file is found at once); only otherwise are the breaks counted, with progress.
    if (progress) progress->total.store(text.len());
    const ProgressCounter* counted = progress ? &progress->done : nullptr;
    const std::uint64_t from_line = first > 0 ? first - 1 : 0;
    const FoundLineStart from = find_line_start(text, from_line, cancel, counted);
    // Tested before the result is read, so that a cancelled search is reported as cancelled and
    // not as a line that does not exist.
    if (cancel.is_set()) return {TaskOutcome::Cancelled{}};
    if (!from.found) {
        // Said in the status bar, with no file to offer: nothing was written.
        return {TaskOutcome::Done{translate_format("Line {n} does not exist.", {{"n", std::to_string(first)}}),
                                  std::nullopt}};
    }
    // The end is the start of the line after the larger of the two numbers, or the text's end.
    const FoundLineStart after = find_line_start(text, std::max(first, last), cancel, counted);
    // A cancelled search must not be taken for "no such line", which below means copying up to the
    // end of the text.
    if (cancel.is_set()) return {TaskOutcome::Cancelled{}};
    const std::uint64_t start = std::max(from.offset, text.encoding().content_start);
    // When last lies past the final line, the copy runs to the end of the text. The max keeps the
    // end from falling before the start, so the range is empty at worst.
    const std::uint64_t end = after.found ? std::max(after.offset, start) : text.len();
    CompressedCopyResult copied = save_compressed_copy(text, start, end, target, progress, cancel);
    switch (copied.kind) {
    case CompressedCopyResult::Kind::Saved: return {TaskOutcome::Done{std::move(copied.message), target}};
    case CompressedCopyResult::Kind::Cancelled: return {TaskOutcome::Cancelled{}};
    case CompressedCopyResult::Kind::Failed: break;
    }
    return {TaskOutcome::Failed{std::move(copied.message)}};
}

// Runs split_document and turns its result into what the task list shows. On success the first
// part is the file offered with the message, or none when the list of parts is empty.
TaskOutcome split_job(const PieceTree& text, const SplitOptions& options, const CancelFlag& cancel,
                      const ProgressPair& progress) {
    auto parts = split_document(text, options, cancel, progress);
    if (parts) {
        std::optional<fs::path> first;
        if (!parts->empty()) first = parts->front();
        return {TaskOutcome::Done{translate_format("Wrote {n} parts to {dir}.", {{"n", group_thousands(parts->size())},
                                                                               {"dir", display_path(options.folder)}}),
                                  std::move(first)}};
    }
    const SplitFailure& failure = parts.error();
    // The order of these tests matters: cancelling is not a failure, and a name already taken gets
    // its own message before the general cases.
    if (failure.error.kind == IoErrorKind::Cancelled) return {TaskOutcome::Cancelled{}};
    // The name that was taken: the first part's when the same split ran before.
    if (failure.error.kind == IoErrorKind::AlreadyExists && !failure.path.empty()) {
        return {TaskOutcome::Failed{translate_format("{file} already exists in that folder; nothing was written.",
                                                     {{"file", path_to_string_lossy(failure.path)}})}};
    }
    // describe_save_error needs a path to speak of; without one the error's own message is shown.
    if (failure.path.empty()) return {TaskOutcome::Failed{failure.error.message}};
    return {TaskOutcome::Failed{describe_save_error(failure.error, failure.path)}};
}

namespace {

// Draws the message in the theme's "bad" colour, or nothing when there is no error. The pushed
// colour has to be popped again, or it would tint whatever is drawn next.
void error_line(const App& app, const std::optional<std::string>& error, std::string_view id) {
    if (!error) return;
    const bool dark = is_dark(UiTheme(app.settings.theme));
    ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark)));
    outside_text(*error);
    ImGui::PopStyleColor();
    note_item(id, true, *error);
}

// The table grid of a tab shown as a table whose dialect is known, else none.
const TableGrid* shown_table(const App& app, const Document& doc) {
    return doc.table_view ? table_with_dialect(app, doc.id()) : nullptr;
}

// The name of the file on disk when the document has a path, else the tab's name; both windows
// build their output names from it.
std::string suggested_name(const Document& doc) {
    return doc.path() ? tab_name_of(*doc.path()) : doc.tab_name();
}

}  // namespace

void SplitFileWindow::draw(const App& app, WindowFrame& frame) {
    // The choice lasts for one frame, so a click from an earlier frame cannot be acted on again.
    choice_.reset();
    ToolWindow window("split-file", translate("Split file"), ToolWindowOptions{});
    if (window.visible()) {
        // Both radio buttons show the same label. The part after ## is not displayed but gives
        // each its own ImGui id; with equal ids they would clash.
        if (ImGui::RadioButton((std::string(translate("Parts of")) + "##size").c_str(), mode_ == 0)) mode_ = 0;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(70);
        ImGui::InputText("##size-field", &size_);
        note_item("split-file/size", true, size_);
        ImGui::SameLine();
        outside_text("MB");
        if (ImGui::RadioButton((std::string(translate("Parts of")) + "##lines").c_str(), mode_ == 1)) mode_ = 1;
        note_item("split-file/by-lines", true, mode_ == 1 ? "1" : "0");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90);
        ImGui::InputText("##lines-field", &lines_);
        note_item("split-file/lines", true, lines_);
        ImGui::SameLine();
        outside_text(translate("lines"));
        outside_text(translate("Compress the parts:"));
        ImGui::SameLine();
        // The order must match the kinds array in apply, since pack_ is an index into both. A new
        // format needs an entry in each, and a new count in the Combo call.
        const char* packs[] = {translate("no"), ".gz", ".zst", ".xz", ".bz2"};
        ImGui::SetNextItemWidth(80);
        ImGui::Combo("##split-pack", &pack_, packs, 5);
        // The header can only be repeated when the table has one.
        const Document* doc = app.active_document();
        const TableGrid* table = doc ? shown_table(app, *doc) : nullptr;
        if (table && table->has_header) {
            ImGui::Checkbox(translate("Repeat the header row in every part"), &repeat_header_);
            note_item("split-file/repeat-header", true, repeat_header_ ? "1" : "0");
        }
        // The note is longer than the rest is wide; the window fits its content, so the note
        // wraps at a width of its own.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 28);
        ImGui::TextDisabled("%s", translate("Parts end at line breaks and are named name.part001.ext, name.part002.ext, "
                                            "… in the folder you choose."));
        ImGui::PopTextWrapPos();
        error_line(app, error_, "split-file/error");
        if (ImGui::Button(translate("Choose folder and split…"))) choice_ = Go{};
        note_item("split-file/go");
    }
    // Outside the visible block, so closing works when the content is not drawn. A button pressed
    // in the same frame wins over Close.
    if ((window.closed() || escape_pressed(frame)) && !choice_) choice_ = Close{};
}

void SplitFileWindow::apply(App& app) {
    // Taking the choice out empties it, so it is carried out once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (std::holds_alternative<Close>(*choice)) {
        open_ = false;
        return;
    }
    // The unit depends on the mode: lines in mode 1, bytes otherwise. options.by_lines carries the
    // same distinction on to the split.
    const std::optional<std::uint64_t> amount = mode_ == 1 ? parse_positive_count(lines_) : parse_part_size(size_);
    if (!amount) {
        // Returns with the window still open, so the error appears beside the field and the text
        // can be corrected.
        error_ = std::string(translate("Enter a positive number."));
        return;
    }
    open_ = false;
    Document* doc = app.active_document();
    const FileDialogs& dialogs = file_dialogs(app);
    // With no ready document, or no folder dialog of either sort, the window closes without
    // starting anything.
    if (!doc || !doc->ready() || (!dialogs.choose_files && !dialogs.start_file_dialog)) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.title = std::string(translate("Folder for the parts"));
    if (doc->path() && doc->path()->has_parent_path()) request.folder = doc->path()->parent_path();
    SplitOptions options;
    options.by_lines = mode_ == 1;
    options.amount = *amount;
    options.name = suggested_name(*doc);
    const Compression kinds[] = {Compression::None, Compression::Gzip, Compression::Zstd, Compression::Xz,
                                 Compression::Bzip2};
    // The clamp keeps the index inside the array whatever pack_ holds.
    options.compression = kinds[std::clamp(pack_, 0, 4)];
    // A table is cut between records (never inside a quoted field); its header row starts every
    // part when the tab takes its first row as the header and the box is ticked.
    if (const TableGrid* table = shown_table(app, *doc)) {
        options.dialect = *table->dialect;
        options.table_mode = repeat_header_ && table->has_header ? SplitTableMode::RepeatedHeader : SplitTableMode::Table;
    }
    // The callback runs when the dialog answers, by which time the tab may have changed or gone.
    // It therefore holds a snapshot and the finished options, not doc; it is mutable because the
    // folder is filled in only then.
    ask_file_dialog(app, std::move(request), [text = doc->tree.snapshot(), options](App& app, FileDialogAnswer answer) mutable {
        // No path in the answer means that no folder was chosen, so no task starts.
        if (answer.paths.empty()) return;
        options.folder = answer.paths.front();
        start_task(app.tasks, std::string(translate("Splitting")),
                   [text, options, sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                       const ProgressPair progress{task.done, task.total};
                       TaskOutcome outcome = split_job(text, options, task.cancel, progress);
                       (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                       // Comes after the send, so that the frame it brings about can find the
                       // outcome waiting.
                       notify(repaint);
                   });
    });
}

void ExportLinesWindow::open(const Document& doc) {
    error_.reset();
    open_ = true;
    mode_ = 0;
    // A number typed right after the command replaces the first line's.
    focus_from_ = true;
    from_time_.clear();
    to_time_.clear();
    const std::uint64_t s = doc.selection_start();
    std::uint64_t e = doc.selection_end();
    // A selection that ends at the start of a line does not take that line.
    if (s < e) e -= std::min<std::uint64_t>(e - s, doc.tree.encoding().unit());
    from_ = std::to_string(doc.tree.line_of_offset(s).line + 1);
    to_ = std::to_string(doc.tree.line_of_offset(e).line + 1);
}

void ExportLinesWindow::draw(const App& app, WindowFrame& frame) {
    choice_.reset();
    // It fits its content: the time mode has one row more than the line mode.
    ToolWindow window("export-lines", translate("Export lines"), ToolWindowOptions{});
    if (window.visible()) {
        const auto field = [&](const char* label, const char* id, std::string& value, bool first) {
            ImGui::AlignTextToFramePadding();
            outside_text(translate(label));
            ImGui::SameLine(150);
            ImGui::SetNextItemWidth(120);
            if (first && std::exchange(focus_from_, false)) {
                // A field still being edited keeps the toolkit's copy of its text: opening afresh
                // must show the new selection's line.
                if (ImGui::GetActiveID() == ImGui::GetID(id)) ImGui::ClearActiveID();
                take_keyboard_here();
                select_from_ = true;
            }
            // The toolkit puts a field's caret back where its last use left it unless told to
            // select: a second opening would add the typed digits to the line number.
            ImGui::InputText(id, &value, first && select_from_ ? ImGuiInputTextFlags_AutoSelectAll : ImGuiInputTextFlags_None);
            // The select flag stays set from frame to frame until the field is active, because the
            // keyboard may reach it later than the frame that asked.
            if (first && ImGui::IsItemActive()) select_from_ = false;
            // id + 2 skips the two # signs, so "##from" is noted as "export-lines/from".
            note_item(std::string("export-lines/") + (id + 2), true, value);
        };
        if (ImGui::RadioButton(translate("Line numbers"), mode_ == 0)) mode_ = 0;
        note_item("export-lines/mode-lines");
        ImGui::SameLine();
        if (ImGui::RadioButton(translate("Between times"), mode_ == 1)) mode_ = 1;
        note_item("export-lines/mode-times");
        // Only the chosen mode's fields are drawn, but both pairs stay in members, so switching
        // back and forth keeps what was typed.
        if (mode_ == 0) {
            field("From line", "##from", from_, true);
            field("To line (inclusive)", "##to", to_, false);
        } else {
            const auto time_field = [&](const char* label, const char* id, const char* hint, std::string& value) {
                ImGui::AlignTextToFramePadding();
                outside_text(translate(label));
                ImGui::SameLine(150);
                ImGui::SetNextItemWidth(180);
                ImGui::InputTextWithHint(id, hint, &value);
                note_item(std::string("export-lines/") + (id + 2), true, value);
            };
            time_field("From", "##from-time", "2024-05-01 14:00", from_time_);
            time_field("To (inclusive)", "##to-time", "14:30", to_time_);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400);
            ImGui::TextDisabled("%s", translate("The log's lines in time order are found by binary search; an empty "
                                                "field means its start or end."));
            ImGui::PopTextWrapPos();
        }
        ImGui::TextDisabled("%s", translate("The lines are copied to a new file; the document does not change."));
        error_line(app, error_, "export-lines/error");
        if (ImGui::Button(translate("Save as…"))) choice_ = Go{};
        note_item("export-lines/go");
    }
    if ((window.closed() || escape_pressed(frame)) && !choice_) choice_ = Close{};
}

void ExportLinesWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (std::holds_alternative<Close>(*choice)) {
        open_ = false;
        return;
    }
    if (mode_ == 1) {
        const std::string_view from = utf8::trim_white_space(from_time_), to = utf8::trim_white_space(to_time_);
        const std::optional<Timestamp> a = from.empty() ? std::nullopt : parse_user_time(from);
        const std::optional<Timestamp> b = to.empty() ? std::nullopt : parse_user_time(to);
        // One empty field is an open end, two are refused, and a field with text must parse. An
        // empty "from" with "14:30" passes a as nullopt, meaning from the log's start.
        if ((from.empty() && to.empty()) || (!from.empty() && !a) || (!to.empty() && !b)) {
            error_ = std::string(translate("Enter a time like 2024-05-01 14:00:00 or 14:30."));
            return;
        }
        open_ = false;
        export_lines_between_times(app, a, b);
        return;
    }
    const auto a = parse_positive_count(from_), b = parse_positive_count(to_);
    // Equal numbers are allowed and export a single line.
    if (!a || !b || *a > *b) {
        error_ = std::string(translate("Enter two line numbers, the first not larger than the second."));
        return;
    }
    open_ = false;
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    const std::string name = suggested_name(*doc) + ".lines-" + std::to_string(*a) + "-" + std::to_string(*b) + ".txt";
    ask_output_path_then(app, translate("Export lines"), name,
                         [text = doc->tree.snapshot(), first = *a, last = *b](App& app, const fs::path& target) {
        // The escapes are the UTF-8 bytes of an en dash. A hex escape runs on over any hex digits
        // after it, so the text that follows must not begin with one; the brace ends it here.
        const std::string label = translate_format("Exporting lines {a}\xE2\x80\x93{b}",
                                                   {{"a", std::to_string(first)}, {"b", std::to_string(last)}});
        start_task(app.tasks, label,
                   [text, first, last, target, sender = app.message_sender,
                    repaint = app.repaint](TaskEntry task) {
                       const ProgressPair progress{task.done, task.total};
                       TaskOutcome outcome = export_lines_to(text, first, last, target, &progress, task.cancel);
                       (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                       notify(repaint);
                   });
                         });
}

}  // namespace quorvel
