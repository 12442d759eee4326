/*
 * Draws the comparison's panel: a status line with a toolbar, the options for the next run, and
 * the list of differences. Drawing gets the app as const; a click is recorded as a choice, and
 * apply carries it out afterwards. draw relies on shown having found both a session and a
 * side-by-side state. The job fills the shared result from its own thread, so the panel reads it
 * through the slot's update. The option boxes edit the panel's settings, while the session keeps
 * those the shown result was made with.
 */
#include "app/comparison/compare/diff_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/comparison/compare/compare_commands.h"
#include "app/comparison/compare/patch_ops.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "compare/panel_diff.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

// Bytes read from each side for one row's preview, so a change of many megabytes costs no more to
// draw than a short one.
constexpr std::uint64_t kPreviewBytes = 160;

bool dark_theme(const App& app) { return is_dark(UiTheme(app.settings.theme)); }

std::string two_decimals(double seconds) { return fmt::format("{:.2f}", seconds); }

std::string heading_of(const CompareSession& s) {
    const std::string file = s.other_path ? display_path(*s.other_path) : std::string();
    switch (s.target.kind) {
    case CompareTarget::Kind::File: return translate_format("Compare with {file}", {{"file", file}});
    case CompareTarget::Kind::Saved: return std::string(translate("Unsaved edits compared with the saved file"));
    case CompareTarget::Kind::Backup: return translate_format("Compare with the backup {file}", {{"file", file}});
    }
    return {};
}

// One differing field is enough to offer another run. A setting added to CompareSettings has to be
// compared here too, or changing it would not bring up the button.
bool same_settings(const CompareSettings& a, const CompareSettings& b) {
    return a.mask == b.mask && a.ignore_white_space == b.ignore_white_space && a.ignore_case == b.ignore_case &&
           a.ignore_timestamps == b.ignore_timestamps;
}

// No value means the bytes could not be read, shown as an ellipsis; an empty string is a real but
// empty text and stays empty.
std::string preview_of(const Encoding& encoding, const std::optional<std::string>& bytes) {
    if (!bytes) return "\xE2\x80\xA6";
    return printable_preview(encoding.decode_to_string(*bytes));
}

}  // namespace

// Cuts the text to its first line and puts a middle dot for each control character, so that a row
// stays one line high: a, tab, b, CR, LF, c gives a, dot, b. Without a newline find returns npos
// and substr takes the whole text.
std::string printable_preview(std::string_view decoded) {
    std::string_view line = decoded.substr(0, decoded.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Bytes from 0x80 up belong to UTF-8 sequences and pass through, apart from the controls
        // handled next. The cast to unsigned matters: as negative chars they would count as below
        // 0x20.
        if (c < 0x20 || c == 0x7F) {
            out += "\xC2\xB7";
        } else if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
            out += "\xC2\xB7";  // U+0080 to U+009F
            // Skips the second byte of the pair, which the dot already stands for.
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string compare_row_label(const Change& c) {
    return fmt::format("A {:>8} \xE2\x88\x92{:<5} B {:>8} +{:<5}", c.line_a + 1, c.deleted, c.line_b + 1, c.inserted);
}

// For 3 differences found in half a second the untranslated text reads 3 difference(s) in 0.50s.
std::optional<std::string> compare_done_text(std::size_t n, bool capped, DiffOutcome outcome, double seconds) {
    const std::string secs = two_decimals(seconds), count = std::to_string(n);
    // A failed read has its own error text, so there is no summary to give.
    if (outcome == DiffOutcome::ReadFailed) return std::nullopt;
    // A cancelled run found only part of the differences: never "identical".
    if (outcome == DiffOutcome::Cancelled) {
        return translate_format("{n} difference(s) in {secs}s", {{"n", count}, {"secs", secs}}) +
               std::string(translate(" (cancelled)"));
    }
    if (n == 0) return translate_format("files are identical ({secs}s)", {{"secs", secs}});
    std::string text = translate_format("{n} difference(s) in {secs}s", {{"n", count}, {"secs", secs}});
    if (capped) text += translate(" (capped, more exist)");
    return text;
}

// The panel belongs to the tab it compares: under any other tab it gives its room back (the
// comparison itself goes on and is there again when its tab is).
bool DiffPanel::shown(const App& app) const {
    if (!state_.side_by_side || !session_) return false;
    const Document* active = app.active_document();
    return active && active->id() == state_.side_by_side->compared_document_id;
}

void DiffPanel::draw(const App& app, WindowFrame&) {
    // A choice left from an earlier frame must not be mixed with this frame's input.
    choice_.reset();
    DockedPanel panel("diff", *this, 200);
    const SideBySideCompare& shared = *state_.side_by_side;
    std::size_t count = 0;
    bool capped = false;
    std::optional<DiffOutcome> outcome;
    std::optional<std::string> error;
    double seconds = 0;
    // One update takes the five values together, so count and outcome belong to the same moment
    // even while the job writes. The status is drawn afterwards from the copies.
    shared.result.update([&](const FileCompareResult& r) {
        count = r.changes.size();
        capped = r.capped;
        outcome = r.outcome;
        error = r.error;
        seconds = r.elapsed_seconds;
    });
    draw_status(app, count, capped, outcome, error, seconds);
    draw_options(app);
    if (!error) draw_rows(app, dark_theme(app));
}

void DiffPanel::draw_status(const App& app, std::size_t count, bool capped, const std::optional<DiffOutcome>& outcome,
                            const std::optional<std::string>& error, double seconds) {
    const CompareSession& s = *session_;
    ImGui::AlignTextToFramePadding();
    outside_text(heading_of(s));
    ImGui::SameLine();
    if (error) {
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
        outside_text(*error);
        ImGui::PopStyleColor();
        note_item("diff/status", true, *error);
    } else if (outcome) {
        const std::string text = compare_done_text(count, capped, *outcome, seconds).value_or("");
        outside_text(text);
        note_item("diff/status", true, text);
    }
    const float fraction = float(s.progress.fraction());
    // With neither an outcome nor an error the job still runs, and the line shows its bar: a
    // fraction of 0.5 reads comparing 50%.
    const JobLine line{.running = !error && !outcome,
                       .fraction = fraction,
                       .bar_width = 160,
                       .bar_text = std::string(translate("comparing")) + " " + std::to_string(int(fraction * 100)) + "%",
                       .run_again = false,
                       .progress_id = "status"};
    if (job_line("diff", line).cancel) choice_ = Cancel{};
    if (const auto what = compare_options_text(s.settings)) {
        ImGui::SameLine();
        outside_text(translate_format("ignoring {what}", {{"what", *what}}));
    }
    const bool stale = compare_stale(app);
    // An edit made while the job runs is not noted here until there is an outcome to call
    // outdated.
    if (outcome && stale) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Warning, dark_theme(app))));
        outside_text(translate("(outdated, run again)"));
        ImGui::PopStyleColor();
    }
    // The toolbar.
    ImGui::SameLine();
    if (ImGui::Button("\xC3\x97##diff-close")) choice_ = Close{};
    note_item("diff/close");
    // The steps first, then the rest; what does not fit folds into a "⋯" menu.
    enum Item : std::size_t { Prev, Next, Side, Save, Swap };
    // Positions in this vector and in items must match, since the bar reports a pressed item by
    // its position and the switch below looks it up in order. With Save left out, Swap sits at
    // position 3 instead of 4.
    std::vector<Item> order{Prev, Next, Side};
    // A cancelled run that found something has an outcome and a count too, so its differences can
    // be saved as well.
    if (outcome && !error && count > 0) order.push_back(Save);
    // swap_compare does nothing for a saved file or a backup, so the button is left out for them.
    if (s.target.kind == CompareTarget::Kind::File) order.push_back(Swap);
    const bool side = state_.side_by_side_shown;
    const std::string side_text = translate("Side by side");
    const std::string side_tip = translate("Show the other file beside this one, scrolling together");
    std::vector<BarItem> items;
    for (const Item i : order) {
        switch (i) {
        case Prev: {
            const std::string tip = text_with_chord(translate("Previous difference"), Command(cmd::kPrevDiff), app.key_bindings);
            items.push_back({.name = "prev", .label = "\xE2\x97\x80##diff-prev", .menu_text = tip, .tooltip = tip});
            break;
        }
        case Next: {
            const std::string tip = text_with_chord(translate("Next difference"), Command(cmd::kNextDiff), app.key_bindings);
            items.push_back({.name = "next", .label = "\xE2\x96\xB6##diff-next", .menu_text = tip, .tooltip = tip});
            break;
        }
        case Side: {
            BarItem item{.name = "side-by-side", .label = side_text, .tooltip = side_tip, .on = side};
            // The item draws itself, so its width is worked out here: a square box of frame
            // height, the inner gap and the text, as ImGui lays out a checkbox.
            item.width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(side_text.c_str()).x;
            item.draw = [&side_text, &side_tip, side] {
                // The checkbox toggles a local copy; the real switch changes in apply, through the
                // choice.
                bool on = side;
                const bool clicked = ImGui::Checkbox(outside_label(side_text, "diff-side").c_str(), &on);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", side_tip.c_str());
                note_item("diff/side-by-side");
                return clicked;
            };
            items.push_back(std::move(item));
            break;
        }
        case Save:
            items.push_back({.name = "save", .label = outside_label(translate("Save as .diff\xE2\x80\xA6"), "diff-save"),
                             .menu_text = translate("Save as .diff\xE2\x80\xA6"),
                             .tooltip = translate("Write the differences as a unified diff (a patch) with 3 lines of context")});
            break;
        case Swap:
            items.push_back({.name = "swap", .label = outside_label(translate("Swap A\xE2\x86\x94" "B"), "diff-swap"),
                             .menu_text = translate("Swap A\xE2\x86\x94" "B"),
                             .tooltip = translate("Compare the other way round: open the other file and compare it with this one")});
            break;
        }
    }
    const FoldingBar bar = folding_bar("diff", items);
    // Kept for apply, which asks for another frame while the bar is still settling.
    bar_settling_ = bar.settling;
    if (bar.pressed) {
        switch (order[*bar.pressed]) {
        case Prev: choice_ = StepTo{.forward = false}; break;
        case Next: choice_ = StepTo{.forward = true}; break;
        case Side: choice_ = ShowSideBySide{.on = !side}; break;
        case Save: choice_ = SaveDiff{}; break;
        case Swap: choice_ = SwapSides{}; break;
        }
    }
}

// The boxes write straight into the panel's settings and leave the running or finished comparison
// alone; the next start copies them into its session.
void DiffPanel::draw_options(const App& app) {
    ImGui::AlignTextToFramePadding();
    outside_text(translate("Ignore:"));
    ImGui::SameLine();
    ImGui::Checkbox(outside_label(translate("white space"), "diff-ws").c_str(), &settings_.ignore_white_space);
    ImGui::SameLine();
    ImGui::Checkbox(outside_label(translate("case"), "diff-case").c_str(), &settings_.ignore_case);
    ImGui::SameLine();
    ImGui::Checkbox(outside_label(translate("timestamps"), "diff-time").c_str(), &settings_.ignore_timestamps);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("The time at the start of each line")).c_str());
    ImGui::SameLine();
    outside_text(translate("mask"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    text_field("##diff-mask", settings_.mask, "req=[0-9a-f]+");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(translate("A regular expression; its matches do not count (ids, durations)")).c_str());
    // Offered when a new run could give another result: the options differ from those used, or the
    // tab was edited since.
    if (!same_settings(settings_, session_->settings) || compare_stale(app)) {
        ImGui::SameLine();
        if (ImGui::Button(std::string(translate("Run again")).c_str())) choice_ = RunAgain{};
        note_item("diff/run-again");
    }
}

void DiffPanel::draw_rows(const App& app, bool dark) {
    const SideBySideCompare& shared = *state_.side_by_side;
    const auto index = app.tab_index_of(shared.compared_document_id);
    // The compared tab may be gone; the rows are still drawn, but without text for A and without a
    // jump on a click.
    const Document* doc = index ? app.tabs[*index].get() : nullptr;
    // Empty until the job has opened the other file; the B previews stay blank until then.
    const SharedSource other = session_->other_source.get();
    // One encoding, that of the compared tab, decodes the previews of both sides.
    const Encoding encoding = doc ? doc->tree.encoding() : Encoding{};
    const ImU32 a_colour = pack_abgr(role_text_colour(ColourRole::Bad, dark));
    const ImU32 b_colour = pack_abgr(role_text_colour(ColourRole::Good, dark));
    const bool saved = session_->target.kind == CompareTarget::Kind::Saved;
    ImGui::BeginChild("diff-rows", ImVec2(0, 0), false);
    // The list in the monospace font at the text's size, at most 13 points, so that the label's
    // padded columns line up.
    ImFont* mono = widget_monospace_font();
    if (mono) {
        ImGui::PushFont(mono);
        const float points = std::min(app.settings.font_size, 13.0f);
        // Shrinks the font when smaller text is wanted and does not enlarge it beyond its own
        // size. The scale belongs to this child window, so the panel around it keeps its own.
        ImGui::SetWindowFontScale(std::min(1.0f, text_pixels(points) / kMonospaceWidgetPx));
    }
    // Eight digits for each line number and five for each count, the widths the label pads to,
    // measured once for all rows.
    const float label_width = ImGui::CalcTextSize("A 88888888 \xE2\x88\x92" "88888 B 88888888 +88888").x;
    // The rows are drawn inside update, so the list is read in place and not copied each frame.
    // Work in here should stay small: the clipper passes over rows out of view, and each preview
    // reads a limited number of bytes.
    shared.result.update([&](const FileCompareResult& r) {
        ImGuiListClipper clipper;
        // Every row takes the list font's height and 2 points more: the clipper lays out only the
        // rows in view at this pitch, so a row that were shorter would leave a band unfilled.
        const float row_height = ImGui::GetTextLineHeight() + 2;
        // ImGui puts the item spacing between rows, so the pitch given to the clipper includes it;
        // without it the scrolled rows would drift from their places.
        clipper.Begin(int(r.changes.size()), row_height + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const Change& c = r.changes[std::size_t(i)];
                // The rows share the button label B; the pushed row number keeps their ids apart.
                ImGui::PushID(i);
                const std::string label = compare_row_label(c);
                // The check for doc comes after the Selectable, so the row is drawn even when a
                // click can lead nowhere.
                if (ImGui::Selectable(outside_label(label, "label").c_str(), false, ImGuiSelectableFlags_None,
                                      ImVec2(ImGui::CalcTextSize(label.c_str()).x, row_height)) && doc)
                    choice_ = GoToLine{c.line_a + 1};
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("Go to this line in A")).c_str());
                note_item(fmt::format("diff/row/{}", i), true, label);
                // The label's columns are fixed but the font is not: what follows starts at one place.
                ImGui::SameLine(label_width + ImGui::GetStyle().ItemSpacing.x);
                // Against the saved file the other side is the tab's own file, so there is no
                // separate file to open.
                if (!saved) {
                    if (ImGui::SmallButton("B")) choice_ = OpenOtherAt{c.line_b + 1};
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("Open the other file at this line")).c_str());
                    ImGui::SameLine();
                }
                // A pure insertion has nothing on the A side, so its cell stays empty instead of
                // showing the unchanged text at that place.
                const std::string a = c.deleted == 0 || !doc ? std::string()
                                                             : preview_of(encoding, doc->tree.read_vec(c.start_a, c.start_a + kPreviewBytes));
                std::string b;
                if (c.inserted != 0 && other) {
                    // The range is limited to the file: a start of 900 in a file of 1000 bytes
                    // ends at 1000 and reads 100 bytes. A start at or past the end gives a length
                    // of 0 instead of an unsigned wrap-around.
                    const std::uint64_t end = std::min(c.start_b + kPreviewBytes, other->size());
                    std::string bytes(end > c.start_b ? end - c.start_b : 0, '\0');
                    const bool read = other->read_exact_at(c.start_b, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())).has_value();
                    // A failed read shows the ellipsis and not the zero bytes the buffer was
                    // filled with.
                    b = preview_of(encoding, read ? std::optional(bytes) : std::nullopt);
                }
                const float spacing = ImGui::GetStyle().ItemSpacing.x;
                // Two equal cells share what is left of the row after two gaps and 16 more. With
                // 432 available and gaps of 8, each gets (432 - 16 - 16) / 2 = 200; with 100 the
                // result of 34 is raised to 40.
                const float cell = std::max(40.0f, (ImGui::GetContentRegionAvail().x - 2 * spacing - 16) / 2);
                const auto preview_cell = [&](const std::string& text, ImU32 colour) {
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    // Dummy reserves the cell in the layout while the text goes straight to the
                    // draw list, clipped to the cell. Long text is cut at the edge and cannot push
                    // the arrow or the next cell aside.
                    ImGui::Dummy(ImVec2(cell, ImGui::GetTextLineHeight()));
                    ImDrawList* list = ImGui::GetWindowDrawList();
                    list->PushClipRect(at, ImVec2(at.x + cell, at.y + ImGui::GetTextLineHeight()), true);
                    list->AddText(at, colour, text.data(), text.data() + text.size());
                    list->PopClipRect();
                };
                preview_cell(a, a_colour);
                ImGui::SameLine();
                outside_text("\xE2\x86\x92");
                ImGui::SameLine();
                preview_cell(b, b_colour);
                ImGui::PopID();
            }
        }
    });
    if (mono) ImGui::PopFont();
    ImGui::EndChild();
}

// Carries out the recorded choice once the app may be changed. A choice holds one kind of action,
// so the tests below exclude each other and a Close is not followed by a step through the dropped
// comparison.
void DiffPanel::apply(App& app) {
    // Comes before the early return, so the bar gets its extra frame even when the comparison has
    // gone.
    if (std::exchange(bar_settling_, false)) notify(app.repaint);
    if (!session_ || !state_.side_by_side) return;
    // Taking the choice out makes it count once, even if apply runs again without a new draw.
    const auto choice = std::exchange(choice_, std::nullopt);
    const std::uint64_t compared = state_.side_by_side->compared_document_id;
    if (const GoToLine* go = chosen<GoToLine>(choice)) {
        if (const auto index = app.tab_index_of(compared)) {
            app.active_tab = *index;
            app.tabs[*index]->go_to_line(go->line);
        }
    }
    if (const OpenOtherAt* other = chosen<OpenOtherAt>(choice); other && session_->other_path)
        app.open_path_at_line(*session_->other_path, other->line);
    if (const ShowSideBySide* side = chosen<ShowSideBySide>(choice)) state_.side_by_side_shown = side->on;
    if (chosen<Cancel>(choice)) session_->cancel.set();
    if (chosen<Close>(choice)) close_compare(app);
    if (chosen<SaveDiff>(choice)) ask_save_compare_diff(app);
    if (chosen<RunAgain>(choice)) {
        // A copy is needed: start_file_compare resets the session first and reads the target
        // afterwards, so a reference into the session would dangle.
        const CompareTarget target = session_->target;
        // The compared tab is brought to the front first because start_file_compare works on the
        // active document. If the tab is gone, nothing starts and the old result stays.
        if (const auto index = app.tab_index_of(compared)) {
            app.active_tab = *index;
            start_file_compare(app, target);
        }
    }
    if (chosen<SwapSides>(choice)) swap_compare(app);
    if (const StepTo* step = chosen<StepTo>(choice)) go_to_difference(app, step->forward);
}

}  // namespace quorvel
