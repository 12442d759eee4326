/*
 * Returns an empty step list, and its fixture writer writes nothing and returns no string.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> log_field_cases() { return {}; }

std::optional<std::string> write_log_field_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
