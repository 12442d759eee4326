/*
 * Draws a job's status as a row of ImGui items and returns the buttons pressed in this call,
 * keeping nothing between calls. The parts that can wrap go through `place`, which picks the
 * current line or the next. Each item is noted right after it is drawn, because note_item reads
 * the rectangle of the last item.
 */
#include "app/ui/job_line.h"

#include <imgui.h>

#include <utility>

#include <fmt/format.h>

#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

// Rounds to a whole number without clamping: 0.424 gives "42%", and 0.996 already gives "100%".
std::string job_percent(double fraction) { return fmt::format("{:.0f}%", fraction * 100); }

JobLineChoice job_line(std::string_view prefix, const JobLine& line) {
    JobLineChoice choice;
    const std::string name(prefix);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Copied into a string because c_str() below needs a terminated text, which a string_view does
    // not promise.
    const std::string stale_text(line.stale_text.empty() ? translate("stale (document changed)") : line.stale_text);
    const char* cancel_text = translate("Cancel");
    const char* again_text = translate("Run again");
    const auto button = [&](const char* text) { return line.small_buttons ? ImGui::SmallButton(text) : ImGui::Button(text); };
    const auto button_size = [&](const char* text) {
        return line.small_buttons ? ImGui::CalcTextSize(text).x + style.FramePadding.x * 2 : button_width(text);
    };
    const bool again_shown = line.run_again && (line.stale || (line.run_again_when_done && !line.running));
    // The buttons are told apart from those of the window around the line.
    ImGui::PushID(name.c_str());
    bool first = true;
    // Places the next part of the line, `width` points wide: `gap` after what came before.
    const auto place = [&](float gap, float width) {
        // The exchange comes first in the test so that `first` is cleared whatever starts_line
        // says; only the first part can skip SameLine.
        if (std::exchange(first, false) && line.starts_line) return;
        ImGui::SameLine(0, gap);
        // SameLine has already moved the cursor, so this tests the part's right end: at 300 with
        // width 140 and an edge of 400, 440 wraps.
        if (line.wrap && ImGui::GetCursorPosX() + width > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
    };
    const auto stale_note = [&] {
        if (!line.stale) return;
        float width = ImGui::CalcTextSize(stale_text.c_str()).x;
        // Counts the button too, so the note wraps early enough to leave room for it.
        if (again_shown) width += style.ItemSpacing.x + button_size(again_text);
        place(line.spacing, width);
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Warning));
        outside_text(stale_text);
        ImGui::PopStyleColor();
        note_item(name + "/" + std::string(line.stale_id), true, stale_text);
    };
    if (line.stale_first) stale_note();
    if (line.running) {
        place(line.spacing, line.bar_width + (line.cancel ? style.ItemSpacing.x + button_size(cancel_text) : 0));
        const std::string text = line.bar_text.empty() ? job_percent(line.fraction) : line.bar_text;
        ImGui::ProgressBar(static_cast<float>(line.fraction), ImVec2(line.bar_width, 0), text.c_str());
        note_item(name + "/" + std::string(line.progress_id), true, text);
        if (line.cancel) {
            ImGui::SameLine();
            if (button(cancel_text)) choice.cancel = true;
            note_item(name + "/cancel");
        }
    }
    if (!line.stale_first) stale_note();
    if (again_shown) {
        // Beside the stale note it wraps with it; alone it is a part of its own.
        if (line.stale) ImGui::SameLine();
        else place(-1, button_size(again_text));
        if (button(again_text)) choice.run_again = true;
        note_item(name + "/" + std::string(line.run_again_id));
    }
    ImGui::PopID();
    return choice;
}

}  // namespace quorvel
