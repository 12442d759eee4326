// Engine settings for one test: installs changed settings for the scope and puts the previous
// ones back at its end, so tests choose readers, thread counts and free space without touching
// the environment:
//
//     ScopedEngineSettings chunked([](EngineSettings& s) { s.force_chunked = true; });
#pragma once

#include <cstring>
#include <initializer_list>
#include <utility>

#include <cstdint>

#include "settings.h"

namespace quorvel::test {

class ScopedEngineSettings {
public:
    template <class Change>
    explicit ScopedEngineSettings(Change&& change) : saved_(engine_settings()) {
        EngineSettings changed = saved_;
        std::forward<Change>(change)(changed);
        install_engine_settings(changed);
    }
    ~ScopedEngineSettings() { install_engine_settings(saved_); }
    ScopedEngineSettings(const ScopedEngineSettings&) = delete;
    ScopedEngineSettings& operator=(const ScopedEngineSettings&) = delete;

private:
    EngineSettings saved_;
};

// The settings a program would read from an environment holding exactly `variables` (name and
// value; a null value is an unset variable), with `processors` processors.
inline EngineSettings settings_from_variables(std::initializer_list<std::pair<const char*, const char*>> variables,
                                              std::uint64_t processors = 4) {
    return EngineSettings::from_variables(
        [&](const char* name) -> const char* {
            for (const auto& [n, v] : variables) {
                if (std::strcmp(n, name) == 0) return v;
            }
            return nullptr;
        },
        processors);
}

}  // namespace quorvel::test
