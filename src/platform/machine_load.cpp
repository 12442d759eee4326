/*
 * Turns the text of /proc/loadavg into a factor of at least 1 and multiplies time bounds by it,
 * reading the file afresh on each call, so equal bounds may stretch differently.
 */
#include "platform/machine_load.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quorvel::platform {

namespace {

// Cuts the field off the front of `text`, so repeated calls walk along the line; empty when only
// blanks are left.
std::string_view next_field(std::string_view& text) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    const auto end = std::min(text.find_first_of(" \n"), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

}  // namespace

std::optional<double> runnable_per_processor(std::string_view loadavg, unsigned processors) {
    if (processors == 0) return std::nullopt;
    double one_minute = 0;
    const std::string_view first = next_field(loadavg);
    if (std::from_chars(first.data(), first.data() + first.size(), one_minute).ec != std::errc{}) return std::nullopt;
    (void)next_field(loadavg);
    (void)next_field(loadavg);
    const std::string_view threads = next_field(loadavg);
    unsigned running = 0;
    const auto [end, error] = std::from_chars(threads.data(), threads.data() + threads.size(), running);
    // The end is tested before `*end` is read. "3/812" stops at the slash with 3 running.
    if (error != std::errc{} || end == threads.data() + threads.size() || *end != '/') return std::nullopt;
    // For the text "1.50 0.90 0.40 3/812 4711" and 2 processors: max(1.5, 3) / 2 = 1.5.
    return std::max(one_minute, double(running)) / double(processors);
}

double build_slowdown() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 3.0;
#else
    return 1.0;
#endif
}

double slowdown_now() {
    std::ifstream in("/proc/loadavg");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // An unreadable file gives empty text, and an unknown processor count is 0; both yield none,
    // which counts as 1 below.
    const auto per_processor = runnable_per_processor(text, std::thread::hardware_concurrency());
    return build_slowdown() * std::max(1.0, per_processor.value_or(1.0));
}

std::chrono::milliseconds stretched(std::chrono::milliseconds bound) {
    // 500 ms at a slowdown of 1.5 becomes 750 ms; a fraction of a millisecond is cut off.
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(double(bound.count()) * slowdown_now()));
}

}  // namespace quorvel::platform
