// The desktop's accessibility bus for tests: its launcher on a test's private session bus (the
// environment given), started and answering, as a desktop session has it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace quorvel::test {

inline constexpr const char* kAccessibilityBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// Starts the launcher with `environment` (its standard error to `errors`, when given) and waits
// until the session bus gives the accessibility bus's address; none, with the reason in `error`,
// when it does not come up.
std::optional<ChildProcess> start_accessibility_bus(const EnvironmentChanges& environment,
                                                    const std::filesystem::path& errors, std::string& error);

}  // namespace quorvel::test
