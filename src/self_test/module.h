// The self-test's record for the list of features: the scripted run's slot and its step of every
// frame.
#pragma once

#include "app/kit/feature_record.h"
#include "self_test/self_test.h"

namespace quorvel {

inline constexpr DialogRow kSelfTestDialogs[] = {dialog_at<ScriptedRunSlot>(525)};
inline constexpr FrameStepRow kSelfTestFrameSteps[] = {{FrameStep::ScriptedRun, run_scripted_runs}};

constexpr FeatureRecord self_test_feature() {
    return {.folder = "self_test", .dialogs = kSelfTestDialogs, .frame_steps = kSelfTestFrameSteps};
}

}  // namespace quorvel
