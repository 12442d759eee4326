// A line appended to a followed log, from the append to the first frame that draws it at the end
// of the view, in the real window on a private Xvfb display, over a large log (2 GiB at the full
// size). The follow job looks at the file once per check; the target is every line drawn within
// 2 checks of its append (reported as 2 checks against the worst count of checks taken, target
// 1x). The log is written into a temporary folder and removed after.
#include <cstdlib>

#include "bench_util.h"
#include "follow_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

int run() {
    const auto display = bench::private_display("frame-follow-append");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "frame-follow";
    fs::create_directories(dir);
    const std::uint64_t size = bench::sized(2ULL << 30, 256ULL << 20);
    if (bench::free_bytes(dir) < size + (200ULL << 20)) {
        fmt::print("bench frame-follow-append: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    const fs::path log = dir / "followed.log";
    if (!bench::write_follow_log(log, size)) {
        fmt::print("bench frame-follow-append: skipped, cannot write {}\n", log.string());
        return 0;
    }
    auto session = WindowSession::open(WindowOptions{});
    if (!session) {
        fmt::print("bench frame-follow-append: skipped, no window: {}\n", session.error());
        return 0;
    }
    const auto open = [&](App& app) -> std::optional<std::string> {
        app.open_path(log);
        Document* doc = app.active_document();
        if (!doc) return std::string("the log did not open");
        doc->follow = true;  // as the Follow command does
        return std::nullopt;
    };
    constexpr int kAppends = 8;
    const bench::FollowTimes times = bench::measure_follow(**session, open, log, kAppends, std::chrono::minutes(4));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (times.failure || times.seconds.empty()) {
        fmt::print("bench frame-follow-append: failed, {}\n", times.failure.value_or("nothing was drawn"));
        return 1;
    }
    const double check = bench::follow_check().count();
    const double worst = times.worst() / check;
    bench::report_ratio("frame-follow-append", 2.0 / std::max(worst, 1e-3), "2 follow checks", 1.0, bench::size_text(size));
    fmt::print("info frame-follow-append: {} appends drawn after {:.2f} checks at worst, {:.2f} on average ({:.0f} ms a check)\n",
               times.seconds.size(), worst, times.mean() / check, check * 1e3);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
