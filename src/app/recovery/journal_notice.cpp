/*
 * Draws the failure text kept in the recovery state as a docked panel whose height follows the
 * wrapped text.
 */
#include "app/recovery/journal_notice.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/recovery/recovery_window.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"

namespace quorvel {

const std::optional<std::string>& journal_notice(const App& app) { return recovery_state(app).journal_failure; }

void JournalNoticePanel::draw(const App& app, WindowFrame&) {
    // Needs a notice to be present, so this runs only while shown() holds.
    const std::string& text = *journal_notice(app);
    // Wrapped rather than cut: the folder and the disk it names are the point of the notice.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Never below ten font sizes, 160 for a font size of 16, so a narrow window cannot give a zero
    // or negative wrap width.
    const float width = std::max(place().free.width - style.WindowPadding.x * 2, ImGui::GetFontSize() * 10);
    height_ = ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y + style.WindowPadding.y * 2 +
              style.ItemSpacing.y;
    DockedPanel panel("journal-notice", *this, height_);
    // Zero wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Warning));
    outside_text(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    note_item("journal-notice/text", true, text);
}

}  // namespace quorvel
