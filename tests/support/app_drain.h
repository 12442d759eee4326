// Waiting in App tests (only tests that link the window layer include this): the App's
// messages are drained every 5 ms until a condition holds or a generous bound has passed (it
// only matters when the condition never comes; a sanitizer build on a busy machine is slow).
#pragma once

#include <chrono>
#include <thread>

#include "app/app.h"
#include "support/wait.h"

namespace quorvel {

// Drains until `done()` holds, running `after_each()` after every drain (a test's own
// bookkeeping); the result is the last `done()`.
template <class Pred, class After>
bool drain_until(App& app, Pred done, After after_each) {
    const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
    while (!done() && std::chrono::steady_clock::now() < until) {
        app.drain_messages();
        after_each();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    app.drain_messages();
    after_each();
    return done();
}

template <class Pred>
bool drain_until(App& app, Pred done) {
    return drain_until(app, done, [] {});
}

}  // namespace quorvel
