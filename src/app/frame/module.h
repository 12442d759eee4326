// The frame/ folder's record for the list of features: the appliers of the messages about the
// application as a whole and of the generic tasks' outcomes (which hand each outcome on to the
// window or the feature it is for), and the modals of the question and the error.
#pragma once

#include "app/kit/feature_record.h"
#include "app/frame/apply_app.h"
#include "app/frame/apply_tasks.h"
#include "app/frame/index_jobs.h"
#include "app/ui/confirm_modal.h"
#include "app/ui/error_modal.h"

namespace quorvel {

inline constexpr std::span<const MessageRoute> kFrameRouteLists[] = {kTaskRoutes, kAppRoutes};
inline constexpr DialogRow kFrameDialogs[] = {
    // The question and the blocking error, over the ordinary dialogs.
    dialog_at<ConfirmModal>(220), dialog_at<ErrorModal>(230),
};
inline constexpr FrameStepRow kFrameFrameSteps[] = {{FrameStep::IndexJobs, app_step<start_due_index_jobs>}};

constexpr FeatureRecord frame_feature() {
    return {.folder = "frame",
            .routes = kFrameRouteLists,
            .dialogs = kFrameDialogs,
            .frame_steps = kFrameFrameSteps};
}

}  // namespace quorvel
