// Listing the tables of a generated SQL dump (mysqldump style: extended INSERT lines of many
// rows, 2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB, unless QUORVEL_SQL_BENCH_MB says otherwise) in the page cache, against
// grep -c 'CREATE TABLE' on it writing to a file. The data is deleted afterwards unless
// QUORVEL_BENCH_KEEP is set.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "sqldump/extract.h"
#include "text/tree.h"

namespace {

using namespace quorvel;

std::uint64_t bench_size() {
    const char* mb = std::getenv("QUORVEL_SQL_BENCH_MB");
    // The shift turns MiB into bytes, so 512 becomes 536,870,912.
    return mb && *mb ? std::strtoull(mb, nullptr, 10) << 20 : bench::sized(2048ull << 20, 256ull << 20);
}

// Writes whole tables until the size is reached, so the dump ends up larger than asked by up to
// one table and its closing lines. Each table has 256 INSERT lines of 400 rows, which is 102,400
// rows.
bool write_dump(const std::filesystem::path& path, std::uint64_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs("-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n", f);
    std::uint64_t written = 0;
    std::uint64_t id = 0;
    int table = 0;
    std::string chunk;
    while (written < size) {
        // CREATE TABLE appears once for each table and on a line of its own, so the number grep
        // counts is the number of tables.
        chunk = "DROP TABLE IF EXISTS `t" + std::to_string(table) + "`;\nCREATE TABLE `t" + std::to_string(table) +
                "` (\n  `id` int NOT NULL,\n  `name` varchar(64),\n  `price` decimal(10,2),\n  PRIMARY KEY (`id`)\n)"
                " ENGINE=InnoDB;\nLOCK TABLES `t" + std::to_string(table) + "` WRITE;\n";
        for (int line = 0; line < 256; ++line) {
            chunk += "INSERT INTO `t" + std::to_string(table) + "` VALUES ";
            for (int row = 0; row < 400; ++row) {
                if (row) chunk += ',';
                // The doubled backslash puts \' into the dump, an escaped quote that does not end
                // the string. The id is raised before the price is made, so row 978 reads
                // (978,'name \'1\' of the item',979.99).
                chunk += "(" + std::to_string(id) + ",'name \\'" + std::to_string(id % 977) + "\\' of the item',";
                ++id;
                chunk += std::to_string(id % 10000) + ".99)";
            }
            chunk += ";\n";
        }
        chunk += "UNLOCK TABLES;\n";
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            return false;
        }
        written += chunk.size();
        ++table;
    }
    std::fputs("/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n-- Dump completed\n", f);
    // Closing flushes what is still buffered, so an error that shows up only then also counts as a
    // failure.
    return std::fclose(f) == 0;
}

}  // namespace

int main() {
    if (!std::filesystem::exists("/usr/bin/grep") && !std::filesystem::exists("/bin/grep")) {
        std::fprintf(stderr, "sql bench: grep is not installed, skipped\n");
        return 0;
    }
    const std::uint64_t size = bench_size();
    const std::filesystem::path dir = bench::scratch_dir();
    // Half the size again is kept as a margin, since whole tables overshoot the requested size.
    if (bench::free_bytes(dir) < size + size / 2) {
        std::fprintf(stderr, "sql bench: not enough free space in %s\n", dir.c_str());
        return 0;
    }
    const bool keep = std::getenv("QUORVEL_BENCH_KEEP") != nullptr;
    const std::filesystem::path dump = dir / "sql-tables.sql";
    const std::filesystem::path out = dir / "sql-tables.out";
    std::error_code ec;
    if (!write_dump(dump, size)) {
        std::fprintf(stderr, "sql bench: could not write %s\n", dump.c_str());
        std::filesystem::remove(dump, ec);
        return 1;
    }
    // One untimed read fills the page cache, so the first round of grep is not charged for the
    // disk.
    bench::time_command("cat '" + dump.string() + "' > /dev/null");
    const double grep_time = bench::best_time(3, [&] {
        bench::time_command("grep -c 'CREATE TABLE' '" + dump.string() + "' > '" + out.string() + "'");
    });
    auto source = open_source(dump, false);
    if (!source) return 1;
    const PieceTree text = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    std::size_t tables = 0;
    std::string listing;
    // Scanning and writing the CSV list are both part of the measured time. The list is cleared
    // before the result is tested, so a failed scan leaves it empty, and if no scan succeeds the
    // table count stays 0 and is reported below.
    const auto list = [&](const SqlScanOptions& options) {
        auto scan = scan_sql_dump_cli(text, CancelFlag(), nullptr, options);
        listing.clear();
        if (scan) {
            (void)write_sql_table_list_csv(*scan, [&](std::string_view b) -> IoStatus {
                listing.append(b);
                return {};
            });
            tables = scan->tables.size();
        }
    };
    const double ours = bench::best_time(3, [&] { list({}); });
    // Copied now because the run with one thread overwrites the listing.
    const std::string parallel_listing = listing;
    SqlScanOptions one;
    one.threads = 1;
    // This run happens once and is only printed; the reported ratio uses the time with the default
    // options.
    const double single = bench::best_time(1, [&] { list(one); });
    // The number of threads must not change the result, so the two listings are compared byte for
    // byte.
    if (listing != parallel_listing) std::fprintf(stderr, "sql bench: the listings of one and more threads differ\n");
    if (tables == 0) std::fprintf(stderr, "sql bench: no tables were listed\n");
    std::fprintf(stderr, "sql bench: %.0f MiB, grep %.3f s, listing %.3f s (one thread %.3f s)\n",
                 static_cast<double>(size >> 20), grep_time, ours, single);
    bench::report_ratio("sql-tables", grep_time / ours, "grep -c 'CREATE TABLE'", 1.0, bench::size_text(size));
    std::filesystem::remove(out, ec);
    if (!keep) std::filesystem::remove(dump, ec);
    return 0;
}
