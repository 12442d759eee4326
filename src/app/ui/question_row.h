// One row per kind of question (a confirm::* alternative of ConfirmAction), in the feature that
// asks it: the English text of its confirm button, what each answer does and what an unanswered
// one leaves behind when it is dropped. The list of features gathers the rows into one table by
// variant index, and a kind with no row or two fails to compile; the confirm modal and
// run_confirmed_action read only that table.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/ui/confirm.h"

namespace quorvel {

struct App;

inline constexpr std::size_t kQuestionKinds = std::variant_size_v<ConfirmAction>;

// Carries out the branch of the question that the answer selects.
using QuestionAnswer = void (*)(App& app, ConfirmAnswer answer, const PendingConfirm& question);
// Undoes what the question kept waiting when it goes unanswered (cancelled or replaced).
using QuestionDrop = void (*)(App& app, const PendingConfirm& question);

struct QuestionRow {
    std::size_t kind = kQuestionKinds;  // the variant index
    std::string_view button;            // the English text of the confirm button
    QuestionAnswer answer = nullptr;
    QuestionDrop dropped = nullptr;  // null: nothing waits on it
};

// The variant index of a kind.
template <class Q, std::size_t I = 0>
constexpr std::size_t question_kind() {
    static_assert(I < kQuestionKinds, "not a kind of ConfirmAction");
    if constexpr (std::is_same_v<Q, std::variant_alternative_t<I, ConfirmAction>>) {
        return I;
    } else {
        return question_kind<Q, I + 1>();
    }
}

// The row of kind Q, whose functions get the question's action as a Q.
// Dropped, when given, is a function void(App&, const Q&); it is told apart from none by its
// type, since a sanitizer build cannot compare a function's address with null while compiling.
template <class Q, void (*Answer)(App&, ConfirmAnswer, const Q&, const PendingConfirm&), auto Dropped = nullptr>
constexpr QuestionRow question_of(std::string_view button) {
    QuestionRow row{question_kind<Q>(), button,
                    [](App& app, ConfirmAnswer answer, const PendingConfirm& question) {
                        Answer(app, answer, std::get<Q>(question.action), question);
                    },
                    nullptr};
    if constexpr (!std::is_same_v<decltype(Dropped), std::nullptr_t>) {
        row.dropped = [](App& app, const PendingConfirm& question) { Dropped(app, std::get<Q>(question.action)); };
    }
    return row;
}

// The row of a kind whose Confirm alone does something: Run gets the action and whether the
// question's check box was ticked (the "keep a backup" of the rewrites on disk).
template <class Q, void (*Run)(App&, const Q&, bool checked)>
constexpr QuestionRow confirmed_question_of(std::string_view button) {
    return {question_kind<Q>(), button,
            [](App& app, ConfirmAnswer answer, const PendingConfirm& question) {
                if (answer == ConfirmAnswer::Confirm) Run(app, std::get<Q>(question.action), question.checked);
            },
            nullptr};
}

using QuestionTable = std::array<QuestionRow, kQuestionKinds>;

// Whether the lists hold exactly one row for each kind, each with a button. (Every row made by
// question_of or confirmed_question_of has its answer.)
constexpr bool one_row_per_question(std::span<const std::span<const QuestionRow>> lists) {
    std::array<int, kQuestionKinds> seen{};
    for (const auto& list : lists) {
        for (const QuestionRow& row : list) {
            if (row.kind >= kQuestionKinds || row.button.empty()) return false;
            ++seen[row.kind];
        }
    }
    for (const int n : seen) {
        if (n != 1) return false;
    }
    return true;
}

constexpr QuestionTable gather_questions(std::span<const std::span<const QuestionRow>> lists) {
    QuestionTable table{};
    for (const auto& list : lists) {
        for (const QuestionRow& row : list) table[row.kind] = row;
    }
    return table;
}

// The gathered table of every feature's questions, by kind (the one the list of features holds).
const QuestionTable& question_table();

}  // namespace quorvel
