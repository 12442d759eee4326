/*
 * Supplies no steps, and its fixture writer ignores the folder and returns an empty optional.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> csv_column_cases() { return {}; }

std::optional<std::string> write_csv_column_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
