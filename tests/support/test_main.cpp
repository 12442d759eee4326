// The entry of every test program: like a program entry, it reads the engine settings from the
// environment once (so `QUORVEL_FORCE_CHUNKED=1 ctest` runs the suite on the chunked reader),
// then runs the tests. Tests that need other settings install them for their own scope.
#include <gtest/gtest.h>

#include "settings.h"

int main(int argc, char** argv) {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
