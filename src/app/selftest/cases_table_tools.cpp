/*
 * Gives back no steps, and its fixture writer leaves the folder alone and returns no string.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> table_tool_cases() { return {}; }

std::optional<std::string> write_table_tool_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
