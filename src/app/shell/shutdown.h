// The window's close request: it keeps the window open while files on disk are being written
// (their saves are cancelled and the window closes once they have ended), asks before unsaved
// documents are discarded, and otherwise shuts the App down in order and lets the window close.
#pragma once

#include "app/kit/question_row.h"

namespace quorvel {

struct App;

// What the frame does with this frame's close request.
enum class CloseVerdict : bool { KeepOpen = false, Close = true };

// One frame's step: `close_requested` is the window's request of this frame (or the App's own,
// made when it asked the window to close). Answers whether the window closes at this frame's end.
CloseVerdict handle_close_request(App& app, bool close_requested);

namespace confirm {
// Closing the window while documents are unsaved.
struct ExitDiscard {
    static constexpr std::string_view kKind = "exit discarding";
    static const QuestionRow kRow;  // its row, after the answers below
};
}  // namespace confirm

// "Exit and discard them?" confirmed: the window closes, and the exit hook drops the journals of
// the discarded edits too.
void exit_discarding(App& app, const confirm::ExitDiscard& exit, bool checked);

inline constexpr QuestionRow confirm::ExitDiscard::kRow =
    confirmed_question_of<confirm::ExitDiscard, exit_discarding>("Discard");
inline constexpr QuestionRow kShutdownQuestions[] = {
    confirm::ExitDiscard::kRow,
};

// The window's exit: deletes the temporary copies (unpacked, downloaded, captured standard
// input) that the open tabs show, before the program ends. The clean-up at start-up remains for
// the copies of a program that did not end this way.
void remove_open_temporary_copies(App& app);

}  // namespace quorvel
