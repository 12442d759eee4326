// Following a log on a server over loopback ssh against following the same file locally, in the
// real window on a private Xvfb display: the mean time from an append to the first frame that
// draws the line at the end of the view, over the same number of appends spread over the follow
// job's check. Target: the remote follow costs at most 1.5x the local one (reported as local over
// remote, target 0.67x). The sshd is started for the run on 127.0.0.1 with keys made for it, the
// log written into a temporary folder; both are removed after.
#include <cstdlib>

#include "app/logs/live/remote_follow.h"
#include "bench_util.h"
#include "follow_bench.h"
#include "settings.h"
#include "support/ssh_server.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr int kAppends = 8;

int run() {
    const auto display = bench::private_display("frame-follow-ssh");
    if (!display) return 0;
    test::SshServer server;
    if (!server.available()) {
        fmt::print("bench frame-follow-ssh: skipped, {}\n", server.why_not());
        return 0;
    }
    const fs::path dir = bench::scratch_dir() / "frame-follow-ssh";
    fs::create_directories(dir);
    const std::uint64_t size = bench::sized(256ULL << 20, 64ULL << 20);
    if (bench::free_bytes(dir) < size + (200ULL << 20)) {
        fmt::print("bench frame-follow-ssh: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    const fs::path log = dir / "followed.log";
    if (!bench::write_follow_log(log, size)) {
        fmt::print("bench frame-follow-ssh: skipped, cannot write {}\n", log.string());
        return 0;
    }
    EngineSettings settings = engine_settings();
    settings.remote.ssh_config = server.client_config().string();
    install_engine_settings(settings);
    auto session = WindowSession::open(WindowOptions{});
    if (!session) {
        fmt::print("bench frame-follow-ssh: skipped, no window: {}\n", session.error());
        return 0;
    }
    const auto local = [&](App& app) -> std::optional<std::string> {
        app.open_path(log);
        Document* doc = app.active_document();
        if (!doc) return std::string("the log did not open");
        doc->follow = true;  // as the Follow command does
        return std::nullopt;
    };
    const auto remote = [&](App& app) {
        // As the open-remote dialog's Follow mode does, with the last MiB of the file.
        return open_remote_follow(app, RemoteAddress::Ssh{server.target(), log.string(), std::nullopt}, "followed.log", 1);
    };
    const bench::FollowTimes here = bench::measure_follow(**session, local, log, kAppends, std::chrono::minutes(3));
    const bench::FollowTimes there = bench::measure_follow(**session, remote, log, kAppends, std::chrono::minutes(3));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    for (const auto* t : {&here, &there}) {
        if (t->failure || t->seconds.empty()) {
            fmt::print("bench frame-follow-ssh: failed, {} follow: {}\n", t == &here ? "local" : "ssh",
                       t->failure.value_or("nothing was drawn"));
            return 1;
        }
    }
    bench::report_ratio("frame-follow-ssh", here.mean() / there.mean(), "local follow", 0.67, bench::size_text(size));
    fmt::print("info frame-follow-ssh: append to drawn {:.0f} ms locally, {:.0f} ms over ssh (mean of {} and {})\n",
               here.mean() * 1e3, there.mean() * 1e3, here.seconds.size(), there.seconds.size());
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
