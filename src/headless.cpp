#include "headless.h"

#include <cstdio>

namespace quorvel {

int run_command_mode(const std::vector<std::string>& args) {
    (void)args;
    std::fputs("quorvel: command mode is not available yet\n", stderr);
    return 2;
}

}  // namespace quorvel
