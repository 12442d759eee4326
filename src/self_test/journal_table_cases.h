// What the journal, table, sharing, command-line and encoding cases of the self-test share with
// their tests: the fixture texts, the journal folder, and the forms their checks and failure
// messages use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_request.h"
#include "table/statistics.h"

namespace quorvel {

inline constexpr std::string_view kJournalTxt = "first line\nsecond line\n";
inline constexpr std::string_view kTableCsv =
    "id;name;age;city\r\n1;Ann;30;Tashkent\r\n2;\"Bob; Jr\";41;Samarkand\r\n3;Cy;25;Bukhara\r\n";
inline constexpr std::string_view kMultilineCsv =
    "id,note,qty\n1,\"first\nsecond line\",5\n2,plain,6\n3,\"a,\"\"b\"\"\nc\nd\",7\n4,last,8\n";
inline constexpr std::string_view kSecretsEmail = "ann.berg@example.com";
inline constexpr std::string_view kSecretsLog =
    "2026-11-13 10:00:00 INFO login user=ann.berg@example.com\n"
    "2026-11-13 10:00:01 DEBUG GET /api?token=qrs789 Authorization: Bearer k7Qm2Zx\n"
    "2026-11-13 10:00:02 INFO {\"password\":\"cobalt9\",\"ok\":true}\n";
inline constexpr std::string_view kCliLog = "first 10:00\nsecond 10:00 10:05\nthird\n";
inline constexpr std::string_view kTimeLog =
    "2024-05-01 10:00:00 start\n2024-05-01 10:00:05 a\n    trace\n2024-05-01 10:01:00 b\n2024-05-01 11:00:00 end\n";

// The journal folder the journal case sets up (the crashed-instance case later uses it too).
std::filesystem::path journal_case_folder(const std::filesystem::path& fixture_dir);

// Bytes as a bracketed list of decimal values: "[97, 98, 99]".
std::string byte_list_text(std::string_view bytes);

// The statistics record in its debug form, every field named.
std::string column_stats_debug(const ColumnStats& stats);

// Whether a share-safely preview of secrets.log hides the e-mail address, the token and the
// password while keeping the label of the address and the password's key.
bool share_preview_hides_secrets(std::string_view preview);

// The open request the windowed program's command line makes of these arguments.
OpenRequest command_line_open_request(const std::vector<std::string>& arguments);

}  // namespace quorvel
