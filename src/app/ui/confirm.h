// The one question on screen and the blocking error: an operation that would lose work or
// needs the user's word stores a PendingConfirm in the App and returns; the modal "confirm"
// (confirm_modal.h) shows it until a button answers, and run_confirmed_action carries out the
// branch of its action that the answer selects, as the feature that asks that kind of question
// says on its row (question_row.h). A kind of question is a struct of the asking feature's own,
// declared in its folder beside the code that asks and answers it; this file names none of them.
// The blocking error (error.h) is shown by the modal "error" (error_modal.h) until OK. Asking
// again replaces an unanswered question without running any of its confirm branches (only its
// cancel-side cleanup runs, so nothing stays waiting on it).
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

struct App;
struct QuestionRow;

enum class ConfirmAnswer : std::uint8_t { Cancel = 0, Confirm = 1, Save = 2, ChooseFolder = 3 };

// A kind of question: a struct with the kind's name as `static constexpr std::string_view kKind`,
// unique among every feature's kinds (the list of features checks it while compiling), that
// names the row answering it as `static const QuestionRow kRow`, defined in the feature's header
// after the kind (question_row.h). A kind without a row cannot be asked: the question does not
// compile.
template <class Q>
concept QuestionKind = requires {
    { Q::kKind } -> std::convertible_to<std::string_view>;
    { Q::kRow } -> std::same_as<const QuestionRow&>;
};

// What a question carries until it is answered: a value of one of the features' kinds, kept
// with the row that answers it. Empty when made by default (no row: answering it does nothing).
class ConfirmAction {
public:
    ConfirmAction() = default;
    template <QuestionKind Q>
    ConfirmAction(Q action) : value_(std::move(action)), kind_(Q::kKind), row_(&Q::kRow) {}

    // The kind's name; empty when none.
    std::string_view kind() const { return kind_; }
    // The row that answers it; none when empty.
    const QuestionRow* row() const { return row_; }
    template <QuestionKind Q>
    bool holds() const {
        return get_if<Q>() != nullptr;
    }
    template <QuestionKind Q>
    const Q* get_if() const {
        return std::any_cast<Q>(&value_);
    }
    // The value, which must be of kind Q (its row's answers know it is; anything else is fatal).
    template <QuestionKind Q>
    const Q& get() const {
        if (const Q* value = get_if<Q>()) return *value;
        wrong_kind(Q::kKind);
    }

private:
    [[noreturn]] void wrong_kind(std::string_view asked) const;

    std::any value_;
    std::string_view kind_;
    const QuestionRow* row_ = nullptr;
};

struct PendingConfirm {
    std::string title;    // translated
    std::string message;  // translated, placeholders filled
    std::optional<std::string> checkbox;  // label of a check box under the message
    bool checked = false;
    ConfirmAction action;
};

// The row of a kind of question, as the asking feature writes it (app/kit/question_row.h).
// The answers besides Confirm and Cancel that a question offers: Save (a button before the
// confirm button) and "Choose folder…" (after it).
struct QuestionOffers {
    bool save = false;
    bool choose_folder = false;
};

// Carries out the branch of the question that the answer selects.
using QuestionAnswer = void (*)(App& app, ConfirmAnswer answer, const PendingConfirm& question);
// Undoes what the question kept waiting when it goes unanswered (cancelled or replaced).
using QuestionDrop = void (*)(App& app, const PendingConfirm& question);
// The further answers this question offers.
using QuestionOffer = QuestionOffers (*)(const PendingConfirm& question);

struct QuestionRow {
    std::string_view kind;    // the kind's name (its struct's kKind)
    std::string_view button;  // the English text of the confirm button
    QuestionAnswer answer = nullptr;
    QuestionDrop dropped = nullptr;  // null: nothing waits on it
    QuestionOffer offers = nullptr;  // null: Confirm and Cancel only
};

// The English text of the action's confirm button ("Discard", "Save anyway", "Continue", "Copy"),
// from its kind's row (app/ui/question_row.h).
std::string_view confirm_button_text(const ConfirmAction& action);

// One button of the question: its English text and the answer it gives.
struct QuestionButton {
    std::string_view english;
    ConfirmAnswer answer = ConfirmAnswer::Cancel;
    bool operator==(const QuestionButton&) const = default;
};
// The question's buttons, left to right: Save when its row offers it, the confirm button,
// "Choose folder…" when its row offers it, and Cancel.
std::vector<QuestionButton> question_buttons(const PendingConfirm& question);

// Where a button of a modal was drawn (centre, window points).
struct DialogButton {
    std::string label;
    float x = 0, y = 0;  // centre, in points
    bool operator==(const DialogButton&) const = default;
};

// The question waiting for an answer, if any (one at a time), which the confirm modal keeps.
std::optional<PendingConfirm>& pending_confirm(App& app);
const std::optional<PendingConfirm>& pending_confirm(const App& app);

// Stores the question, replacing an unanswered one (whose cancel-side cleanup runs).
void ask_confirm(App& app, PendingConfirm question);
// Carries out the branch of the question's action that the answer selects (its kind's row).
void run_confirmed_action(App& app, ConfirmAnswer answer, PendingConfirm question);
// Empties the error text and the question, running nothing.
void clear_pending_confirm(App& app);
// The pending question's title, or none.
std::optional<std::string> pending_confirm_text(const App& app);
// Takes the pending question out and runs it with Confirm (nothing when none is pending).
void accept_pending_confirm(App& app);

}  // namespace quorvel
