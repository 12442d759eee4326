/*
 * Shows the pending question and carries out the answer in two steps. draw gets a const App, so it
 * only records the pressed button and a changed check box in members. apply has to run after it:
 * it takes those records out, updates or removes the question and runs the action. The question
 * lives in ConfirmModal, and pending_confirm reaches it through app.windows.
 */
#include "app/ui/confirm_modal.h"

#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

std::optional<PendingConfirm>& pending_confirm(App& app) { return app.windows.find<ConfirmModal>().question(); }
const std::optional<PendingConfirm>& pending_confirm(const App& app) { return app.windows.find<ConfirmModal>().question(); }

bool ConfirmModal::shown(const App& app) const { return pending_confirm(app) && !error_shown(app); }

void ConfirmModal::draw(const App& app, WindowFrame&) {
    answer_.reset();
    checked_.reset();
    buttons_.clear();
    ModalOptions options;
    options.content_width = std::round(460.0f * 32) / 32;
    options.dim = IM_COL32(0, 0, 0, 100);
    Modal modal("confirm", options);
    if (!modal.visible()) return;
    // Dereferenced without a check, so draw may run only while shown is true, which requires a
    // question.
    const PendingConfirm& q = *pending_confirm(app);
    outside_text(q.title);
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    outside_text(q.message);
    ImGui::PopTextWrapPos();
    if (q.checkbox) {
        // The question is const here, so the box edits a copy; apply writes a change back before
        // the next frame reads it.
        bool checked = q.checked;
        if (ImGui::Checkbox(outside_label(*q.checkbox, "confirm-check").c_str(), &checked)) checked_ = checked;
    }
    ImGui::Dummy(ImVec2(0, 6));
    const std::vector<QuestionButton> answers = question_buttons(q);
    std::vector<RowButton> row;
    // The row keeps the order of answers, so the pressed index fits both: index 1 gives
    // answers[1].answer.
    for (const QuestionButton& b : answers) row.push_back(RowButton{b.english, translate(b.english)});
    const ButtonRow drawn = button_row("confirm", row);
    if (drawn.pressed) answer_ = answers[*drawn.pressed].answer;
    for (std::size_t i = 0; i < answers.size(); ++i)
        buttons_.push_back({std::string(answers[i].english), drawn.centres[i].x, drawn.centres[i].y});
    // Escape cancels, and so does keyboard activation while no button has the focus (a freshly
    // shown question): Cancel holds the focus then.
    if (modal.escape()) answer_ = ConfirmAnswer::Cancel;
    const bool activate = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
    // An answer already given by a button or Escape is kept.
    if (!answer_ && activate && !ImGui::IsAnyItemFocused()) answer_ = ConfirmAnswer::Cancel;
    if (answer_) modal.close();
}

void ConfirmModal::apply(App& app) {
    if (!shown(app)) buttons_.clear();
    // One more frame after the buttons moved, so the view dump shows where they are now.
    if (buttons_ != buttons_before_) notify(app.repaint);
    buttons_before_ = buttons_;
    // Goes before the answer, so a question answered in the same frame carries the new check
    // state.
    if (const auto checked = std::exchange(checked_, std::nullopt); checked && pending_confirm(app))
        pending_confirm(app)->checked = *checked;
    const auto answer = std::exchange(answer_, std::nullopt);
    if (!answer || !pending_confirm(app)) return;
    notify(app.repaint);  // the window goes away on the next frame
    // Taken out and its slot emptied before the action runs, so a question the action asks is not
    // erased. Moving alone leaves the optional engaged, hence the reset.
    PendingConfirm question = std::move(*pending_confirm(app));
    pending_confirm(app).reset();
    run_confirmed_action(app, *answer, std::move(question));
}

}  // namespace quorvel
