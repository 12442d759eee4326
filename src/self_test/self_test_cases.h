// The self-test's cases in groups, each group with the fixture files its cases open. The step
// list (self_test_steps.cpp) puts the groups in their order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "self_test/self_test.h"

namespace quorvel {

// Each writer puts its group's fixture files into `dir`; the error's text on failure.
using FixtureWriter = std::optional<std::string> (*)(const std::filesystem::path& dir);

// First start, toggling comments, following across rotations, archives, low free space and
// the properties window.
std::vector<Step> first_start_cases();
std::vector<Step> editing_follow_archive_cases();
std::optional<std::string> write_first_start_fixtures(const std::filesystem::path& dir);

// The recovery journal after a pause; table edits, sharing, the command line and encodings.
std::vector<Step> journal_case();
std::vector<Step> table_share_encoding_cases();
std::optional<std::string> write_journal_table_fixtures(const std::filesystem::path& dir);

// Time gaps, the level bar, filters, ids, patterns and result stepping.
std::vector<Step> log_tool_cases();
std::optional<std::string> write_log_tool_fixtures(const std::filesystem::path& dir);

// Merged logs, the time histogram, find in files and the folder side bar.
std::vector<Step> merge_folder_cases();
std::optional<std::string> write_merge_folder_fixtures(const std::filesystem::path& dir);

// The sample log; a crashed instance's journal and the text operations.
std::vector<Step> sample_log_case();
std::vector<Step> crash_journal_text_cases();
std::optional<std::string> write_text_op_fixtures(const std::filesystem::path& dir);

// A second launch, show in folder, the clipboard and export.
std::vector<Step> launch_clipboard_cases();
std::optional<std::string> write_launch_clipboard_fixtures(const std::filesystem::path& dir);

// File, table and log comparison.
std::vector<Step> comparison_cases();
std::optional<std::string> write_comparison_fixtures(const std::filesystem::path& dir);

// A CSV table, column selection and deleting columns.
std::vector<Step> csv_column_cases();
std::optional<std::string> write_csv_column_fixtures(const std::filesystem::path& dir);

// Side bar files, remote files and alerts.
std::vector<Step> remote_alert_cases();
std::optional<std::string> write_remote_alert_fixtures(const std::filesystem::path& dir);

// Log fields, logfmt tables and the web log report.
std::vector<Step> log_field_cases();
std::optional<std::string> write_log_field_fixtures(const std::filesystem::path& dir);

// Table checks and table tools.
std::vector<Step> table_tool_cases();
std::optional<std::string> write_table_tool_fixtures(const std::filesystem::path& dir);

// Tab switching, tab order, file location and sessions.
std::vector<Step> tab_session_cases();
std::optional<std::string> write_tab_session_fixtures(const std::filesystem::path& dir);

// The update window's offer of a newer release, once per kind of installation.
std::vector<Step> update_offer_cases();

// What the text view gives screen readers.
std::vector<Step> screen_reader_cases();

}  // namespace quorvel
