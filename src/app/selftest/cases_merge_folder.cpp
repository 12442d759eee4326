/*
 * Adds no steps, and its fixture writer ignores the folder and returns no string.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> merge_folder_cases() { return {}; }

std::optional<std::string> write_merge_folder_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
