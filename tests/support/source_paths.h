// Where the tests find the source tree's fixtures and support scripts and the build's programs.
// The folders are compiled into one support file only: a path in every test's compile line
// would make each clone of the repository compile every test anew instead of taking it from
// the compiler cache.
#pragma once

namespace quorvel::test {

const char* fixtures_dir();      // tests/fixtures
const char* support_dir();       // tests/support
const char* binary_dir();        // the build folder, where quorvel and quorvel-cli are

}  // namespace quorvel::test

#define QUORVEL_FIXTURES ::quorvel::test::fixtures_dir()
#define QUORVEL_TEST_SUPPORT_DIR ::quorvel::test::support_dir()
#define QUORVEL_BINARY_DIR ::quorvel::test::binary_dir()
