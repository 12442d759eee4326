// How a fuzz target reports a broken promise of the code under test: a message and an abort,
// which both libFuzzer and the kept-inputs replay treat as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quorvel::fuzz {

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace quorvel::fuzz
