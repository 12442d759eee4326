#include "app/frame/frame_steps.h"

#include <utility>

#include "i18n.h"

namespace quorvel {

namespace {

void run_one(App& app, FrameContext& ctx, std::unique_ptr<ScriptedRun> FrameWork::*slot) {
    std::unique_ptr<ScriptedRun> run = std::move(app.frame_work.*slot);
    if (!run) return;
    run->frame(app, ctx);
    if (!(app.frame_work.*slot)) app.frame_work.*slot = std::move(run);
}

}  // namespace

void run_scripted_runs(App& app, FrameContext& ctx) {
    run_one(app, ctx, &FrameWork::benchmark);
    run_one(app, ctx, &FrameWork::self_test);
}

void take_sample_log(App& app) {
    std::optional<SampleLogJob>& job = app.frame_work.sample_log;
    if (!job) return;
    const SampleLogOutcome outcome = job->result.get();
    if (!outcome.finished) return;
    const std::filesystem::path path = std::move(job->path);
    job.reset();
    if (outcome.error) {
        app.error_text = translate_format("Could not write the sample log: {e}", {{"e", *outcome.error}});
    } else {
        app.open_path(path);
    }
}

}  // namespace quorvel
