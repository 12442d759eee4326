// The sample log: its bytes against a separate model of the generator, the four kinds of lines,
// the whole last line at the target size, the same file every time, and a failed write that
// leaves nothing under the final name.
#include "sample_log.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Opened in binary mode so that the sizes and offsets compared below are those of the bytes on
// disk. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The generator written out plainly from its description, with {fmt} for every number: the
// writer's hand-made digits and buffers must give the very same lines.
std::vector<std::string> model_lines(std::size_t n) {
    const std::array<const char*, 8> w = {"cache", "retry", "timeout", "worker", "session", "upstream", "queue", "payload"};
    const std::array<const char*, 6> p = {"/api/orders", "/api/users", "/api/cart", "/api/search", "/health", "/static/app.js"};
    // The clock counts milliseconds and starts at 8 x 3'600'000, which is 08:00:00 on the first
    // day. The counter is raised before its first use, so the first line carries 100001.
    std::uint64_t x = 0x9E3779B97F4A7C15ull, clock = 28'800'000, counter = 100'000;
    // Each call replaces x and returns it, so the number and order of draws are part of the
    // output: one draw more or less changes everything after it. The seed must not be zero, since
    // xor-shifts would keep it zero.
    auto s = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < n; ++i) {
        clock += s() % 25;
        ++counter;
        const std::uint64_t t = clock % 86'400'000;
        // A clock of 28'800'024 prints as 2026-11-01 08:00:00.024. After day 28 the date goes back
        // to 01 while the clock keeps rising.
        std::string line = fmt::format("2026-11-{:02} {:02}:{:02}:{:02}.{:03} ", clock / 86'400'000 % 28 + 1, t / 3'600'000,
                                       t / 60'000 % 60, t / 1000 % 60, t % 1000);
        const std::uint64_t kind = s() % 100, worker = s() % 16;
        if (kind < 2) {
            // Both draws get a name first because C++ leaves the evaluation order of function
            // arguments open; inside the call the two words could swap. For the same reason the
            // other branches leave just one draw in their format call.
            const auto w1 = w[s() % 8];
            const auto w2 = w[s() % 8];
            line += fmt::format("ERROR [worker-{}] {} {} failed for order={}: upstream returned 503", worker, w1, w2, counter);
        } else if (kind < 8) {
            const auto ms = s() % 2000 + 400;
            line += fmt::format("WARN  [worker-{}] slow request {}ms {} id={}", worker, ms, p[s() % 6], counter);
        } else if (kind < 23) {
            const auto word = w[s() % 8];
            const auto user = s() % 1'000'000;
            line += fmt::format("DEBUG [worker-{}] {} hit key=user:{} ttl={}s", worker, word, user, s() % 3600);
        } else {
            const auto path = p[s() % 6];
            const auto ms = s() % 80 + 1;
            line += fmt::format("INFO  [worker-{}] GET {}/{} 200 {}ms user={}", worker, path, counter, ms, s() % 50'000);
        }
        lines.push_back(line + "\n");
    }
    return lines;
}

TEST(SampleLog, ItsLinesAreTheGeneratorsAndEndWholeJustPastTheTarget) {
    test::ScratchDir dir("sample-log");
    const fs::path path = dir.path() / "sample.log";
    const std::uint64_t target = 2'000'000;
    ProgressCounter written;
    ASSERT_TRUE(write_sample_log(path, target, written).has_value());
    const std::string bytes = read_all(path);
    EXPECT_EQ(written.get(), bytes.size());
    EXPECT_FALSE(fs::exists(dir.path() / "sample.part"));
    ASSERT_GE(bytes.size(), target);
    ASSERT_EQ(bytes.back(), '\n');
    // At most one line past the target: the file without its last line is short of it.
    const std::size_t last_start = bytes.rfind('\n', bytes.size() - 2) + 1;
    // The backward search starts at size - 2 to skip the final line break, so it finds the break
    // before the last line.
    EXPECT_LT(last_start, target);

    const std::size_t line_count = std::size_t(std::count(bytes.begin(), bytes.end(), '\n'));
    const std::vector<std::string> model = model_lines(line_count);
    std::string expected;
    for (const std::string& l : model) expected += l;
    // The sizes must agree before the comparison below: std::mismatch walks the whole of the first
    // range and would run past a shorter second one.
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected) << "first difference at byte "
                                   << std::mismatch(bytes.begin(), bytes.end(), expected.begin()).first - bytes.begin();
    // The first step of the clock is at most 24 ms, so the first time lies between .000 and .024.
    EXPECT_TRUE(bytes.starts_with("2026-11-01 08:00:00.0"));
}

TEST(SampleLog, EveryLineIsOneOfTheFourKindsInAboutTheirShares) {
    test::ScratchDir dir("sample-log");
    const fs::path path = dir.path() / "kinds.log";
    ASSERT_TRUE(write_sample_log(path, 1'000'000, ProgressCounter()).has_value());
    const std::regex kinds[] = {
        std::regex(R"(ERROR \[worker-\d+\] [a-z]+ [a-z]+ failed for order=\d+: upstream returned 503)"),
        std::regex(R"(WARN  \[worker-\d+\] slow request \d+ms /[a-z/.]+ id=\d+)"),
        std::regex(R"(DEBUG \[worker-\d+\] [a-z]+ hit key=user:\d+ ttl=\d+s)"),
        std::regex(R"(INFO  \[worker-\d+\] GET /[a-z/.]+/\d+ 200 \d+ms user=\d+)"),
    };
    const std::regex time(R"(2026-11-(0[1-9]|1\d|2[0-8]) \d\d:[0-5]\d:[0-5]\d\.\d\d\d )");
    std::array<std::size_t, 4> counts{};
    std::istringstream in(read_all(path));
    std::string line;
    std::size_t total = 0;
    while (std::getline(in, line)) {
        ++total;
        // Date, time and the space after them take exactly 24 characters. A shorter line fails
        // here, before substr(24) could throw.
        ASSERT_TRUE(std::regex_search(line.substr(0, 24), time, std::regex_constants::match_continuous)) << line;
        const std::string rest = line.substr(24);
        std::size_t kind = 0;
        while (kind < 4 && !std::regex_match(rest, kinds[kind])) ++kind;
        // A kind of 4 means that no expression matched the whole rest of the line; it must not
        // reach the four-element counts.
        ASSERT_LT(kind, 4u) << line;
        ++counts[kind];
    }
    // In the order of the expressions above, from the model's limits 2, 8, 23 and 100: for example
    // 23 - 8 = 15 of 100 draws are DEBUG.
    const double shares[] = {0.02, 0.06, 0.15, 0.77};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(double(counts[k]) / double(total), shares[k], 0.01) << "kind " << k << " of " << total << " lines";
}

TEST(SampleLog, AFolderThatCannotBeWrittenGivesAnErrorAndNoFile) {
    test::ScratchDir dir("sample-log");
    // The folder "missing" is never created, so the write cannot start. The error has to name the
    // .part file, not the final one.
    const fs::path path = dir.path() / "missing" / "sample.log";
    const auto result = write_sample_log(path, 1000, ProgressCounter());
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("missing/sample.part"), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(path));
}

TEST(SampleLog, GoesToTheTemporaryFolderByDefault) {
    EXPECT_EQ(sample_log_path("/var/tmp"), fs::path("/var/tmp/quorvel-sample-1gb.log"));
}

}  // namespace
}  // namespace quorvel
