// Splitting a SQL dump into files that restore the same database when run in name order:
// "{base}.0-before-tables.sql", one "{base}.1-{table}.sql" per table and
// "{base}.2-after-tables.sql" (views, foreign keys), each optionally with the dump's settings
// around it. Also the file-name helpers the SQL outputs share.
//
// A split is all or nothing and never replaces a file: every file is written into one hidden
// staging folder. An empty target folder is replaced by the staging folder in one rename, so the
// set appears whole or not at all even when the process is killed; into a folder that already
// holds files the finished set is published as one (file/file_set.h): moved file by file after a
// rename has marked it complete, without replacing anything that appeared there meanwhile, and
// completed by the next run when the process was killed during the moves. After a failure or a
// cancel nothing of the run is left. Names made from table names keep only letters, digits, "-", "." and "_", so they
// never leave the folder, and are cut so that they stay within the file system's limit.
#pragma once

#include "textutil.h"  // sanitize_name_for_file

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jobs.h"
#include "json/error.h"
#include "sqldump/scan.h"
#include "text/tree.h"

namespace quorvel {

// Characters of a name part kept in a file name.
inline constexpr std::size_t kSqlFileNamePartChars = 120;

struct WrittenSqlFile {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    friend bool operator==(const WrittenSqlFile&, const WrittenSqlFile&) = default;
};

// "{base}.{sanitized table name}.sql".
std::string table_file_name(std::string_view base, std::string_view table_name);

// Names given out in one run, by their lower-cased form.
struct UsedFileNames {
    std::unordered_map<std::string, std::uint32_t> counts;
};
// The name itself the first time; else with "-{n}" before ".sql" (every trailing ".sql" removed
// first), n counted on until the result is a name not yet given out.
std::string unique_table_file_name(UsedFileNames& used, const std::string& file_name);

// Errors: cancelled (kind Cancelled), "“{path}” already exists" (kind Invalid), the system's texts
// (kind Write), "Could not read the document" (kind ReadFailed). Progress: total is the bytes of
// the table, before and after spans; done grows with every byte copied.
JsonResult<std::vector<WrittenSqlFile>> split_sql_dump(const PieceTree& text, const SqlDumpScan& scan,
                                                       const std::filesystem::path& folder, std::string_view base,
                                                       bool with_settings, const CancelFlag& cancel,
                                                       const ProgressPair* progress = nullptr);

}  // namespace quorvel
