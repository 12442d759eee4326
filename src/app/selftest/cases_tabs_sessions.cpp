/*
 * Holds no steps, and its fixture writer does nothing with the folder and returns no string.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> tab_session_cases() { return {}; }

std::optional<std::string> write_tab_session_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
