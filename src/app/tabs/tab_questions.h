// The questions the tabs ask, with their answers: closing a tab with unsaved changes, saving
// over a file that changed on disk, and going on with an unpack or a write that needs more free
// space than its drive has. A save that was to close its tab stops waiting when its question is
// dropped unanswered.
#pragma once

#include "app/ui/question_row.h"

namespace quorvel {

struct App;

// Discard closes the tab, Save saves it and closes it once saved, Cancel leaves it.
void answer_close_tab(App& app, ConfirmAnswer answer, const confirm::CloseTab& close, const PendingConfirm& question);
// Save anyway writes the document over its own file.
void answer_save_over_change(App& app, ConfirmAnswer answer, const confirm::SaveOverChange& save,
                             const PendingConfirm& question);
void drop_save_over_change(App& app, const confirm::SaveOverChange& save);
// Continue runs the held-back unpack or write, "Choose folder…" moves the unpacked copies,
// Cancel drops it.
void answer_low_space(App& app, ConfirmAnswer answer, const confirm::LowSpace& low, const PendingConfirm& question);
void drop_low_space(App& app, const confirm::LowSpace& low);

inline constexpr QuestionRow kTabQuestions[] = {
    question_of<confirm::CloseTab, answer_close_tab>("Discard"),
    question_of<confirm::SaveOverChange, answer_save_over_change, drop_save_over_change>("Save anyway"),
    question_of<confirm::LowSpace, answer_low_space, drop_low_space>("Continue"),
};

}  // namespace quorvel
