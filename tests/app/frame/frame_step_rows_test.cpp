// The features' steps in the frame's slots, as the list of features gathers them: each row has a
// function, rows sit only in slots that take features' steps, and within a slot they run in the
// order the frame ran them before they moved into their features' records.
#include "app/kit/feature_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/frame/index_jobs.h"
#include "app/logs/live/live_frame.h"
#include "app/session_state.h"
#include "app/side/welcome_page.h"
#include "app/structure/json/json_path_step.h"
#include "app/tables/table_rewrite.h"
#include "self_test/self_test.h"

namespace quorvel {
namespace {

using StepFunction = void (*)(App&, FrameContext&);

TEST(FrameStepRows, EveryRowHasAFunctionInASlotThatTakesFeaturesSteps) {
    std::size_t rows = 0;
    for (std::size_t i = 0; i < kFrameStepCount; ++i) {
        const auto slot = FrameStep(i);
        for (const FrameStepRow& row : frame_steps_of(slot)) {
            ++rows;
            EXPECT_EQ(row.slot, slot) << frame_step_name(slot);
            EXPECT_NE(row.run, nullptr) << frame_step_name(slot);
            EXPECT_TRUE(takes_feature_steps(slot)) << frame_step_name(slot);
        }
    }
    std::size_t listed = 0;
    for (const FeatureRecord& feature : features()) listed += feature.frame_steps.size();
    EXPECT_EQ(rows, listed) << "every row of the records is in its slot";
}

// The order of the steps is the frame's contract with the features: the table jobs are applied
// before the restored view state of the tabs that loaded since, and so on.
TEST(FrameStepRows, EachSlotRunsItsFeaturesStepsInTheirOrder) {
    struct Case {
        FrameStep slot;
        std::vector<StepFunction> steps;
    };
    const Case cases[] = {
        {FrameStep::ScriptedRun, {run_scripted_runs}},
        {FrameStep::SampleLog, {app_step<take_sample_log>}},
        {FrameStep::TabUpkeep, {app_step<apply_finished_table_jobs>, app_step<apply_pending_restores>}},
        {FrameStep::JsonPath, {json_path_step}},
        {FrameStep::FollowEnded, {app_step<follow_ended_step>}},
        {FrameStep::Alerts, {alerts_step}},
        {FrameStep::IndexJobs, {app_step<start_due_index_jobs>}},
        {FrameStep::Start, {}},
        {FrameStep::KeysAndPointer, {}},
        {FrameStep::EndOfFrame, {}},
    };
    for (const Case& c : cases) {
        std::vector<StepFunction> steps;
        for (const FrameStepRow& row : frame_steps_of(c.slot)) steps.push_back(row.run);
        EXPECT_EQ(steps, c.steps) << frame_step_name(c.slot);
    }
}

}  // namespace
}  // namespace quorvel
