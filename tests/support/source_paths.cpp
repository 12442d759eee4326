/*
 * Returns folder paths that the build must supply as macros.
 */
#include "support/source_paths.h"

namespace quorvel::test {

const char* fixtures_dir() { return QUORVEL_FIXTURES_PATH; }
const char* support_dir() { return QUORVEL_TEST_SUPPORT_PATH; }
const char* binary_dir() { return QUORVEL_BINARY_PATH; }

}  // namespace quorvel::test
