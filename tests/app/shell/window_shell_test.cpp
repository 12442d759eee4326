/*
 * Checks that fit_to_screen cuts the width and the height separately to the usable screen area,
 * and leaves a side as asked when its usable size is zero or negative.
 */
#include "app/shell/window_shell.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(WindowSizeFit, TheWindowOpensNoLargerThanTheScreen) {
    struct Case {
        const char* name;
        WindowSize asked, usable, expected;
    };
    // For example, 1200 x 960 on 2560 x 740 keeps its width and becomes 1200 x 740.
    const Case cases[] = {
        {"fits: as asked", {1200, 960}, {1600, 1170}, {1200, 960}},
        {"exactly the screen", {1200, 960}, {1200, 960}, {1200, 960}},
        {"small screen: both sides", {1200, 960}, {800, 576}, {800, 576}},
        {"a wide low screen: only the height", {1200, 960}, {2560, 740}, {1200, 740}},
        {"a narrow tall screen: only the width", {1200, 960}, {1080, 1890}, {1080, 960}},
        {"area unknown", {1200, 960}, {0, 0}, {1200, 960}},
        {"one side unknown", {1200, 960}, {-1, 600}, {1200, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_to_screen(c.asked, c.usable), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvel
