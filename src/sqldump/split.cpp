#include "sqldump/split.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "file/file_writer.h"
#include "file/save.h"
#include "json/unicode.h"
#include "sqldump/extract.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::size_t kSplitBuffer = 8'192;

JsonError write_error(const IoError& e) { return JsonError::write_failed(e); }

struct PlannedFile {
    std::filesystem::path target;
    std::filesystem::path temp;
    std::vector<StatementSpan> spans;
    std::uint64_t bytes = 0;
};

void remove_all(const std::vector<std::filesystem::path>& paths) {
    std::error_code ec;
    for (const auto& p : paths) std::filesystem::remove(p, ec);
}

}  // namespace

std::string table_file_name(std::string_view base, std::string_view table_name) {
    return fmt::format("{}.{}.sql", base, take_chars(sanitize_name_for_file(table_name), kSqlFileNamePartChars));
}

std::string unique_table_file_name(UsedFileNames& used, const std::string& file_name) {
    const std::uint32_t n = ++used.counts[lower_full(file_name)];
    if (n == 1) return file_name;
    std::string stem = file_name;
    while (stem.ends_with(".sql")) stem.resize(stem.size() - 4);
    // A counter-made name can equal a later table's own name: count on until it is free.
    for (std::uint32_t k = n;; ++k) {
        const std::string candidate = fmt::format("{}-{}.sql", stem, k);
        auto& c = used.counts[lower_full(candidate)];
        if (c == 0) {
            c = 1;
            return candidate;
        }
    }
}

JsonResult<std::vector<WrittenSqlFile>> split_sql_dump(const PieceTree& text, const SqlDumpScan& scan,
                                                       const std::filesystem::path& folder, std::string_view base_name,
                                                       bool with_settings, const CancelFlag& cancel,
                                                       const ProgressPair* progress) {
    // The base comes from a tab or file name: it is cleaned like a table name, so that no
    // separator or ".." can take a file out of the folder.
    const std::string base = take_chars(sanitize_name_for_file(base_name), kSqlFileNamePartChars);
    if (progress) {
        std::uint64_t total = 0;
        for (const auto& t : scan.tables) total += t.bytes();
        for (const auto& s : scan.after_tables) total += s.end - s.start;
        for (const auto& s : scan.before_tables) total += s.end - s.start;
        progress->total.store(total);
    }
    UsedFileNames used;
    std::vector<PlannedFile> files;
    const auto plan = [&](int n, std::string_view part, std::vector<StatementSpan> spans) {
        const std::string name = fmt::format("{}.{}-{}.sql", base, n,
                                             take_chars(sanitize_name_for_file(part), kSqlFileNamePartChars));
        PlannedFile f;
        f.target = folder / unique_table_file_name(used, name);
        f.spans = std::move(spans);
        files.push_back(std::move(f));
    };
    if (!scan.before_tables.empty()) plan(0, "before-tables", scan.before_tables);
    std::vector<StatementSpan> after = scan.after_tables;
    for (const SqlTable& t : scan.tables) {
        std::vector<StatementSpan> own;
        for (const auto& s : t.spans) (s.deferred ? after : own).push_back(s);
        plan(1, t.name, std::move(own));
    }
    std::stable_sort(after.begin(), after.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    if (!after.empty()) plan(2, "after-tables", std::move(after));

    for (const auto& f : files) {
        std::error_code ec;
        if (std::filesystem::symlink_status(f.target, ec).type() != std::filesystem::file_type::not_found) {
            return json_fail(JsonErrorKind::Invalid, fmt::format("“{}” already exists", f.target.string()));
        }
    }

    std::vector<std::filesystem::path> created;
    const auto fail = [&](JsonError e) -> JsonResult<std::vector<WrittenSqlFile>> {
        remove_all(created);
        return json_fail(std::move(e));
    };
    const std::vector<StatementSpan> settings = with_settings ? copy_statement_list(scan, false) : std::vector<StatementSpan>{};
    for (auto& f : files) {
        f.temp = temp_path_beside(f.target);
        auto file = FileWriter::create_new(f.temp, kSplitBuffer);
        if (!file) return fail(write_error(file.error()));
        created.push_back(f.temp);
        std::vector<StatementSpan> spans = settings;
        spans.insert(spans.end(), f.spans.begin(), f.spans.end());
        if (with_settings && scan.trailer_start < scan.trailer_end) {
            spans.push_back({scan.trailer_start, scan.trailer_end, {}, false});
        }
        auto r = write_statement_spans(text, spans, [&](std::string_view b) { return file->write(b); }, cancel,
                                       progress ? &progress->done : nullptr);
        if (!r) {
            return fail(r.error().message == kDocumentReadError ? JsonError{JsonErrorKind::ReadFailed, r.error().message}
                                                                : write_error(r.error()));
        }
        if (r->cancelled) return fail(JsonError::cancelled());
        if (auto fl = file->flush(); !fl) return fail(write_error(fl.error()));
        file->close();
        f.bytes = r->bytes;
    }
    // Every file is complete: move them to their names, never replacing a file.
    std::vector<WrittenSqlFile> written;
    for (auto& f : files) {
        if (renameat2(AT_FDCWD, f.temp.c_str(), AT_FDCWD, f.target.c_str(), RENAME_NOREPLACE) != 0) {
            const int err = errno;
            for (const auto& w : written) created.push_back(w.path);
            if (err == EEXIST) {
                return fail({JsonErrorKind::Invalid, fmt::format("“{}” already exists", f.target.string())});
            }
            return fail(write_error(IoError::from_errno(err)));
        }
        std::erase(created, f.temp);
        written.push_back({f.target, f.bytes});
    }
    return written;
}

}  // namespace quorvel
