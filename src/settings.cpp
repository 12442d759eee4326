/*
 * Turns environment variables into an EngineSettings value and keeps one process-wide copy behind
 * a mutex. from_environment wraps getenv as the lookup that from_variables parses. Neither
 * installs its result: the caller hands it to install_engine_settings, and until then
 * engine_settings answers the defaults.
 */
#include "settings.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "index.h"
#include "search/parallel.h"

namespace quorvel {
namespace {

struct InstalledSettings {
    std::mutex mutex;
    EngineSettings settings;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
InstalledSettings& installed() {
    static InstalledSettings s;
    return s;
}

}  // namespace

FreeSpaceOverride free_space_override_from(const char* value) {
    std::string_view v(value ? value : "");
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    // 2^64 - 1 has 20 digits, so no longer text is looked at, not even one of leading zeros. A
    // lone "+" is empty by now.
    if (v.empty() || v.size() > 20) return {};
    std::uint64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return {};
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because the unsigned product would wrap silently. With n =
        // 1844674407370955161, the digit 5 still fits (it gives 2^64 - 1) and the digit 6 is
        // refused.
        if (n > (UINT64_MAX - d) / 10) return {};
        n = n * 10 + d;
    }
    return {n};
}

EngineSettings EngineSettings::from_variables(const Lookup& lookup, std::uint64_t processors) {
    EngineSettings s;
    s.force_chunked = lookup("QUORVEL_FORCE_CHUNKED") != nullptr;
    s.force_pread = lookup("QUORVEL_FORCE_PREAD") != nullptr;
    if (const char* v = lookup("QUORVEL_INDEX_THREADS")) s.index_threads = index_thread_count_from(v, processors);
    if (const char* v = lookup("QUORVEL_SEARCH_THREADS"))
        s.search_threads = search_threads_from(std::string_view(v), static_cast<std::size_t>(processors));
    if (const char* v = lookup("QUORVEL_FAKE_FREE")) s.fake_free = free_space_override_from(v);
    // The shared parser would accept a leading "+", so it is ruled out here. Zero and non-numbers
    // leave the limit unset.
    if (const char* v = lookup("QUORVEL_FOLDER_WALK_LIMIT"); v && *v != '+') {
        const std::optional<std::uint64_t> n = free_space_override_from(v).bytes;
        if (n && *n > 0 && *n <= SIZE_MAX) s.folder_walk_limit = std::size_t(*n);
    }
    s.remote = RemoteSettings::from_variables(lookup);
    return s;
}

EngineSettings EngineSettings::from_environment() {
    const auto lookup = [](const char* name) -> const char* { return std::getenv(name); };
    // The processor count is a file read (the C library reads the kernel's list of online
    // processors) at every start of the console program, and only a thread-count variable uses it.
    const bool counts_threads = lookup("QUORVEL_INDEX_THREADS") || lookup("QUORVEL_SEARCH_THREADS");
    return from_variables(lookup, counts_threads ? std::thread::hardware_concurrency() : 1);
}

EngineSettings engine_settings() {
    InstalledSettings& s = installed();
    std::lock_guard lock(s.mutex);
    return s.settings;
}

void install_engine_settings(const EngineSettings& settings) {
    InstalledSettings& s = installed();
    std::lock_guard lock(s.mutex);
    s.settings = settings;
}

}  // namespace quorvel
