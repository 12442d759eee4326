/*
 * Returns empty step lists from both case functions, and its fixture writer ignores the folder and
 * returns an empty optional.
 */
#include "app/selftest/self_test_cases.h"

#include "app/selftest/case_support.h"

namespace quorvel {

std::vector<Step> sample_log_case() { return {}; }

std::vector<Step> crash_journal_text_cases() { return {}; }

std::optional<std::string> write_text_op_fixtures(const std::filesystem::path&) { return std::nullopt; }

}  // namespace quorvel
