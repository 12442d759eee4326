// The SQL dump tables window in the real window, on a private Xvfb display: the time from opening
// the window over a loaded and indexed generated dump (mysqldump style: extended INSERT lines of many rows)
// until its scan has listed every table, against `grep -c 'CREATE TABLE'` over the same file as a
// whole process writing to a file. Target: at least 1.0x grep's speed. The dump is 2 GiB with
// QUORVEL_BENCH_FULL=1, else 256 MiB; it is deleted afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "app/structure/sqldump/sql_dump_state.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "bench_util.h"
#include "index.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool write_dump(const fs::path& path, std::uint64_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fputs("-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n", f) >= 0;
    std::uint64_t written = 0, id = 0;
    for (int table = 0; ok && written < size; ++table) {
        std::string chunk = fmt::format("DROP TABLE IF EXISTS `t{0}`;\nCREATE TABLE `t{0}` (\n  `id` int NOT NULL,\n"
                                        "  `name` varchar(64),\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n"
                                        "LOCK TABLES `t{0}` WRITE;\n",
                                        table);
        for (int line = 0; line < 256; ++line) {
            chunk += fmt::format("INSERT INTO `t{}` VALUES ", table);
            for (int row = 0; row < 400; ++row, ++id) chunk += fmt::format("{}({},'name \\'{}\\' of the item')", row ? "," : "", id, id % 977);
            chunk += ";\n";
        }
        chunk += "UNLOCK TABLES;\n";
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
        written += chunk.size();
    }
    ok = ok && std::fputs("-- Dump completed\n", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Whether the tab has loaded: its text ready and its line index built, so that the scan does
// not share the machine with the indexing that follows an open (as the other window figures
// wait for it too).
bool settled(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return false;
    const LineIndex* index = doc->tree.line_index().get();
    return index && index->complete();
}

// Opens `file` in a fresh App; once it has loaded, opens the tables window and runs frames until
// the scan has ended (at most five minutes): the seconds that took, or -1.
double measure(WindowSession& session, const fs::path& file) {
    std::optional<Clock::time_point> shown;
    double seconds = -1;
    // Until the tab has loaded a frame is asked for every 5 ms; then the frames come as the
    // window asks for them (every 100 ms while the scan runs, and at its end), as for a user:
    // frames asked for faster than that would be drawn on the processors the scan's threads
    // need, and time the drawing instead.
    bench::run_frames_until(
        session, file, std::chrono::minutes(5),
        [&](App& app, FrameContext& ctx) {
            const Document* doc = app.active_document();
            if (!shown && !settled(app)) {
                ctx.repaint->request_after(std::chrono::milliseconds(5));
            } else if (!shown) {
                show_sql_dump_tables(app);
                shown = Clock::now();
            } else if (const auto scan = doc ? app.windows.find<SqlDumpWindow>().scan(doc->id()) : nullptr;
                       shown && scan && !sql_dump_running(*scan)) {
                if (scan->state->finished) seconds = std::chrono::duration<double>(Clock::now() - *shown).count();
                return true;
            }
            return false;
        },
        {}, bench::kWindowPaced);
    return seconds;
}

int run() {
    if (!bench::have_tool("grep")) {
        fmt::print("bench sql-tables-window: skipped, grep is not installed\n");
        return 0;
    }
    const auto display = bench::private_display("sql-tables-window");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "frame-sql";
    fs::create_directories(dir);
    const std::uint64_t size = bench::sized(2ULL << 30, 256ULL << 20);
    if (bench::free_bytes(dir) < size + (200ULL << 20)) {
        fmt::print("bench sql-tables-window: skipped, too little free space in {}\n", dir.string());
        return 0;
    }
    const fs::path dump = dir / "dump.sql", out = dir / "grep.out";
    if (!write_dump(dump, size)) {
        fmt::print("bench sql-tables-window: skipped, cannot write {}\n", dump.string());
        return 0;
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench sql-tables-window: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        const double grep_time = bench::best_time(3, [&] {
            bench::time_command("grep -c 'CREATE TABLE' '" + dump.string() + "' > '" + out.string() + "'");
        });
        double ours = 1e300;
        for (int round = 0; round < 3; ++round) {
            const double t = measure(s, dump);
            if (t >= 0) ours = std::min(ours, t);
        }
        if (ours > 1e299) {
            fmt::print("bench sql-tables-window: failed, the scan never finished\n");
        } else {
            bench::report_ratio("sql-tables-window", grep_time / ours, "grep -c 'CREATE TABLE'", 1.0, bench::size_text(size));
            fmt::print("info sql-tables-window: grep {:.3f} s, the window's scan {:.3f} s\n", grep_time, ours);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
