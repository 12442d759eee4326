/*
 * Returns two empty step lists, and its fixture writer leaves the given folder alone and returns
 * an empty optional.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> journal_case() { return {}; }

std::vector<Step> table_share_encoding_cases() { return {}; }

std::optional<std::string> write_journal_table_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
