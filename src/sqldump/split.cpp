#include "sqldump/split.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

#include "file/atomic_replace.h"
#include "file/file_set.h"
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

    // What a run into this folder that was killed left there is undone first.
    undo_interrupted_sets_in(folder);
    for (const auto& f : files) {
        std::error_code ec;
        if (std::filesystem::symlink_status(f.target, ec).type() != std::filesystem::file_type::not_found) {
            return json_fail(JsonErrorKind::Invalid, fmt::format("“{}” already exists", f.target.string()));
        }
    }

    // Every file is written into one hidden staging folder. When the target folder is empty
    // the staging folder sits beside it and replaces it in one rename, so the whole set appears
    // at once or not at all, even when the run is killed. A folder that already holds files
    // cannot be replaced: the staging folder is then made inside it and published as a set
    // (file/file_set.h), which is undone when this run is killed half-way.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path whole = fs::absolute(folder, ec).lexically_normal();
    if (!whole.has_filename()) whole = whole.parent_path();
    if (!ec && whole.has_parent_path()) undo_interrupted_sets_in(whole.parent_path());
    const bool replace_folder = [&] {
        if (ec || !whole.has_filename() || whole.filename() == "..") return false;
        if (fs::symlink_status(whole, ec).type() != fs::file_type::directory) return false;
        if (!fs::is_empty(whole, ec) || ec) return false;
        struct stat own {}, parent {};
        if (::stat(whole.c_str(), &own) != 0 || ::stat(whole.parent_path().c_str(), &parent) != 0) return false;
        return own.st_dev == parent.st_dev;  // a mount point cannot be renamed over
    }();
    fs::path staging;
    bool staged_beside = false;
    if (replace_folder) {
        staging = temp_path_beside(whole);
        staged_beside = ::mkdir(staging.c_str(), 0777) == 0;
    }
    if (!staged_beside) {
        auto made = create_staging_folder(folder, std::string(base) + ".split");
        if (!made) return json_fail(write_error(made.error()));
        staging = std::move(*made);
    }
    const auto fail = [&](JsonError e) -> JsonResult<std::vector<WrittenSqlFile>> {
        discard_staged_set(staging);
        return json_fail(std::move(e));
    };
    const std::vector<StatementSpan> settings = with_settings ? copy_statement_list(scan, false) : std::vector<StatementSpan>{};
    for (auto& f : files) {
        f.temp = staging / f.target.filename();
        auto file = FileWriter::create_new(f.temp, kSplitBuffer);
        if (!file) return fail(write_error(file.error()));
        std::vector<StatementSpan> spans = settings;
        spans.insert(spans.end(), f.spans.begin(), f.spans.end());
        if (with_settings && scan.trailer_start < scan.trailer_end) {
            spans.push_back({scan.trailer_start, scan.trailer_end, {}, false});
        }
        // The file's size counts the line breaks and suffixes added between statements too.
        std::uint64_t bytes = 0;
        const ByteWriter counted = [&](std::string_view b) {
            bytes += b.size();
            return file->write(b);
        };
        auto r = write_statement_spans(text, spans, counted, cancel, progress ? &progress->done : nullptr);
        if (!r) {
            return fail(r.error().message == kDocumentReadError ? JsonError{JsonErrorKind::ReadFailed, r.error().message}
                                                                : write_error(r.error()));
        }
        if (r->cancelled) return fail(JsonError::cancelled());
        if (auto fl = file->flush(); !fl) return fail(write_error(fl.error()));
        file->close();
        f.bytes = bytes;
    }
    std::vector<WrittenSqlFile> written;
    written.reserve(files.size());
    for (const auto& f : files) written.push_back({f.target, f.bytes});
    // The empty folder is replaced by the finished set in one step. Should a file have appeared
    // in it meanwhile, the staging folder moves into it and is published from there.
    if (staged_beside) {
        if (::rename(staging.c_str(), whole.c_str()) == 0) return written;
        const fs::path inside = whole / staging.filename();
        if (::rename(staging.c_str(), inside.c_str()) != 0) return fail(write_error(IoError::from_errno(errno)));
        staging = inside;
    }
    // Every file is complete: they go to their names as one set, never replacing a file.
    std::vector<fs::path> names;
    for (const auto& f : files) names.push_back(f.target.filename());
    fs::path taken;
    if (auto published = publish_staged_set(staging, names, &taken); !published) {
        if (published.error().os_code == EEXIST)
            return json_fail({JsonErrorKind::Invalid, fmt::format("“{}” already exists", taken.string())});
        return json_fail(write_error(published.error()));
    }
    return written;
}

}  // namespace quorvel
