// The questions the tabs ask, with their answers: closing a tab with unsaved changes, saving
// over a file that changed on disk, and going on with an unpack or a write that needs more free
// space than its drive has. A save that was to close its tab stops waiting when its question is
// dropped unanswered.
#pragma once

#include <cstdint>
#include <memory>

#include "app/kit/question_row.h"

namespace quorvel {

struct App;
struct LowSpaceRequest;  // an unpack or a save held back by the free-space check (app/tabs/low_space.h)

namespace confirm {
// Closing a tab with unsaved changes.
struct CloseTab {
    static constexpr std::string_view kKind = "close tab";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
};
// A save that found its file changed on disk since it was opened.
struct SaveOverChange {
    static constexpr std::string_view kKind = "save over change";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
};
// An unpack or a write that needs more free space than its drive has: Continue runs it anyway,
// "Choose folder…" (unpacks only) moves the unpacked copies, Cancel drops it.
struct LowSpace {
    static constexpr std::string_view kKind = "low space";
    static const QuestionRow kRow;  // its row, after the answers below
    std::shared_ptr<LowSpaceRequest> request;
};
}  // namespace confirm

// Discard closes the tab, Save saves it and closes it once saved, Cancel leaves it.
void answer_close_tab(App& app, ConfirmAnswer answer, const confirm::CloseTab& close, const PendingConfirm& question);
constexpr QuestionOffers close_tab_offers(const confirm::CloseTab&) { return {.save = true}; }
// Save anyway writes the document over its own file.
void answer_save_over_change(App& app, ConfirmAnswer answer, const confirm::SaveOverChange& save,
                             const PendingConfirm& question);
void drop_save_over_change(App& app, const confirm::SaveOverChange& save);
// Continue runs the held-back unpack or write, "Choose folder…" moves the unpacked copies,
// Cancel drops it.
void answer_low_space(App& app, ConfirmAnswer answer, const confirm::LowSpace& low, const PendingConfirm& question);
void drop_low_space(App& app, const confirm::LowSpace& low);
QuestionOffers low_space_offers(const confirm::LowSpace& low);

inline constexpr QuestionRow confirm::CloseTab::kRow =
    question_of<confirm::CloseTab, answer_close_tab, nullptr, close_tab_offers>("Discard");
inline constexpr QuestionRow confirm::SaveOverChange::kRow =
    question_of<confirm::SaveOverChange, answer_save_over_change, drop_save_over_change>("Save anyway");
inline constexpr QuestionRow confirm::LowSpace::kRow =
    question_of<confirm::LowSpace, answer_low_space, drop_low_space, low_space_offers>("Continue");
inline constexpr QuestionRow kTabQuestions[] = {
    confirm::CloseTab::kRow,
    confirm::SaveOverChange::kRow,
    confirm::LowSpace::kRow,
};

}  // namespace quorvel
