/*
 * Keeps at most one pending question and routes its answer through the row held by its action. The
 * row supplies the button text, the extra answers, the handler and the cleanup, so nothing here
 * depends on a particular kind of question. An action without a row offers Cancel alone and does
 * nothing when answered.
 */
#include "app/ui/confirm.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/ui/error.h"
#include "fatal.h"

namespace quorvel {

namespace {

// What an unanswered question leaves behind when it is dropped (cancelled or replaced).
void release_unconfirmed(App& app, const PendingConfirm& question) {
    const QuestionRow* row = question.action.row();
    if (row && row->dropped) row->dropped(app, question);
}

}  // namespace

// Ends the program, as get has no value to return; for an empty action the first name is blank.
void ConfirmAction::wrong_kind(std::string_view asked) const {
    fatal(fmt::format("internal error: a question of kind \"{}\" read as \"{}\"", kind_, asked));
}

std::string_view confirm_button_text(const ConfirmAction& action) {
    return action.row() ? action.row()->button : std::string_view{};
}

std::vector<QuestionButton> question_buttons(const PendingConfirm& question) {
    std::vector<QuestionButton> buttons;
    if (const QuestionRow* row = question.action.row()) {
        const QuestionOffers offers = row->offers ? row->offers(question) : QuestionOffers{};
        if (offers.save) buttons.push_back({"Save", ConfirmAnswer::Save});
        buttons.push_back({row->button, ConfirmAnswer::Confirm});
        if (offers.choose_folder) buttons.push_back({"Choose folder\xE2\x80\xA6", ConfirmAnswer::ChooseFolder});
    }
    buttons.push_back({"Cancel", ConfirmAnswer::Cancel});
    return buttons;
}

void ask_confirm(App& app, PendingConfirm question) {
    // The old question is released before it is overwritten, because its cleanup reads its data.
    if (pending_confirm(app)) release_unconfirmed(app, *pending_confirm(app));
    pending_confirm(app) = std::move(question);
}

void run_confirmed_action(App& app, ConfirmAnswer answer, PendingConfirm question) {
    if (const QuestionRow* row = question.action.row()) row->answer(app, answer, question);
}

void clear_pending_confirm(App& app) {
    // Does not call the row's dropped function, unlike replacing a question.
    clear_error(app);
    pending_confirm(app).reset();
}

std::optional<std::string> pending_confirm_text(const App& app) {
    if (!pending_confirm(app)) return std::nullopt;
    return pending_confirm(app)->title;
}

void accept_pending_confirm(App& app) {
    if (!pending_confirm(app)) return;
    // Moved out and the slot emptied before the answer runs, so an answer that asks a further
    // question finds the slot free and its question stays pending.
    PendingConfirm question = std::move(*pending_confirm(app));
    pending_confirm(app).reset();
    run_confirmed_action(app, ConfirmAnswer::Confirm, std::move(question));
}

}  // namespace quorvel
