#include "app/status_bar/status_bar.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "state/session_state.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

bool StatusBar::shown(const App&) const { return true; }

void StatusBar::draw(const App& app) {
    cancelled_.clear();
    message_expired_ = app.status.message && !status_message_visible(*app.status.message, App::Clock::now());
    height_ = ImGui::GetFrameHeightWithSpacing();
    DockedPanel panel("status", *this, height_);
    bool first = true;
    if (app.status.message && !message_expired_) {
        outside_text(app.status.message->text);
        first = false;
    }
    if (const Document* doc = app.active_document(); doc && doc->on_disk_op) {
        if (!first) ImGui::SameLine();
        const RunningDiskOp& op = *doc->on_disk_op;
        const std::string text = fmt::format("{} {:.0f}%", op.label, op.progress.fraction() * 100);
        ImGui::TextUnformatted(text.c_str());
        first = false;
    }
    for (const TaskEntry& task : app.tasks.tasks) {
        if (!first) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(task.id));
        if (ImGui::SmallButton(std::string(translate("Cancel")).c_str())) cancelled_.push_back(task.id);
        note_item(fmt::format("status/cancel/{}", task.id));
        ImGui::SameLine();
        const std::string text = widget_text(task.progress_text());
        ImGui::ProgressBar(static_cast<float>(task.fraction()), ImVec2(160.0f, 0.0f), text.c_str());
        ImGui::PopID();
        first = false;
    }
}

void StatusBar::remember(const App&, SessionState& state) const { state.status = fields_; }

void StatusBar::restore(App&, const SessionState& state) {
    if (state.status) fields_ = *state.status;
}

void StatusBar::apply(App& app) {
    if (std::exchange(message_expired_, false)) app.status.message.reset();
    // Only the flag is set: the task ends itself and its row goes when it reports.
    for (const std::uint64_t id : cancelled_) {
        for (const TaskEntry& task : app.tasks.tasks) {
            if (task.id == id) task.cancel.set();
        }
    }
    cancelled_.clear();
    apply_recorded_ui_actions(app, ImGui::GetCurrentContext());
}

}  // namespace quorvel
