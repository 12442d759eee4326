// The log engine over generated logs in the page cache:
//   - scanning every line's timestamp (the time gaps walk) against wc -l;
//   - the web log report written to a file against goaccess writing its own report to a file;
//   - merging two time-ordered logs against LC_ALL=C sort -m on the time key.
// Sizes follow the issue with QUORVEL_BENCH_FULL=1 (a 2 GiB web log, two 1 GiB logs to merge;
// the outside report alone takes 20 minutes then), else a 128 MiB web log; QUORVEL_LOG_BENCH_MIB
// sets the web log size in MiB (the merge inputs are half of it each), and
// QUORVEL_LOG_BENCH_PARTS the parts to run ("scan,report,merge" by default). Inputs are deleted
// afterwards unless QUORVEL_BENCH_KEEP is set.
#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "log_inputs.h"
#include "file.h"
#include "file/file_writer.h"
#include "index.h"
#include "log/formats.h"
#include "log/gaps.h"
#include "log/merge.h"
#include "log/timestamp.h"
#include "log/weblog_output.h"
#include "log/weblog_report.h"
#include "text/tree.h"

namespace {

using namespace quorvel;

bool part_wanted(const char* part) {
    const char* env = std::getenv("QUORVEL_LOG_BENCH_PARTS");
    return env == nullptr || *env == '\0' || std::string(env).find(part) != std::string::npos;
}

std::uint64_t web_log_size() {
    const char* env = std::getenv("QUORVEL_LOG_BENCH_MIB");
    if (env && *env) return std::strtoull(env, nullptr, 10) << 20;
    return bench::sized(2ull << 30, 128ull << 20);
}

PieceTree open_tree(const std::filesystem::path& path) {
    auto source = open_source(path, false);
    if (!source) return PieceTree();
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
}

void warm(const std::filesystem::path& p) { bench::time_command("cat '" + p.string() + "' > /dev/null"); }

void bench_scan_and_report(const std::filesystem::path& dir, std::uint64_t size, bool keep) {
    if (!part_wanted("scan") && !part_wanted("report")) return;
    const auto log = dir / "log-web.log";
    if (!std::filesystem::exists(log) || std::filesystem::file_size(log) < size ||
        std::filesystem::file_size(log) >= size + (8u << 20)) {
        if (!bench::write_web_log(log, size)) {
            std::fprintf(stderr, "log bench: could not write %s\n", log.c_str());
            std::filesystem::remove(log);
            return;
        }
    }
    warm(log);
    const PieceTree text = open_tree(log);

    if (part_wanted("scan")) {
        const double wc = bench::best_time(3, [&] { bench::time_command("wc -l '" + log.string() + "' > /dev/null"); });
        std::uint64_t timed = 0;
        const double scan = bench::best_time(3, [&] {
            auto r = find_time_gaps(text, 3'600'000, CancelFlag(), nullptr, {}, std::chrono::milliseconds(250), 8);
            timed = r ? r->timed_lines : 0;
        });
        if (timed == 0) std::fprintf(stderr, "log bench: the scan found no timestamps\n");
        bench::report_ratio("log-timestamp-scan", wc / scan, "wc -l", 0.5, bench::size_text(size));
    }

    const auto goaccess_out = dir / "log-web.goaccess.html";
    const auto ours_out = dir / "log-web.report.txt";
    if (!part_wanted("report")) {
        // Only the scan was asked for.
    } else if (std::system("command -v goaccess > /dev/null 2>&1") != 0) {
        std::fprintf(stderr, "log bench: goaccess is not installed; web-log report skipped\n");
    } else {
        // goaccess is hundreds of times slower than the report here (half a minute a run at the
        // default size): one run of it, as the window's figure takes, says as much as two, and
        // in a run of every benchmark the window's figure's run over the same bytes serves.
        bool reused = false;
        const double theirs = bench::goaccess_report_seconds(log, size, goaccess_out, reused);
        if (reused) fmt::print("info log-web-report: goaccess's time {:.3f} s from an earlier benchmark of this run over the same log\n", theirs);
        auto detected = detect_document_log_format(text);
        if (!detected || !*detected) {
            std::fprintf(stderr, "log bench: the generated log was not detected\n");
        } else {
            const LogFormat format = **detected;
            const double ours = bench::best_time(2, [&] {
                std::filesystem::remove(ours_out);
                auto summary = build_log_report(text, format, CancelFlag());
                auto file = FileWriter::create_new(ours_out, 1u << 20);
                if (!summary || !file) return;
                (void)write_report_text(*summary, format, [&](std::string_view b) { return file->write(b); }, 10);
                (void)file->flush();
            });
            bench::report_ratio("log-web-report", theirs / ours, "goaccess -o report.html", 3.0, bench::size_text(size));
        }
    }
    std::error_code ec;
    std::filesystem::remove(goaccess_out, ec);
    std::filesystem::remove(ours_out, ec);
    if (!keep) std::filesystem::remove(log, ec);
}

void bench_merge(const std::filesystem::path& dir, std::uint64_t size, bool keep) {
    if (!part_wanted("merge")) return;
    const auto a = dir / "log-merge-a.log";
    const auto b = dir / "log-merge-b.log";
    for (const auto& [p, phase] : {std::pair{a, 0}, std::pair{b, 3}}) {
        if (std::filesystem::exists(p) && std::filesystem::file_size(p) >= size &&
            std::filesystem::file_size(p) < size + (8u << 20)) {
            continue;
        }
        if (!bench::write_timed_log(p, size, phase)) {
            std::fprintf(stderr, "log bench: could not write %s\n", p.c_str());
            return;
        }
    }
    warm(a);
    warm(b);
    const auto sorted = dir / "log-merge.sorted";
    const auto merged = dir / "log-merge.merged";
    const double sort_time = bench::best_time(2, [&] {
        bench::time_command("LC_ALL=C sort -m -k1,2 '" + a.string() + "' '" + b.string() + "' > '" + sorted.string() +
                            "'");
    });
    std::filesystem::remove(sorted);
    std::vector<MergeInput> inputs = {{"a.log", open_tree(a)}, {"b.log", open_tree(b)}};
    const double ours = bench::best_time(2, [&] {
        std::filesystem::remove(merged);
        (void)merge_logs_to_file(inputs, merged, 8u << 20, CancelFlag());
    });
    bench::report_ratio("log-merge", sort_time / ours, "LC_ALL=C sort -m -k1,2", 2.5, "2 x " + bench::size_text(size));
    std::error_code ec;
    std::filesystem::remove(merged, ec);
    if (!keep) {
        std::filesystem::remove(a, ec);
        std::filesystem::remove(b, ec);
    }
}

}  // namespace

int main() {
    const std::filesystem::path dir = bench::scratch_dir();
    const bool keep = std::getenv("QUORVEL_BENCH_KEEP") != nullptr;
    const std::uint64_t size = web_log_size();
    if (bench::free_bytes(dir) < size * 3) {
        std::fprintf(stderr, "log bench: not enough free space in %s\n", dir.c_str());
        return 0;
    }
    bench_scan_and_report(dir, size, keep);
    bench_merge(dir, size / 2, keep);
    return 0;
}
