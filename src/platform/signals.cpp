/*
 * Sets SIGPIPE to be ignored for the whole process through sigaction.
 */
#include "platform/signals.h"

#include <csignal>

namespace quorvel {

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace quorvel
