/*
 * Keeps the handler in an atomic, so threads may install and load it concurrently; a handler that
 * returns does not prevent the abort.
 */
#include "fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quorvel {
namespace {
std::atomic<FatalHandler> g_handler{nullptr};
}

void set_fatal_handler(FatalHandler handler) { g_handler.store(handler); }

void fatal(std::string_view message) {
    if (auto h = g_handler.load()) h(message);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorvel
