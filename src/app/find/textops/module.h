// The textops/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/run_command.h"
#include "app/find/textops/share_safely.h"
#include "app/find/textops/split_export.h"
#include "app/find/textops/text_op_commands.h"
#include "app/find/textops/text_op_result_window.h"
#include "app/find/textops/text_op_runner.h"

namespace quorvel {

// Each element is a whole list kept beside the code it serves. A new command goes into one of
// those lists; only a new list is added here.
inline constexpr CommandList kTextopsCommandLists[] = {edit_commands::kRows, kTextOpRows, kShareRows};
inline constexpr DialogRow kTextopsDialogs[] = {
    dialog_at<RunCommandWindow>(100), dialog_at<TextOpResultWindow>(120), dialog_at<ColumnEditorWindow>(130),
    dialog_at<SplitFileWindow>(140), dialog_at<ExportLinesWindow>(150), dialog_at<ShareSafelyWindow>(160),
};
// Questions are grouped in the same way, as spans over rows defined in the headers above.
inline constexpr std::span<const QuestionRow> kTextopsQuestionLists[] = {kTextOpQuestions, kColumnEditorQuestions};

// These are the keys that RunCommandWindow::remember writes and restore reads.
inline constexpr StateKey kTextopsStateKeys[] = {kToolsKey, kCommandHistoryKey};

// The arrays live at namespace scope, so a view of them in the record stays valid for the whole
// run.
constexpr FeatureRecord textops_feature() {
    return {.folder = "textops",
            .commands = kTextopsCommandLists,
            .dialogs = kTextopsDialogs,
            .questions = kTextopsQuestionLists,
            .state_keys = kTextopsStateKeys};
}

}  // namespace quorvel
