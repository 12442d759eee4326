// The clipboard/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/ops/clipboard/clipboard_commands.h"
#include "app/ops/clipboard/large_copy.h"
#include "app/ops/clipboard/paste_history_window.h"

namespace quorvel {

inline constexpr CommandList kClipboardCommandLists[] = {kClipboardRows};
inline constexpr DialogRow kClipboardDialogs[] = {
    dialog_at<PasteHistoryWindow>(470),
};
// Each element is a whole list of questions, not a single row, so a second list can be added
// beside the first.
inline constexpr std::span<const QuestionRow> kClipboardQuestionLists[] = {kLargeCopyQuestions};

inline constexpr StateKey kClipboardStateKeys[] = {kPasteHistoryKey};

// The arrays above have static storage, so a record that only refers to them can be returned by
// value and kept.
constexpr FeatureRecord clipboard_feature() {
    return {.folder = "clipboard",
            .commands = kClipboardCommandLists,
            .dialogs = kClipboardDialogs,
            .questions = kClipboardQuestionLists,
            .state_keys = kClipboardStateKeys};
}

}  // namespace quorvel
