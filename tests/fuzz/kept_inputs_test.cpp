// Replays every input kept from fuzzing (tests/fixtures/fuzz/<target>/: the seeds, corpus
// entries that reach deep paths, and every input that once crashed, hung or broke a promise)
// through the fuzz target's own libFuzzer entry. The build compiles each fuzz/<target>_fuzz.cpp
// into this program with its entry renamed to quorvel_fuzz_<target>. Each input runs in a child
// process, so an input that aborts, traps or hangs fails with its own name and the others still run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.h"
#include "support/source_paths.h"
#include "targets.h"

extern "C" {
int quorvel_fuzz_codec(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_decompress(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_inflate64(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_json(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_line_index(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_pattern(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_replace_template(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_sqldump(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_table(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_tar(const std::uint8_t* data, std::size_t size);
int quorvel_fuzz_zip(const std::uint8_t* data, std::size_t size);
}

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    std::string_view name;
    Entry entry;
};

constexpr Target kTargets[] = {
    {"codec", quorvel_fuzz_codec},
    {"decompress", quorvel_fuzz_decompress},
    {"inflate64", quorvel_fuzz_inflate64},
    {"json", quorvel_fuzz_json},
    {"line_index", quorvel_fuzz_line_index},
    {"pattern", quorvel_fuzz_pattern},
    {"replace_template", quorvel_fuzz_replace_template},
    {"sqldump", quorvel_fuzz_sqldump},
    {"table", quorvel_fuzz_table},
    {"tar", quorvel_fuzz_tar},
    {"zip", quorvel_fuzz_zip},
};

// As long as the fuzzer's own -timeout, with room for the sanitizer build.
constexpr unsigned kSecondsPerInput = 60;

fs::path fixtures() { return fs::path(QUORVEL_FIXTURES) / "fuzz"; }

std::vector<fs::path> kept_inputs(std::string_view target) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fixtures() / target, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs the entry over the bytes in a child; "" when it returned, else how it ended.
std::string run_in_child(Entry entry, const std::string& bytes) {
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::alarm(kSecondsPerInput);
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "waitpid failed";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "hung (no result within the time limit)";
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "exited with code " + std::to_string(WEXITSTATUS(status));
}

TEST(FuzzInputs, EveryTargetAndEveryFolderIsKnown) {
    std::set<std::string> built;
    std::string_view listed = QUORVEL_FUZZ_TARGETS;
    while (!listed.empty()) {
        const std::size_t cut = listed.find(',');
        built.emplace(listed.substr(0, cut));
        listed = cut == std::string_view::npos ? std::string_view() : listed.substr(cut + 1);
    }
    std::set<std::string> replayed;
    for (const Target& t : kTargets) replayed.emplace(t.name);
    EXPECT_EQ(replayed, built) << "fuzz/*_fuzz.cpp and this test's table must name the same targets";

    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(fixtures())) {
        if (e.is_directory()) folders.insert(e.path().filename().string());
    }
    EXPECT_EQ(folders, replayed) << "every folder of kept inputs belongs to a fuzz target, and every target keeps inputs";
}

TEST(FuzzInputs, KeptInputsRunCleanThroughTheirTargets) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.name));
        const auto files = kept_inputs(t.name);
        EXPECT_FALSE(files.empty());
        for (const auto& f : files) {
            EXPECT_EQ(run_in_child(t.entry, test::read_file(f)), "") << t.name << "/" << f.filename().string();
        }
    }
}

// The seeds decode and list: the harness is not broken into always failing early.
TEST(FuzzInputs, SeedsReachTheEndOfTheirStreams) {
    std::size_t decoded = 0;
    for (const auto& f : kept_inputs("decompress")) {
        if (!f.filename().string().starts_with("seed-")) continue;
        const std::string b = test::read_file(f);
        EXPECT_GT(fuzz::run_decompress(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), 0u) << f;
        ++decoded;
    }
    EXPECT_EQ(decoded, 4u) << "one seed per decoder";
    std::size_t archives = 0;
    for (const auto& f : kept_inputs("tar")) {
        if (!f.filename().string().starts_with("seed-")) continue;
        const std::string b = test::read_file(f);
        EXPECT_EQ(fuzz::run_tar(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), 2u) << f;
        ++archives;
    }
    EXPECT_EQ(archives, 3u) << "one seed per tar format";
}

// A fault in an entry is reported as one, not taken for a clean run.
TEST(FuzzInputs, AFailingEntryIsReported) {
    const Entry traps = [](const std::uint8_t*, std::size_t) -> int { __builtin_trap(); };
    EXPECT_NE(run_in_child(traps, "x"), "");
    const Entry returns = [](const std::uint8_t*, std::size_t) { return 0; };
    EXPECT_EQ(run_in_child(returns, "x"), "");
}

}  // namespace
}  // namespace quorvel
