/*
 * Draws the list of matches from a folder search, and the window that starts such a search. Both
 * work in two steps: draw gets a const App and records the user's click in choice_, then apply
 * acts on it with an App it may change. A start puts a new run into the panel, and a worker keeps
 * writing that run's results while the panel draws, so their contents are read under their mutex.
 * A hit opened in a tab still loading leaves its selection in pending_, for a later apply to make.
 * The query belongs to the search bar: the window copies it at each draw and hands an edit back in
 * apply.
 */
#include "app/find/filter/find_in_files_window.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/document/document.h"
#include "app/shell/file_dialog.h"
#include "app/side/folder/folder_ops.h"
#include "app/ui/take_keyboard.h"
#include "app/app.h"
#include "app/format.h"
#include "app/find/search/search_bar.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "i18n.h"
#include "utf8.h"
#include "view/fonts/widget_font.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr float kRowFontPoints = 14;

std::string relative_shown(const fs::path& file, const fs::path& folder) {
    const fs::path rel = file.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") return display_path(file);
    return display_path(rel);
}

}  // namespace

bool FilesPanel::shown(const App&) const { return run_.has_value(); }

// Needs a run: run_ is dereferenced unchecked, and shown is what tells whether there is one. At
// most one choice comes out of a draw, a later control's click replacing an earlier one's.
void FilesPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    const FindInFilesRun& run = *run_;
    DockedPanel panel("files", *this, 240);
    FindInFilesResults head;
    {
        // Held just for this copy, so that measuring and drawing the header does not keep the
        // search threads from adding hits.
        std::lock_guard lock(run.results->mutex);
        const FindInFilesResults& r = run.results->results;
        head.files_total = r.files_total;
        head.files_done = r.files_done;
        head.binary_skipped = r.binary_skipped;
        head.stopped = r.stopped;
        head.listing_cut = r.listing_cut;
        head.done = r.done;
        head.elapsed = r.elapsed;
        // At most three errors are shown, however many files failed; the min keeps the end
        // iterator within a shorter list.
        head.errors.assign(r.errors.begin(), r.errors.begin() + std::ptrdiff_t(std::min<std::size_t>(3, r.errors.size())));
        // The header needs just the two counts, so these are blank elements and no path or line
        // text is copied. The rows below read the real entries from the shared results.
        head.files.resize(r.files.size());
        head.hits.resize(r.hits.size());
    }
    ImGui::AlignTextToFramePadding();
    // The header's parts, each drawn whole: Search again and the close box hold the right end of
    // the first row, and a part that would reach under them, or past the edge of a later row,
    // begins the next row.
    struct HeadPart {
        std::string text;
        bool weak = false;
        std::string_view id;  // for tests; empty: none
        std::string noted;    // the text the tests read, when it is not the drawn one
    };
    std::vector<HeadPart> parts;
    const std::string count = translate_format("{n} matches of \xE2\x80\x9C{p}\xE2\x80\x9D in {files} files",
                                               {{"n", group_thousands(head.hits.size())},
                                                {"p", run.query.pattern},
                                                {"files", group_thousands(head.files.size())}});
    // The last field keeps the count's text as it was before one_row_text and widget_text changed
    // it for drawing.
    parts.push_back({widget_text(one_row_text(count)), false, "files/count", count});
    parts.push_back({widget_text(one_row_text(translate_format("searched {done} of {total} files in {dir}",
                                                               {{"done", group_thousands(head.files_done)},
                                                                {"total", group_thousands(head.files_total)},
                                                                {"dir", display_path(run.folder)}}))),
                     true});
    // The number shown is the constant, not the run's own cap; they agree because
    // start_find_in_files leaves the request's hit_cap at its default.
    if (head.stopped) parts.push_back({translate_format("(stopped at {n})", {{"n", group_thousands(kMaxFindInFilesHits)}})});
    // The walk lists at most this many files; say so rather than look complete.
    if (head.listing_cut)
        parts.push_back({translate_format("(only the first {n} files were searched)", {{"n", group_thousands(head.files_total)}})});
    if (head.binary_skipped > 0)
        parts.push_back({translate_format("{n} binary files skipped", {{"n", std::to_string(head.binary_skipped)}}), true});
    // A run whose folder could not be listed ends without an elapsed time, so done alone is not
    // enough. The time is in nanoseconds: 1,500,000,000 shows as 1.50s.
    if (head.done && head.elapsed)
        parts.push_back({fmt::format("{} {:.2f}s", translate("in"), double(head.elapsed->count()) / 1e9), false, "files/took"});

    const ImGuiStyle& style = ImGui::GetStyle();
    const float left = ImGui::GetCursorPosX();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const std::string again = std::string(translate("Search again"));
    // Two labels, the frame padding on both sides of each button (hence four) and the gap between
    // them. A change to either button's label has to be made here too, or the pair no longer ends
    // at the right edge.
    const float width = ImGui::CalcTextSize(again.c_str()).x + ImGui::CalcTextSize("\xC3\x97").x +
                        style.FramePadding.x * 4 + style.ItemSpacing.x;
    // In a panel narrower than the buttons they start at the left edge rather than before it.
    const float buttons_x = std::max(left, right - width);
    ImGui::SetCursorPosX(buttons_x);
    if (ImGui::Button(again.c_str())) choice_ = SearchAgain{};
    note_item("files/again");
    ImGui::SameLine();
    // ImGui draws the label up to "##" and uses the whole of it for the id, so the width above
    // measures the cross alone.
    if (ImGui::Button("\xC3\x97##close-files")) choice_ = Close{};
    note_item("files/close");
    // Goes back to the start of the row the buttons are on, since they were drawn first to reserve
    // their place.
    ImGui::SameLine(left);
    // The first row ends one gap before the buttons. With the buttons at 500 and a gap of 8, the
    // limit is 492, so a part 100 wide that would start at 400 moves to the next row.
    float row_end = buttons_x - style.ItemSpacing.x;
    // Places a part `w` points wide after the one before it, on the next row when it does not fit.
    const auto place = [&](bool first, float w) {
        if (first) return;
        // SameLine comes before the test because it moves the cursor to where the part would
        // start. Once a row is broken the limit becomes the full width, and it stays so for later
        // rows. A part wider than a whole row is still drawn, on a row of its own.
        ImGui::SameLine();
        if (ImGui::GetCursorPosX() + w <= row_end) return;
        ImGui::NewLine();
        row_end = right;
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const HeadPart& part = parts[i];
        place(i == 0, ImGui::CalcTextSize(part.text.c_str()).x);
        if (part.weak) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        outside_text(part.text);
        if (part.weak) ImGui::PopStyleColor();
        if (!part.id.empty()) note_item(part.id, true, part.noted.empty() ? part.text : part.noted);
    }
    if (!head.done) {
        // The 140 is the bar width given to job_line below; the two must change together for the
        // bar and its button to wrap as one.
        place(false, 140 + style.ItemSpacing.x + button_width(translate("Cancel")));
        if (job_line("files", {.running = true, .fraction = run.progress.fraction(), .bar_width = 140, .starts_line = true})
                .cancel)
            choice_ = Cancel{};
    }
    const bool dark = is_dark(UiTheme(app.settings.theme));
    for (const std::string& e : head.errors) {
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark)));
        outside_text(widget_text(one_row_text(e)));
        ImGui::PopStyleColor();
    }
    const ImU32 path_colour = pack_abgr(role_text_colour(ColourRole::Info, dark));
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 match_bg = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    ImGui::BeginChild("##hits", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    {
        // The hits in the text's own monospace face and size (up to the rows' largest), as the other
        // result lists show their lines.
        const MonospaceRows font(app.settings.font_size, kRowFontPoints);
        // Measured while the row font is in use, as the line height depends on it. The clipper's
        // step is this height plus the item spacing, which is how far each selectable moves the
        // cursor; if they differed, the rows would drift from their scroll position.
        const float row_height = ImGui::GetTextLineHeight() + 2;
        ImGuiListClipper clipper;
        clipper.Begin(int(head.hits.size()), row_height + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step()) {
            // Taken anew for each step and held while its rows are drawn. The mutex is not
            // recursive, so nothing called in this loop may lock it: selected_hit compares
            // pointers without locking, but hit_count would deadlock here.
            std::lock_guard lock(run.results->mutex);
            const FindInFilesResults& r = run.results->results;
            // The clipper works from the count copied earlier, so the index is checked again
            // against the list as it stands under this lock.
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd && std::size_t(i) < r.hits.size(); ++i) {
                const FindInFilesHit& hit = r.hits[std::size_t(i)];
                // Names and lines may hold control characters (a line feed in a file name, a NUL in
                // a binary file): escapes keep each hit on its own row; each part is escaped on its
                // own so the match keeps its place.
                const std::string name = one_row_text(relative_shown(r.files[hit.file], run.folder));
                const std::string before = one_row_text(hit.text.substr(0, hit.text_start), RowTabs::Keep);
                const std::string match = one_row_text(hit.text.substr(hit.text_start, hit.text_end - hit.text_start), RowTabs::Keep);
                const std::string after = one_row_text(hit.text.substr(hit.text_end), RowTabs::Keep);
                const std::string parts[] = {widget_text(name), fmt::format(":{}  ", hit.line), widget_text(before),
                                             widget_text(match), widget_text(after)};
                // Runs parallel to the parts above, one colour for each.
                const ImU32 colours[] = {path_colour, weak, normal, normal, normal};
                float w = 0;
                for (const std::string& p : parts) w += ImGui::CalcTextSize(p.c_str()).x;
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::PushID(i);
                // The label draws no text: the selectable gives the click area and highlight, and
                // the coloured parts are painted over it. It fills the visible width at least, and
                // is wider for a long line so that the horizontal scrollbar can reach its end. The
                // pushed id keeps the rows, which share one label, apart.
                if (ImGui::Selectable("##hit", selected_hit() == std::size_t(i), 0, ImVec2(std::max(w, ImGui::GetContentRegionAvail().x), row_height)))
                    choice_ = OpenHit{std::size_t(i)};
                ImGui::PopID();
                note_item("files/row/" + std::to_string(i), true,
                          name + ":" + std::to_string(hit.line) + "  " + before + match + after);
                // Starts from the position saved before the selectable, which has since moved the
                // cursor to the next row.
                float x = at.x;
                ImDrawList* draw = ImGui::GetWindowDrawList();
                for (std::size_t k = 0; k < std::size(parts); ++k) {
                    const ImVec2 size = ImGui::CalcTextSize(parts[k].c_str());
                    // Index 3 is the match in the parts array, so a part added before it shifts
                    // this number. The fill goes in before the text, which would otherwise be
                    // covered.
                    if (k == 3) draw->AddRectFilled(ImVec2(x, at.y + 1), ImVec2(x + size.x, at.y + 1 + size.y), match_bg);
                    draw->AddText(ImVec2(x, at.y + 1), colours[k], parts[k].data(), parts[k].data() + parts[k].size());
                    x += size.x;
                }
            }
        }
        clipper.End();
    }
    // ImGui needs this call whatever BeginChild returned.
    ImGui::EndChild();
}

// A waiting selection is dealt with before the test for a run, so closing the panel does not lose
// it. It is dropped when its tab is gone or failed to load, made once the tab is ready, and
// otherwise kept for the next call.
void FilesPanel::apply(App& app) {
    if (pending_) {
        Document* doc = app.find_tab(pending_->document_id);
        if (!doc || doc->load_state.phase == LoadPhase::Failed) {
            pending_.reset();
        } else if (doc->ready()) {
            select_hit(*doc, pending_->start, pending_->end);
            pending_.reset();
        }
    }
    if (!run_) return;
    // Taken out as it is read, so that one click acts once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (const auto* open = std::get_if<OpenHit>(&*choice)) {
        open_hit(app, open->index);
    } else if (std::holds_alternative<Cancel>(*choice)) {
        // The run and its hits stay in the panel; the worker marks the results done when it has
        // stopped.
        run_->cancel.set();
    } else if (std::holds_alternative<SearchAgain>(*choice)) {
        // The current run is left alone here: start_find_in_files replaces it once the new query
        // and folder have passed its checks.
        app.windows.find<FindInFilesWindow>().reopen();
    } else {
        // Close is what remains of the choices draw makes. The cancel has to come before the
        // reset, which drops the panel's hold on the flag. The worker has its own shared pointer
        // to the results, so it can finish writing after the run is gone.
        run_->cancel.set();
        run_.reset();
        set_switched_on(false);
    }
}

// Locks the results' mutex, so it must not be called with that mutex held. The count can grow
// between calls while the search runs.
std::size_t FilesPanel::hit_count() const {
    if (!run_) return 0;
    std::lock_guard lock(run_->results->mutex);
    return run_->results->results.hits.size();
}

// An index means something just for the run it was picked in. Each run makes its own results
// object, so comparing the pointers lets an old selection lapse without anyone clearing it.
std::optional<std::size_t> FilesPanel::selected_hit() const {
    if (!run_ || selected_in_ != run_->results) return std::nullopt;
    return selected_;
}

// Replaces any selection still waiting for another tab. The result is empty when the match was
// selected at once, and also when the index is past the hits, so a bad index opens nothing.
void FilesPanel::open_hit(App& app, std::size_t index) {
    if (!run_) return;
    selected_ = index;
    selected_in_ = run_->results;
    pending_ = open_find_in_files_result(app, *run_, index);
}

bool FindInFilesWindow::shown(const App&) const { return open_; }

// Picks the folder in a fixed order: one asked for explicitly replaces what the field holds, then
// a folder already in the field stays, then the side bar's root, then the active document's
// folder. With none of these the field stays empty and the Find button is disabled.
void FindInFilesWindow::open(App& app) {
    open_ = true;
    focus_ = true;
    if (const std::optional<fs::path> asked = folder_asked_to_search(app)) {
        inputs_.folder = display_path(*asked);
        return;
    }
    if (!inputs_.folder.empty()) return;
    if (folder_side_bar(app).root) {
        inputs_.folder = display_path(*folder_side_bar(app).root);
    } else if (const Document* doc = app.active_document()) {
        // An unpacked copy lives in a temporary folder: the search goes where its archive is.
        const std::optional<fs::path> file = doc->origin_path() ? doc->origin_path() : doc->path();
        // A path that is a bare file name has no parent and leaves the field as it was.
        if (file && file->has_parent_path()) inputs_.folder = display_path(file->parent_path());
    }
}

// Does nothing when no chooser is set. An answer without paths keeps the typed folder, and an
// error goes to the status line, which is why this runs from apply and not from draw.
void FindInFilesWindow::browse_folder(App& app) {
    const FileChooser& choose = file_dialogs(app).choose_files;
    if (!choose) return;
    FileDialogRequest request{FileDialogRequest::Kind::Folder, std::string(translate("Folder"))};
    const std::string_view typed = utf8::trim_white_space(inputs_.folder);
    if (!typed.empty()) request.folder = fs::path(std::string(typed));
    FileDialogAnswer answer = choose(request);
    if (answer.error) app.set_status(*answer.error);
    if (!answer.paths.empty()) inputs_.folder = display_path(answer.paths.front());
}

void FindInFilesWindow::draw(const App& app, WindowFrame& frame) {
    choice_.reset();
    // The query is the search bar's: the fields show it as it is now, and an edit goes back to
    // the bar in apply.
    inputs_.query = search_bar_query(app);
    ToolWindow window("find-in-files", translate("Find in files"), ToolWindowOptions{});
    if (window.visible()) {
        // The fields line up after the longest label, however long its translation.
        float labels = 0;
        // These must be the same labels as the field calls below use, or a longer one would run
        // under its input.
        for (const char* label : {"Find", "Folder", "File names"}) labels = std::max(labels, text_width(translate(label)));
        const float field_x = ImGui::GetCursorPosX() + labels + ImGui::GetStyle().ItemSpacing.x * 2;
        const auto field = [&](const char* label, const char* id, std::string& text, const char* hint) {
            ImGui::AlignTextToFramePadding();
            outside_text(translate(label));
            ImGui::SameLine(field_x);
            ImGui::SetNextItemWidth(300);
            // True on Enter alone, though the text changes as the user types; plain edits are
            // therefore found by comparing the query further down.
            const bool entered = ImGui::InputTextWithHint(id, hint, &text, ImGuiInputTextFlags_EnterReturnsTrue);
            // Skips the "##" of the id, so "##find" is noted as find-in-files/find. Each id passed
            // in has to begin with those two characters.
            note_item(std::string("find-in-files/") + (id + 2), true, text);
            return entered;
        };
        // Cleared as it is used: the keyboard goes to the first field once after opening, and
        // later frames leave the focus where the user puts it.
        if (std::exchange(focus_, false)) take_keyboard_here();
        if (field("Find", "##find", inputs_.query.pattern, translate("text or regex"))) choice_ = Start{};
        const auto toggle = [&](const char* text, bool& flag, const char* tip, const char* name) {
            ImGui::SameLine();
            // The colour pushed for the state before the click is the one popped after it.
            const bool on = flag;
            if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
            if (ImGui::Button(text)) flag = !flag;
            if (on) ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate(tip));
            note_item(std::string("find-in-files/") + name, true, flag ? "1" : "0");
        };
        toggle("Aa", inputs_.query.case_sensitive, "Case sensitive", "case");
        toggle("W", inputs_.query.whole_word, "Whole word", "word");
        toggle(".*", inputs_.query.regex, "Regular expression (linear time)", "regex");
        if (field("Folder", "##folder", inputs_.folder, "")) choice_ = Start{};
        ImGui::SameLine();
        if (ImGui::Button(translate("Browse\xE2\x80\xA6"))) choice_ = Browse{};
        note_item("find-in-files/browse");
        if (field("File names", "##names", inputs_.names, translate("*.log *.txt (empty: all files)"))) choice_ = Start{};
        // An empty item for SameLine to follow, so that the checkbox lines up with the fields.
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::SameLine(field_x);
        ImGui::Checkbox(translate("Include sub-folders"), &inputs_.subfolders);
        ImGui::Dummy(ImVec2(0, 4));
        // This governs the button alone. Enter in a field chooses Start regardless, and
        // start_find_in_files then refuses an empty pattern or folder itself.
        const bool findable = !inputs_.query.pattern.empty() && !utf8::trim_white_space(inputs_.folder).empty();
        ImGui::BeginDisabled(!findable);
        if (ImGui::Button(translate("Find"))) choice_ = Start{};
        ImGui::EndDisabled();
        note_item("find-in-files/start", findable);
        ImGui::SameLine();
        if (ImGui::Button(translate("Cancel"))) choice_ = Close{};
        note_item("find-in-files/cancel");
    }
    // The query was copied from the bar at the top of this draw, so a difference here is an edit
    // made in this frame, by typing or by a toggle.
    query_edited_ = inputs_.query != search_bar_query(app);
    // A button or Enter in the same frame wins over the close box, and over Escape below.
    if (window.closed() && !choice_) choice_ = Close{};
    // Escape ends the window wherever the focus is, also in one of its fields.
    if (!choice_ && escape_pressed(frame)) choice_ = Close{};
}

void FindInFilesWindow::apply(App& app) {
    // Done before the choice is looked at, and also when there is none: the next draw copies the
    // bar's query over the fields, so an edit not handed back would be lost. The bar's invert
    // setting is passed through as it is.
    if (std::exchange(query_edited_, false)) put_in_search_bar(app, inputs_.query, search_bar_invert(app));
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (std::holds_alternative<Browse>(*choice)) {
        browse_folder(app);
    } else if (std::holds_alternative<Start>(*choice)) {
        FilesPanel& panel = app.windows.find<FilesPanel>();
        // Start puts the new run straight into the panel's own slot. When it is refused the window
        // stays open with its inputs, and the panel keeps the run it had.
        if (start_find_in_files(app, inputs_, panel.run())) {
            open_ = false;
            panel.set_switched_on(true);
        }
    } else {
        open_ = false;
    }
}

}  // namespace quorvel
