// The settings the engines take from the program instead of from the environment. The program
// entries read the QUORVEL_* variables once at start-up (EngineSettings::from_environment) and
// install the result; engines read the installed values through engine_settings() and never
// call getenv themselves. Tests install the values they need without touching the environment.
//
// Options passed to an engine call (SourceTuning, ParallelConfig and the like) still win over
// these: the installed settings are only the defaults those options fall back on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "remote/settings.h"

namespace quorvel {

// A stand-in answer for free-space checks. `bytes` empty: the space is reported as unknown
// (the variable was set to something that is not a number).
struct FreeSpaceOverride {
    std::optional<std::uint64_t> bytes;
    bool operator==(const FreeSpaceOverride&) const = default;
};

struct EngineSettings {
    // QUORVEL_FORCE_CHUNKED set (to anything): local files are read by the chunk loader.
    bool force_chunked = false;
    // QUORVEL_FORCE_PREAD set: local files that would be mapped are read by positional reads.
    bool force_pread = false;
    // QUORVEL_INDEX_THREADS: the indexer's worker count (index_thread_count_from's rule applied);
    // none: taken from the processor count.
    std::optional<std::uint64_t> index_threads;
    // QUORVEL_SEARCH_THREADS: the parallel search's thread count (search_threads_from's rule);
    // none: taken from the processor count.
    std::optional<std::size_t> search_threads;
    // QUORVEL_FAKE_FREE: replaces every free-space answer (decimal bytes, optional leading "+").
    std::optional<FreeSpaceOverride> fake_free;
    // QUORVEL_FOLDER_WALK_LIMIT: the most files a walk of a folder collects for quick open (a
    // decimal number of at least 1); none, or anything else: 200,000. Tests show the walk's
    // limit with a few thousand files instead.
    std::optional<std::size_t> folder_walk_limit;
    // QUORVEL_SSH_CONFIG, QUORVEL_S3_ENDPOINT, QUORVEL_CA_BUNDLE: what the remote engines are
    // handed by their callers.
    RemoteSettings remote;

    bool operator==(const EngineSettings&) const = default;

    // Reads the variables through `lookup` (null: not set); the processor count fills the
    // thread counts' fallbacks.
    using Lookup = std::function<const char*(const char* name)>;
    static EngineSettings from_variables(const Lookup& lookup, std::uint64_t processors);
    // Reads the process environment. Only program entries call this, once, at start-up.
    static EngineSettings from_environment();
};

// The rule behind QUORVEL_FAKE_FREE: decimal bytes with an optional leading "+"; anything else
// (empty, signs, letters, more than 20 digits, above 2^64 - 1) gives an unknown answer.
FreeSpaceOverride free_space_override_from(const char* value);

// The installed settings (defaults until a program entry or a test installs others). Safe to
// call from any thread; a copy is returned, so a later install never changes it under a caller.
EngineSettings engine_settings();
void install_engine_settings(const EngineSettings& settings);

}  // namespace quorvel
