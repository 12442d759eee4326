/*
 * Supplies no steps from either of its case lists, and its fixture writer ignores the folder and
 * returns an empty optional.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> first_start_cases() { return {}; }

std::vector<Step> editing_follow_archive_cases() { return {}; }

std::optional<std::string> write_first_start_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
