// The SHA-256 of test bytes, computed apart from the program's own digest code so that a test
// checks the program against an independent value.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::test {

// The digest in 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorvel::test
