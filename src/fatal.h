// The one routine that ends the program on a broken invariant or a refused thread.
#pragma once

#include <string_view>

namespace quorvel {

// Prints `message` to standard error and aborts. Tests replace the action with
// set_fatal_handler to observe the text instead of dying.
[[noreturn]] void fatal(std::string_view message);

using FatalHandler = void (*)(std::string_view message);
// Installs a handler that runs before the abort; a handler may throw to unwind a test.
void set_fatal_handler(FatalHandler handler);

}  // namespace quorvel
