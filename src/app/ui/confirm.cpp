#include "app/ui/confirm.h"

#include "app/app.h"
#include "app/ui/error.h"
#include "app/ui/question_row.h"

namespace quorvel {

namespace {

const QuestionRow& row_of(const ConfirmAction& action) { return question_table()[action.index()]; }

// What an unanswered question leaves behind when it is dropped (cancelled or replaced).
void release_unconfirmed(App& app, const PendingConfirm& question) {
    if (const QuestionDrop dropped = row_of(question.action).dropped) dropped(app, question);
}

}  // namespace

std::string_view confirm_button_text(const ConfirmAction& action) { return row_of(action).button; }

void ask_confirm(App& app, PendingConfirm question) {
    if (pending_confirm(app)) release_unconfirmed(app, *pending_confirm(app));
    pending_confirm(app) = std::move(question);
}

void run_confirmed_action(App& app, ConfirmAnswer answer, PendingConfirm question) {
    row_of(question.action).answer(app, answer, question);
}

void clear_pending_confirm(App& app) {
    clear_error(app);
    pending_confirm(app).reset();
}

std::optional<std::string> pending_confirm_text(const App& app) {
    if (!pending_confirm(app)) return std::nullopt;
    return pending_confirm(app)->title;
}

void accept_pending_confirm(App& app) {
    if (!pending_confirm(app)) return;
    PendingConfirm question = std::move(*pending_confirm(app));
    pending_confirm(app).reset();
    run_confirmed_action(app, ConfirmAnswer::Confirm, std::move(question));
}

}  // namespace quorvel
