// The sample log started from the welcome page: written on a worker and opened by the frame
// once it is whole, a second press while it is written ignored, a failed write shown as an
// error with nothing opened; and the progress bar's percentage.
#include "app/side/welcome_page.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/side/sample_log_job.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    App app{RepaintNotifier{}};
    test::ScratchDir dir{"welcome"};
    Fixture() {
        app.new_untitled_tab();
        sample_log(app).size = 300'000;
    }
    // Runs the frame's sample-log step until the job is gone.
    bool finish() {
        return test::wait_until([&] {
            take_sample_log(app);
            return !sample_log(app).job.has_value();
        });
    }
};

TEST(WelcomeSampleLog, IsWrittenOnAWorkerAndOpenedOnceWhole) {
    Fixture f;
    sample_log(f.app).path_override = f.dir / "try.log";
    start_sample_log(f.app);
    ASSERT_TRUE(sample_log(f.app).job.has_value());
    EXPECT_EQ(sample_log(f.app).job->target, 300'000u);
    const ProgressCounter first = sample_log(f.app).job->written;
    start_sample_log(f.app);  // a second press while it runs changes nothing
    EXPECT_TRUE(sample_log(f.app).job->written.same_as(first));
    ASSERT_TRUE(f.finish());
    EXPECT_FALSE(error_shown(f.app));
    ASSERT_NE(f.app.active_document(), nullptr);
    EXPECT_EQ(f.app.active_document()->path(), std::optional(f.dir / "try.log"));
    EXPECT_GE(fs::file_size(f.dir / "try.log"), 300'000u);
}

TEST(WelcomeSampleLog, AFailedWriteIsShownAndNothingOpens) {
    Fixture f;
    sample_log(f.app).path_override = f.dir / "no-such-folder" / "try.log";
    start_sample_log(f.app);
    ASSERT_TRUE(f.finish());
    ASSERT_TRUE(error_shown(f.app));
    EXPECT_TRUE(error_text(f.app)->starts_with("Could not write the sample log: ")) << *error_text(f.app);
    EXPECT_EQ(f.app.tabs.size(), 1u);
    EXPECT_FALSE(f.app.tabs[0]->path().has_value());
}

TEST(WelcomeSampleLog, ProgressIsAWholePercentageNeverAboveAHundred) {
    const struct {
        std::uint64_t written, target;
        int percent;
    } cases[] = {{0, 100, 0}, {50, 100, 50}, {999, 1000, 99}, {1500, 1000, 100}, {0, 0, 0}, {5, 0, 100}};
    for (const auto& c : cases) EXPECT_EQ(sample_log_percent(c.written, c.target), c.percent) << c.written << "/" << c.target;
}

}  // namespace
}  // namespace quorvel
