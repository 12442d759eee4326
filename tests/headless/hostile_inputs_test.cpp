// Command mode over inputs whose cost used to grow without bound: huge claimed sizes, deep
// nesting, records of millions of fields and dumps of many tables. Each runs the real program;
// the slow forms of these took hours or gigabytes, so a regression shows as a failure or as the
// test's time limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/cli_cases.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A sparse file of 2^50 bytes with a few lines at each end, in `dir` when its file system takes
// that size, else in /dev/shm; none when neither does.
std::optional<fs::path> sparse_petabyte(const fs::path& dir, const std::string& head, const std::string& tail) {
    for (const fs::path& folder : {dir, fs::path("/dev/shm")}) {
        const fs::path path = folder / ("quorvel-sparse-" + std::to_string(::getpid()));
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0) continue;
        const off_t size = off_t{1} << 50;
        const bool made = ::ftruncate(fd, size) == 0 &&
                          ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                          ::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) ==
                              static_cast<ssize_t>(tail.size());
        ::close(fd);
        if (made) return path;
        ::unlink(path.c_str());
    }
    return std::nullopt;
}

TEST(HostileInputs, APetabyteSparseFileIsReadNotRefusedWithAnAbort) {
    ScratchDir dir("hostile-sparse");
    const auto big = sparse_petabyte(dir.path(), "one\ntwo\nthree\n", "\nlast\n");
    if (!big) GTEST_SKIP() << "no file system here takes a sparse file of 2^50 bytes";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"head", "-n", "2", big->string()}, "one\ntwo\n"},
        {{"tail", "-n", "1", big->string()}, "last\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto run = test::run_in(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
    }
    fs::remove(*big);
}

// Runs quorvel-cli with standard output to /dev/null and returns its exit code and peak
// resident size in KiB.
std::pair<int, long> run_measured(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(test::kCliProgram.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

TEST(HostileInputs, PrettyJsonOfDeepNestingStaysSmallInMemory) {
    // 400 arrays nested 999 deep in one array (nesting past 1000 levels is refused): 800 KB of
    // input whose pretty form is 800 MB. It used to be held whole (twice, with its encoded copy)
    // before a byte was written: 1.6 GB and more.
    ScratchDir dir("hostile-deep-format");
    std::string deep = "[";
    for (int i = 0; i < 400; ++i) deep += (i ? "," : "") + std::string(999, '[') + std::string(999, ']');
    const auto path = dir.write("deep.json", deep + "]");
    const auto [code, peak_kib] = run_measured({"format", "--json", "pretty", path.string()});
    EXPECT_EQ(code, 0);
    EXPECT_LT(peak_kib, 700 * 1024) << "peak resident size " << peak_kib << " KiB";
}

TEST(HostileInputs, RefusalsWithTheirMessages) {
    ScratchDir dir("hostile-refusals");
    // A million nested brackets (2 MB): hours of listing before.
    dir.write("deep.json", std::string(1'000'000, '[') + std::string(1'000'000, ']'));
    dir.write("flat.json", "[]");
    // One record of 8 MB of empty fields: gigabytes of cells before.
    const std::string wide(8 << 20, ',');
    dir.write("wide.csv", "id,name\n1," + wide + "\n");
    dir.write("plain.csv", "id,name\n1,a\n");
    const std::string fields = "more than 1,048,576 fields";
    const std::vector<test::CliCase> cases = {
        {"jsondiff deep", {"jsondiff", "deep.json", "flat.json"}, "",
         "quorvel jsondiff: the JSON is nested deeper than 1000 levels\n", 2},
        // Its pretty form would be 2 TB (every line indented by its level).
        {"format pretty deep", {"format", "--json", "pretty", "deep.json"}, "",
         "quorvel format: The JSON is nested deeper than 1000 levels (line 1).\n", 2},
        {"diff-table wide", {"diff-table", "--key", "id", "wide.csv", "plain.csv"}, "",
         "quorvel diff-table: A record has " + fields +
             ", so the tables were not compared; check the table with validate\n",
         2},
        {"convert wide", {"convert", "wide.csv", "--to", "jsonl"}, "",
         "quorvel convert: A record has " + fields + ", so the table was not converted; check the table with validate\n",
         2},
        // The header row goes out before the wide record is met.
        {"derive wide", {"derive", "wide.csv", "--name", "n", "--expr", "{1}"}, "id,name,n\n",
         "quorvel derive: a record has " + fields + ", so the table was not rewritten; check the table with validate\n",
         2},
    };
    test::expect_cases(dir.path(), cases);
}

// A dump of `tables` tables, each created and filled.
std::string many_tables(std::size_t tables) {
    std::string dump;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::string name = "t" + std::to_string(i);
        dump += "CREATE TABLE " + name + " (id int);\nINSERT INTO " + name + " VALUES (1);\n";
    }
    return dump;
}

std::vector<std::string> visible_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(".")) names.push_back(name);
    }
    return names;
}

TEST(HostileInputs, SqlSplitOfManyTablesFinishesAndLeavesNoHalfSet) {
    // 20,000 tables took 19 s, most of it between the first file's rename and the last one's
    // (time that grew with the square of the count).
    constexpr std::size_t kTables = 10'000;
    ScratchDir dir("hostile-sqlsplit");
    dir.write("dump.sql", many_tables(kTables));

    // Killed the moment the first table file shows under its final name: the whole set is
    // there, or none of it.
    test::ChildOptions options;
    auto child = test::ChildProcess::start(
        {"env", "-C", dir.path().string(), test::kCliProgram, "sqldump", "dump.sql", "split", "--out-dir", "killed"},
        options);
    ASSERT_TRUE(child);
    const auto deadline = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(240));
    bool seen = false;
    while (!seen && child->running() && std::chrono::steady_clock::now() < deadline) {
        seen = !visible_names(dir / "killed").empty();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polling interval
    }
    child->signal(SIGKILL);
    child->wait_for(std::chrono::seconds(60));
    const std::size_t left = visible_names(dir / "killed").size();
    EXPECT_TRUE(left == 0 || left == kTables) << left << " of " << kTables << " files";
    for (const auto& name : visible_names(dir.path())) {
        EXPECT_TRUE(name == "dump.sql" || name == "killed") << name;
    }

    // A whole run writes every file once.
    const auto run = test::run_in(dir.path(), {"sqldump", "dump.sql", "split", "--out-dir", "parts"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(visible_names(dir / "parts").size(), kTables);
    const std::string part = "parts/dump.1-t1234.sql";
    EXPECT_EQ(test::read_file(dir / part), "\nCREATE TABLE t1234 (id int);\nINSERT INTO t1234 VALUES (1);\n");
    // Each listed size is the file's own.
    EXPECT_NE(run.out.find(part + "\t" + std::to_string(fs::file_size(dir / part)) + " B\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
