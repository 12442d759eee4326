// One row per kind of question, in the feature that asks it: the kind's name, the English text
// of its confirm button, the answers it offers besides Confirm and Cancel, what each answer does
// and what an unanswered one leaves behind when it is dropped. A kind is a struct of the asking
// feature's own (with its name as `kKind`, confirm.h) that names its row as `kRow`, defined after
// the kind with question_of or confirmed_question_of:
//     struct CloseTab { static constexpr std::string_view kKind = "close tab"; static const QuestionRow kRow; };
//     inline constexpr QuestionRow CloseTab::kRow = question_of<CloseTab, answer_close_tab>("Discard");
// so a question of a kind without a row does not compile where it is asked, and the question
// carries its row from there (ConfirmAction). The feature lists its kinds' rows in its record;
// the list of features gathers them into one table, and two rows of one kind, or a row without
// a name or a button, fail to compile.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "app/ui/confirm.h"

namespace quorvel {

struct App;


// The row of kind Q, whose functions get the question's action as a Q.
// Dropped, when given, is a function void(App&, const Q&), and Offers a function
// QuestionOffers(const Q&); each is told apart from none by its type, since a sanitizer build
// cannot compare a function's address with null while compiling.
template <QuestionKind Q, void (*Answer)(App&, ConfirmAnswer, const Q&, const PendingConfirm&),
          auto Dropped = nullptr, auto Offers = nullptr>
constexpr QuestionRow question_of(std::string_view button) {
    QuestionRow row{Q::kKind, button,
                    [](App& app, ConfirmAnswer answer, const PendingConfirm& question) {
                        Answer(app, answer, question.action.get<Q>(), question);
                    },
                    nullptr, nullptr};
    if constexpr (!std::is_same_v<decltype(Dropped), std::nullptr_t>) {
        row.dropped = [](App& app, const PendingConfirm& question) { Dropped(app, question.action.get<Q>()); };
    }
    if constexpr (!std::is_same_v<decltype(Offers), std::nullptr_t>) {
        row.offers = [](const PendingConfirm& question) { return Offers(question.action.get<Q>()); };
    }
    return row;
}

// The row of a kind whose Confirm alone does something: Run gets the action and whether the
// question's check box was ticked (the "keep a backup" of the rewrites on disk).
template <QuestionKind Q, void (*Run)(App&, const Q&, bool checked)>
constexpr QuestionRow confirmed_question_of(std::string_view button) {
    return {Q::kKind, button,
            [](App& app, ConfirmAnswer answer, const PendingConfirm& question) {
                if (answer == ConfirmAnswer::Confirm) Run(app, question.action.get<Q>(), question.checked);
            },
            nullptr, nullptr};
}

// How many rows the lists hold together.
constexpr std::size_t question_count(std::span<const std::span<const QuestionRow>> lists) {
    std::size_t n = 0;
    for (const auto& list : lists) n += list.size();
    return n;
}

// Whether every row of the lists has a name and a button and no two rows share a kind's name.
// (Every row made by question_of or confirmed_question_of has its answer.)
constexpr bool one_row_per_question(std::span<const std::span<const QuestionRow>> lists) {
    for (std::size_t a = 0; a < lists.size(); ++a) {
        for (std::size_t i = 0; i < lists[a].size(); ++i) {
            const QuestionRow& row = lists[a][i];
            if (row.kind.empty() || row.button.empty()) return false;
            for (std::size_t b = a; b < lists.size(); ++b) {
                for (std::size_t j = b == a ? i + 1 : 0; j < lists[b].size(); ++j) {
                    if (lists[b][j].kind == row.kind) return false;
                }
            }
        }
    }
    return true;
}

// The rows of the lists, one after another.
template <std::size_t N>
constexpr std::array<QuestionRow, N> gather_questions(std::span<const std::span<const QuestionRow>> lists) {
    std::array<QuestionRow, N> table{};
    std::size_t n = 0;
    for (const auto& list : lists) {
        for (const QuestionRow& row : list) table[n++] = row;
    }
    return table;
}

// The gathered table of every feature's questions (the one the list of features holds).
std::span<const QuestionRow> question_table();

}  // namespace quorvel
