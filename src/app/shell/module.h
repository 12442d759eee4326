// The shell/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/shell/file_dialog_window.h"
#include "app/shell/shutdown.h"

namespace quorvel {

inline constexpr DialogRow kShellDialogs[] = {
    // Over everything else while a desktop dialog is up.
    dialog_at<FileDialogWaitWindow>(520),
};
inline constexpr std::span<const QuestionRow> kShellQuestionLists[] = {kShutdownQuestions};

constexpr FeatureRecord shell_feature() {
    return {.folder = "shell",
            .dialogs = kShellDialogs,
            .questions = kShellQuestionLists};
}

}  // namespace quorvel
