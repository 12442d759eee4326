/*
 * Yields an empty step list, and its fixture writer writes nothing and returns no string.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> remote_alert_cases() { return {}; }

std::optional<std::string> write_remote_alert_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
