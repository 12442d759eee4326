// How much slower than on an idle machine this process may run right now: waits with a bound
// (the self-test's and the demo's step limits, the tests' waits) stretch by it, so that a machine
// with more runnable threads than processors, or a sanitizer build, does not trip a limit that
// was set for a quiet machine and a normal build.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quorvel::platform {

// The runnable threads per processor of a /proc/loadavg text ("1.50 0.90 0.40 3/812 4711"):
// the larger of the one-minute load average and the threads runnable at this moment (the load
// average trails a sudden rise by a minute), or none when the text is not of that form.
std::optional<double> runnable_per_processor(std::string_view loadavg, unsigned processors);

// The slowdown of this build's instrumentation: 3 in a sanitizer build, else 1.
double build_slowdown();

// build_slowdown() times the runnable threads per processor read now (at least 1; 1 where the
// system does not tell).
double slowdown_now();

// `bound` stretched by slowdown_now().
std::chrono::milliseconds stretched(std::chrono::milliseconds bound);

}  // namespace quorvel::platform
