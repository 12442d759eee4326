// The line walk whose lines are tested on worker threads: whatever the chunk size and the
// number of threads, it hands out the very lines, ends and order of the one-thread walk (lines
// across chunk seams, CR LF breaks cut between CR and LF, CR-only breaks, a byte-order mark,
// long lines read in pieces, no final break, a range that starts or ends inside a line), and
// its failures end the walk where the one-thread walk would end.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filter/parallel_lines.h"
#include "filter_fixture.h"
#include "support/source_kinds.h"
#include "support/typed_text.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using Lines = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Passes lines holding an "x" or an odd number of bytes; fails the line "BAD" as a pattern error.
RawLineTestFactory odd_or_x() {
    return [] {
        return [](std::string_view line, std::uint64_t, std::string* error) {
            if (line == "BAD") {
                *error = "too complex";
                return LineTestResult::PatternFailed;
            }
            const bool pass = line.find('x') != std::string_view::npos || line.size() % 2 == 1;
            return pass ? LineTestResult::Passes : LineTestResult::Fails;
        };
    };
}

struct Walked {
    Lines lines;
    std::vector<std::string> bytes;  // the walk that hands out the lines' bytes
    SearchStatus status = SearchStatus::Done;
    std::string error;
};

Walked walk(const PieceTree& text, std::uint64_t a, std::uint64_t b, const LineTestWalk& config,
            std::size_t stop_after = SIZE_MAX, const RawLineTestFactory& test = odd_or_x()) {
    Walked out;
    const PassingLineSink sink = [&](std::uint64_t s, std::uint64_t e) {
        if (out.lines.size() >= stop_after) return false;
        out.lines.emplace_back(s, e);
        return true;
    };
    out.status = walk_passing_lines(text, a, b, test, nullptr, nullptr, sink, &out.error, config);
    return out;
}

// The walk that hands out each line with its bytes.
Walked walk_bytes(const PieceTree& text, std::uint64_t a, std::uint64_t b, const LineTestWalk& config,
                  const RawLineTestFactory& test = odd_or_x()) {
    Walked out;
    const PassingLineBytesSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view line) {
        out.lines.emplace_back(s, e);
        out.bytes.emplace_back(line);
        return true;
    };
    out.status = walk_passing_line_bytes(text, a, b, test, nullptr, nullptr, sink, &out.error, config);
    return out;
}

// odd_or_x, noting the bytes of each line it passes by the line's offset (one thread only).
RawLineTestFactory odd_or_x_noting(std::map<std::uint64_t, std::string>& seen) {
    return [&seen] {
        return [&seen, test = odd_or_x()()](std::string_view line, std::uint64_t offset, std::string* error) {
            const LineTestResult r = test(line, offset, error);
            if (r == LineTestResult::Passes) seen[offset] = std::string(line);
            return r;
        };
    };
}

LineTestWalk one_thread(LineWalkSizes sizes = {}) {
    LineTestWalk w;
    w.threads = 1;
    w.sizes = sizes;
    return w;
}

LineTestWalk parallel(std::size_t threads, std::uint64_t chunk, LineWalkSizes sizes = {}) {
    LineTestWalk w;
    w.threads = threads;
    w.chunk = chunk;
    w.parallel_min = 0;
    w.in_flight = 2;
    w.sizes = sizes;
    return w;
}

std::string many_lines(const std::string& brk) {
    std::string out;
    for (int i = 0; i < 60; ++i) {
        out += std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 5));
        if (i % 11 == 3) out += 'x';
        out += brk;
    }
    return out;
}

TEST(ParallelLineWalk, HandsOutTheLinesOfTheOneThreadWalkWhateverTheChunksAndThreads) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string bytes;
        LineWalkSizes sizes;
    };
    const Case cases[] = {
        {"LF", test::kUtf8, many_lines("\n"), {}},
        {"CR LF", test::kUtf8, many_lines("\r\n"), {}},
        {"CR only", test::kCrOnly, many_lines("\r"), {}},
        {"byte-order mark", test::kUtf8Bom, test::encoded(test::kUtf8Bom, many_lines("\n")), {}},
        {"blank lines and no final break", test::kUtf8, "\n\n\nab\n\nabc\n\n\nxy", {}},
        {"long lines in pieces", test::kUtf8, "abcdefghijklmnopqrstuvw\nxx\n" + std::string(40, 'q') + "\nab\nx", {7, 5}},
        {"one line over many chunks", test::kUtf8, "a\n" + std::string(90, 'z') + "\nb\n", {}},
        // Lines split in views of a window's size: lines across the views' seams, lines longer
        // than a view.
        {"CR LF in small windows", test::kUtf8, many_lines("\r\n"), {16, 1 << 20}},
        {"lines longer than a window", test::kUtf8, many_lines("\n"), {5, 1 << 20}},
    };
    for (const Case& c : cases) {
        const test::TextKinds texts(c.bytes, c.enc);
        const std::uint64_t len = texts.reference().len();
        std::map<std::uint64_t, std::string> seen;
        Walked expected = walk(texts.reference(), 0, len, one_thread(c.sizes), SIZE_MAX, odd_or_x_noting(seen));
        ASSERT_EQ(expected.status, SearchStatus::Done) << c.name;
        ASSERT_FALSE(expected.lines.empty()) << c.name;
        // The bytes handed out with a line are the ones its test saw.
        for (const auto& [start, end] : expected.lines) expected.bytes.push_back(seen.at(start));
        const Walked alone = walk_bytes(texts.reference(), 0, len, one_thread(c.sizes));
        EXPECT_EQ(alone.lines, expected.lines) << c.name;
        EXPECT_EQ(alone.bytes, expected.bytes) << c.name;
        for (const test::TextCase& kind : texts.cases()) {
            for (const std::uint64_t chunk : {1u, 2u, 3u, 5u, 8u, 13u, 64u}) {
                for (const std::size_t threads : {2u, 3u}) {
                    const Walked got = walk(kind.text, 0, len, parallel(threads, chunk, c.sizes));
                    EXPECT_EQ(got.status, SearchStatus::Done) << c.name << " " << kind.name << " chunk " << chunk;
                    EXPECT_EQ(got.lines, expected.lines)
                        << c.name << " " << kind.name << " chunk " << chunk << " threads " << threads;
                    const Walked with_bytes = walk_bytes(kind.text, 0, len, parallel(threads, chunk, c.sizes));
                    EXPECT_EQ(with_bytes.status, SearchStatus::Done);
                    EXPECT_EQ(with_bytes.lines, expected.lines) << c.name << " " << kind.name << " chunk " << chunk;
                    EXPECT_EQ(with_bytes.bytes, expected.bytes) << c.name << " " << kind.name << " chunk " << chunk;
                }
            }
        }
    }
}

// Chunks of a mapped file have their page tables given up once their lines are handed out:
// the lines read back while walking, and a second walk, still see the file's bytes.
TEST(ParallelLineWalk, AMappedFileReadsTheSameAfterItsChunksAreGivenUp) {
    std::string bytes;
    for (int i = 0; bytes.size() < (24u << 20); ++i) bytes += fmt::format("line {}{}\n", i, i % 3 == 0 ? " x" : "");
    const std::filesystem::path path = test::write_temp_file(test::to_bytes(bytes), "mapped-walk");
    SourceTuning tuning;
    tuning.force_chunked = false;
    tuning.force_pread = false;
    tuning.remote_drive = false;
    auto source = open_source(path, false, tuning);
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE((*source)->is_mapped());
    const PieceTree text = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), test::kUtf8).snapshot();
    const RawLineTestFactory has_x = [] {
        return [](std::string_view line, std::uint64_t, std::string*) {
            return line.ends_with(" x") ? LineTestResult::Passes : LineTestResult::Fails;
        };
    };
    const Walked expected = walk(text, 0, text.len(), one_thread(), SIZE_MAX, has_x);
    ASSERT_GT(expected.lines.size(), 500'000u);
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t wrong = 0;
        Lines got;
        const PassingLineSink sink = [&](std::uint64_t s, std::uint64_t e) {
            got.emplace_back(s, e);
            const MaybeView line = text.read_range(s, e);
            if (!line || !line->as_chars().ends_with(" x\n")) ++wrong;
            return true;
        };
        LineTestWalk w = parallel(4, 2u << 20);
        w.in_flight = 0;
        ASSERT_EQ(walk_passing_lines(text, 0, text.len(), has_x, nullptr, nullptr, sink, nullptr, w),
                  SearchStatus::Done);
        EXPECT_EQ(wrong, 0u) << "pass " << pass;
        EXPECT_EQ(got, expected.lines) << "pass " << pass;
    }
}

TEST(ParallelLineWalk, ARangeKeepsTheLinesThatStartInIt) {
    PieceTree text = test::typed(many_lines("\r\n"));
    const std::uint64_t len = text.len();
    for (const std::uint64_t a : {0u, 1u, 5u, 17u, 40u, 41u}) {
        for (const std::uint64_t b : {len, len - 1, std::uint64_t{90}, std::uint64_t{41}}) {
            if (b < a) continue;
            const Walked expected = walk(text, a, b, one_thread());
            for (const std::uint64_t chunk : {1u, 4u, 9u}) {
                EXPECT_EQ(walk(text, a, b, parallel(2, chunk)).lines, expected.lines)
                    << "[" << a << ", " << b << ") chunk " << chunk;
            }
        }
    }
}

TEST(ParallelLineWalk, FailuresEndTheWalkAfterTheLinesBeforeThem) {
    std::string bytes = many_lines("\n");
    const std::size_t bad_at = bytes.size();
    bytes += "BAD\n" + many_lines("\n");
    const PieceTree text = test::typed(bytes);
    const Walked expected = walk(text, 0, text.len(), one_thread());
    ASSERT_EQ(expected.status, SearchStatus::PatternFailed);
    EXPECT_EQ(expected.error, "too complex");
    ASSERT_FALSE(expected.lines.empty());
    EXPECT_LT(expected.lines.back().first, bad_at);
    for (const std::uint64_t chunk : {3u, 16u, 1000u}) {
        const Walked got = walk(text, 0, text.len(), parallel(3, chunk));
        EXPECT_EQ(got.status, SearchStatus::PatternFailed) << chunk;
        EXPECT_EQ(got.error, "too complex") << chunk;
        EXPECT_EQ(got.lines, expected.lines) << chunk;
    }

    // The sink's refusal stops the walk at once, in any chunk.
    const Walked stopped = walk(text, 0, text.len(), parallel(2, 5), 4);
    EXPECT_EQ(stopped.status, SearchStatus::Stopped);
    EXPECT_EQ(stopped.lines, Lines(expected.lines.begin(), expected.lines.begin() + 4));

    // A worker whose test throws ends the walk as a worker failure, not as a short result.
    std::atomic<int> made{0};
    std::atomic<bool> threw{false};
    const RawLineTestFactory throwing = [&made, &threw]() -> RawLineTest {
        if (made++ == 0) {
            // Holds its first line until the other worker has thrown: on a busy machine this worker
            // could otherwise claim every chunk before the other starts, and nothing would throw.
            return [&threw, test = odd_or_x()(), waited = false](std::string_view line, std::uint64_t offset,
                                                                 std::string* error) mutable {
                if (!waited) {
                    waited = true;
                    (void)test::wait_until([&threw] { return threw.load(); });
                }
                return test(line, offset, error);
            };
        }
        return [&threw](std::string_view, std::uint64_t, std::string*) -> LineTestResult {
            threw = true;
            throw std::runtime_error("x");
        };
    };
    const PieceTree clean = test::typed(many_lines("\n"));
    EXPECT_EQ(walk(clean, 0, clean.len(), parallel(2, 4), SIZE_MAX, throwing).status, SearchStatus::WorkerFailed);
}

TEST(ParallelLineWalk, WithoutWorkerThreadsTheCallingThreadWalksAlone) {
    const PieceTree text = test::typed(many_lines("\n"));
    LineTestWalk refused = parallel(3, 4);
    refused.spawner = [](std::string_view, std::function<void()>) -> std::optional<ScopedWorker> { return std::nullopt; };
    EXPECT_EQ(walk(text, 0, text.len(), refused).lines, walk(text, 0, text.len(), one_thread()).lines);

    CancelFlag cancel;
    cancel.set();
    std::vector<std::uint64_t> seen;
    const SearchStatus status = walk_passing_lines(
        text, 0, text.len(), odd_or_x(), &cancel, nullptr,
        [&](std::uint64_t s, std::uint64_t) {
            seen.push_back(s);
            return true;
        },
        nullptr, parallel(2, 4));
    EXPECT_EQ(status, SearchStatus::Cancelled);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace quorvel
