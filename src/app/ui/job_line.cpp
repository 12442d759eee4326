#include "app/ui/job_line.h"

#include <imgui.h>

#include <cmath>

#include <fmt/format.h>

#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

std::string job_percent(double fraction) { return fmt::format("{:.0f}%", fraction * 100); }

JobLineChoice job_line(std::string_view prefix, const JobLine& line) {
    JobLineChoice choice;
    const std::string name(prefix);
    const auto stale_note = [&] {
        if (!line.stale) return;
        ImGui::SameLine();
        const char* stale = translate("stale (document changed)");
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Warning));
        outside_text(stale);
        ImGui::PopStyleColor();
        note_item(name + "/stale", true, stale);
    };
    if (line.stale_first) stale_note();
    if (line.running) {
        ImGui::SameLine();
        const std::string percent = job_percent(line.fraction);
        ImGui::ProgressBar(static_cast<float>(line.fraction), ImVec2(line.bar_width, 0), percent.c_str());
        note_item(name + "/progress", true, percent);
        ImGui::SameLine();
        if (ImGui::Button(translate("Cancel"))) choice.cancel = true;
        note_item(name + "/cancel");
    }
    if (!line.stale_first) stale_note();
    if (line.run_again && (line.stale || (line.run_again_when_done && !line.running))) {
        ImGui::SameLine();
        if (ImGui::Button(translate("Run again"))) choice.run_again = true;
        note_item(name + "/run-again");
    }
    return choice;
}

}  // namespace quorvel
