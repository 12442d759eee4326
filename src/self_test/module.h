// The self-test's record for the list of features: the scripted runs' step of every frame.
#pragma once

#include "app/feature_record.h"
#include "self_test/self_test.h"

namespace quorvel {

inline constexpr FrameStepRow kSelfTestFrameSteps[] = {{FrameStep::ScriptedRun, run_scripted_runs}};

constexpr FeatureRecord self_test_feature() {
    return {.folder = "self_test", .frame_steps = kSelfTestFrameSteps};
}

}  // namespace quorvel
