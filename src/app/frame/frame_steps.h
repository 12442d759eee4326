// The frame steps that wait on work the frame itself keeps (app/frame/frame_work.h): the
// scripted benchmark and self-test and the sample log. The comparison's steps are its own
// (app/comparison/compare/compare_steps.h). Each step is an operation on the App so that tests
// drive it without a window.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/comparison/compare/compare_steps.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

// The benchmark's step, then the self-test's; each is taken out of the App for its call and put
// back afterwards unless the call replaced it.
void run_scripted_runs(App& app, FrameContext& ctx);

// A finished sample log opens in a tab, or its failure shows in the error window.
void take_sample_log(App& app);

}  // namespace quorvel
