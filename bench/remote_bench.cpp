// Remote reading figures over loopback: a file's lines counted while it is read in place over
// ssh against `ssh HOST cat FILE | wc -l`, a search count run on the server against
// `ssh HOST grep -c`, and lines counted over HTTP ranges against `curl -s URL | wc -l`.
// The servers (sshd, nginx) are started for the run on 127.0.0.1 and stopped after it.
#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "remote/http_range.h"
#include "remote/server_search.h"
#include "remote/ssh.h"
#include "remote/ssh_reader.h"
#include "support/ssh_server.h"
#include "support/web_servers.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// The variable counts in MiB, so 64 gives 64 * 1,048,576 = 67,108,864 bytes. Unset and empty are
// treated alike and fall back to the sizes handed to bench::sized.
std::uint64_t bench_size() {
    const char* env = std::getenv("QUORVEL_BENCH_REMOTE_MIB");
    return env && *env ? std::strtoull(env, nullptr, 10) * kMiB : bench::sized(1024 * kMiB, 128 * kMiB);
}

// Log-like lines; every 50th holds the word the search looks for.
bool make_log(const fs::path& path, std::uint64_t size) {
    std::string block;
    // The size is tested only between lines, so the block passes 8 MiB by less than one line and
    // ends on a line break. Copies of it can follow each other without a broken line.
    for (int i = 0; block.size() < 8 * kMiB; ++i) {
        // For i = 3725 this gives 07:05:02.725, app[1025], INFO, request 3725 and 734 ms. The
        // minute moves fastest, so the times are not in ascending order.
        block += fmt::format("2026-12-19T07:{:02}:{:02}.{:03}Z host app[{}]: {} request {} took {} ms\n", i % 60,
                             (i / 60) % 60, i % 1000, 1000 + i % 50, i % 50 == 0 ? "TIMEOUT" : "INFO", i, i % 997);
    }
    return bench::write_repeated_file(path, size, block);
}

std::string quote(const std::string& s) { return shell_quote(s); }

// Indexes a remote source to its end, as the indexer of a document does.
bool count_lines(const SharedSource& source) {
    // The index knows the size of the source but starts without blocks; build_line_index has to
    // read the source to fill it.
    auto index = LineIndex::from_blocks(source->size(), {});
    build_line_index(*source, Encoding{}, *index, CancelFlag{}, {}, 1, 4 * kMiB);
    // The result says whether the index reached the end, not how many lines there are. Callers
    // print a message on false and the timing goes on.
    return index->complete();
}

// Both sides use the same client configuration, target and file. Each ratio is the time of the
// command over ours, so a figure above 1 means ours was faster.
void ssh_figures(const fs::path& file, const test::SshServer& server) {
    RemoteSettings settings;
    settings.ssh_config = server.client_config().string();
    const RemoteAddress::Ssh address{server.target(), file.string(), std::nullopt};
    const std::string ssh = "ssh -F " + quote(server.client_config().string()) + " " + server.target() + " ";

    const double ours = bench::best_time(2, [&] {
        // Connecting is inside the timed part because the ssh command on the other side pays for
        // its start in every round too.
        auto connected = SshReader::connect(address, settings);
        if (!connected) {
            fmt::print(stderr, "ssh open failed: {}\n", connected.error());
            return;
        }
        const std::uint64_t size = connected->size;
        if (!count_lines(ByteSource::from_remote_reader(std::move(connected->reader), size, std::nullopt))) {
            fmt::print(stderr, "remote line count failed\n");
        }
    });
    const double cat = bench::best_time(2, [&] {
        // The path is quoted twice: the inner quotes are for the shell on the server, the outer
        // ones keep the whole command a single argument for the local shell. wc runs locally, so
        // the whole file crosses the connection.
        bench::time_command(ssh + quote("cat " + quote(file.string())) + " | wc -l > /dev/null");
    });
    bench::report_ratio("ssh-read-lines", cat / ours, "ssh cat | wc -l", 0.5, bench::size_text(fs::file_size(file)));

    const double search = bench::best_time(2, [&] {
        FindAllServerTask task;
        task.address = address;
        task.query.pattern = "TIMEOUT";
        task.query.case_sensitive = true;
        // The task is moved into the call, so each round builds a new one with a job of its own.
        task.job = std::make_shared<FindAllJob>();
        task.settings = settings;
        find_all_on_server(std::move(task));
    });
    const double grep = bench::best_time(2, [&] {
        // Here grep runs on the server, and only its count comes back over the connection.
        bench::time_command(ssh + quote("grep -c TIMEOUT " + quote(file.string())) + " > /dev/null");
    });
    bench::report_ratio("ssh-server-search", grep / search, "ssh grep -c", 0.8, bench::size_text(fs::file_size(file)));
}

void http_figure(const fs::path& file, test::Nginx& nginx) {
    // The link puts the log under the web root without copying its data. It needs both directories
    // on one file system, and this overload throws if the link cannot be made.
    fs::create_hard_link(file, nginx.www() / "files" / "big.log");
    const std::string url = nginx.http_url("/files/big.log");
    RemoteSettings settings;
    const double ours = bench::best_time(2, [&] {
        RangeProbe probe = remote_range_reader(url, settings);
        auto* probed = std::get_if<ProbedRange>(&probe);
        if (!probed) {
            fmt::print(stderr, "range probe failed\n");
            return;
        }
        const std::uint64_t size = probed->size;
        if (!count_lines(ByteSource::from_remote_reader(std::move(probed->reader), size, std::nullopt))) {
            fmt::print(stderr, "remote line count failed\n");
        }
    });
    const double curl = bench::best_time(2, [&] { bench::time_command("curl -s " + quote(url) + " | wc -l > /dev/null"); });
    bench::report_ratio("http-range-lines", curl / ours, "curl | wc -l", 0.5, bench::size_text(fs::file_size(file)));
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench_size();
    const fs::path file = dir / "remote-bench.log";
    // A log left by an earlier run already takes up its space, so the check applies only when
    // there is none. The extra 512 MiB is a margin.
    if (!fs::exists(file) && bench::free_bytes(dir) < size + kMiB * 512) {
        fmt::print("bench ssh-read-lines: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_log(file, size)) {
        fmt::print("bench ssh-read-lines: skipped, cannot write {}\n", file.string());
        return 0;
    }
    {
        // Each server object lives in its own block, so this one is destroyed before the nginx one
        // is created, and both are gone before the log is removed.
        test::SshServer server;
        if (server.available()) {
            ssh_figures(file, server);
        } else {
            fmt::print("bench ssh-read-lines: skipped, {}\n", server.why_not());
        }
    }
    {
        test::Nginx nginx;
        if (nginx.available() && std::system("command -v curl > /dev/null") == 0) {
            http_figure(file, nginx);
        } else {
            fmt::print("bench http-range-lines: skipped, no nginx or curl\n");
        }
    }
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(file);
    return 0;
}
