// The machine's load as the waits with a bound read it: the larger of the one-minute average and
// the threads runnable now, per processor, from the kernel's /proc/loadavg line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/machine_load.h"

namespace quorvel::platform {
namespace {

TEST(MachineLoad, RunnableThreadsPerProcessorOfALoadLine) {
    struct Case {
        const char* line;
        unsigned processors;
        std::optional<double> per_processor;
    };
    const Case cases[] = {
        {"45.00 30.10 12.00 3/812 4711\n", 15, 3.0},   // the average after a minute of load
        {"2.00 1.00 0.50 30/812 4711\n", 15, 2.0},     // a sudden rise the average has not caught
        {"0.00 0.00 0.00 1/90 12\n", 4, 0.25},
        {"7.5 1 1 0/10 1", 0, std::nullopt},          // no processor count
        {"", 8, std::nullopt},
        {"high 1 1 3/812 4711\n", 8, std::nullopt},
        {"1.0 1.0 1.0 3 4711\n", 8, std::nullopt},      // no thread total
        {"1.0 1.0 1.0\n", 8, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(runnable_per_processor(c.line, c.processors), c.per_processor) << c.line;
}

TEST(MachineLoad, WaitsStretchButNeverShrink) {
    EXPECT_GE(slowdown_now(), build_slowdown());
    EXPECT_GE(stretched(std::chrono::milliseconds(1000)), std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace quorvel::platform
