/*
 * Compares the bytes and line counts of write_output_in_parallel with those of
 * filter_lines_to_output, which serves as the reference, over random texts, hand-written edge
 * texts and runs that fail midway. A run is set up in two steps: the FilterSpec goes into the
 * OutputLineSink when it is built, while line numbers, prefix and a replaced writer are set on the
 * sink afterwards and before the run. The sink then carries the results back: the bytes through
 * its writer, the count in lines and a write failure in error. Thread starts are watched or
 * refused through the config's spawner. A last test fixes which runs parallel_output_applies
 * accepts.
 */
#include "filter/parallel_output.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "filter/filter_fixture.h"
#include "support/string_writer.h"

namespace quorvel {
namespace {

using test::compile;
using test::plain;

// A one-byte code page with no mark. Its text cannot be copied straight to UTF-8 output: the byte
// E9, for example, has to come out as C3 A9.
constexpr Encoding kWindows1252{0, EncodingKind::Windows1252, false};

// Lines of random length over a few letters, with CR LF breaks, bytes that are not UTF-8, a
// two-byte character, empty lines, lines far longer than a chunk, and sometimes no last break.
std::string random_text(unsigned seed) {
    // The standard fixes the sequence of mt19937, and the draws below use the remainder instead of
    // a library distribution, so a seed gives the same text everywhere and a failing seed can be
    // run again.
    std::mt19937 rng(seed);
    // The two bytes of C3 A9 are one piece, so they always land together and stay valid UTF-8,
    // while FF is invalid wherever it lands. A CR drawn here can stand inside a line or, as the
    // last piece, join the CR of the break.
    const std::vector<std::string> pieces = {"a", "b", "ab", "A", "B", "x", " ", "\xC3\xA9", "\xFF", "\r"};
    std::string out;
    const int lines = 20 + static_cast<int>(rng() % 60);
    for (int i = 0; i < lines; ++i) {
        // About one line in 15 gets 150 to 349 pieces, longer than the chunks of 7, 64 and 100
        // bytes used below. The others get 0 to 11, and 0 makes an empty line.
        const bool long_line = rng() % 15 == 0;
        const unsigned n = long_line ? 150 + rng() % 200 : rng() % 12;
        for (unsigned j = 0; j < n; ++j) out += pieces[rng() % pieces.size()];
        if (rng() % 4 == 0) out += '\r';
        out += '\n';
    }
    // The tail holds "ab", so a plain search for it must find a last line that has no break of its
    // own.
    if (rng() % 2 == 0) out += "ab tail without a break";
    return out;
}

// The two settings travel by different roads: invert is part of the FilterSpec, numbers is set on
// the finished sink. A run therefore needs both spec_of and shape_sink with the same shape.
struct RunShape {
    bool invert;
    bool numbers;
};

FilterSpec spec_of(const RunShape& shape) {
    FilterSpec spec;
    spec.invert = shape.invert;
    return spec;
}

// Has to run before the sink is used. The prefix comes along with the numbers, so a numbered run
// writes more than the line's own bytes and an unnumbered one does not.
void shape_sink(OutputLineSink& sink, const RunShape& shape) {
    sink.line_numbers = shape.numbers;
    if (shape.numbers) sink.line_prefix = "f.log:";
}

// What the general writer gives for the run: the bytes the parallel one must write.
std::string general_output(const PieceTree& t, const Matcher& m, const RunShape& shape, std::uint64_t& lines) {
    std::string out;
    OutputLineSink sink(t, spec_of(shape), test::into(out));
    shape_sink(sink, shape);
    // An EXPECT and not an ASSERT, because gtest's fatal checks return without a value and this
    // function returns a string.
    EXPECT_EQ(filter_lines_to_output(t, m, {}, CancelFlag(), nullptr, sink), SearchStatus::Done);
    lines = sink.lines;
    return out;
}

// Each combination of encoding, seed, query, text kind and shape is written once by the general
// writer and then once per config. Chunk sizes and thread counts may change how the work is cut,
// never the bytes or the count.
TEST(ParallelOutput, WritesWhatTheGeneralWriterWrites) {
    // With chunks of 7 bytes a long line runs over many chunks, and seams can fall inside a match,
    // a two-byte character or a CR LF. With 1000 bytes a chunk holds many short lines. One thread
    // is covered too.
    const std::vector<ParallelOutputConfig> configs = {
        {.threads = 1, .first_piece = 10, .chunk = 64, .slack = 50, .parallel_min = 0},
        {.threads = 3, .first_piece = 1, .chunk = 7, .slack = 3, .parallel_min = 0},
        {.threads = 4, .first_piece = 64, .chunk = 100, .slack = 400, .parallel_min = 0},
        {.threads = 2, .first_piece = 1, .chunk = 1000, .slack = 1, .parallel_min = 0},
    };
    // The second query is two bytes long in UTF-8, so a seam can cut it in half. The third has its
    // case flag off, so "AB" must find "ab" as well.
    const std::vector<SearchQuery> queries = {plain("ab"), plain("\xC3\xA9"), {"AB", false, false, false, false}};
    const std::vector<RunShape> shapes = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Encoding& enc : {test::kUtf8, test::kUtf8Bom, kWindows1252}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // Encoding an empty text leaves just the mark, if the encoding has one. The random
            // bytes are appended as they are, so the invalid FF reaches the text unchanged.
            const std::string bytes = test::encoded(enc, "") + random_text(seed);
            test::TextKinds texts(bytes, enc);
            for (const SearchQuery& query : queries) {
                const Matcher m = compile(query, enc);
                for (const auto& [name, t] : texts.cases()) {
                    for (const RunShape& shape : shapes) {
                        SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(enc.kind) << " bom "
                                                        << enc.content_start << " seed " << seed << " query "
                                                        << query.pattern << " text " << name << " invert "
                                                        << shape.invert << " numbers " << shape.numbers);
                        std::uint64_t expected_lines = 0;
                        // Worked out outside the config loop, since no config may alter it.
                        const std::string expected = general_output(t, m, shape, expected_lines);
                        for (const ParallelOutputConfig& config : configs) {
                            SCOPED_TRACE(testing::Message() << "threads " << config.threads << " chunk " << config.chunk);
                            std::string out;
                            // A new sink for each config: lines and error hold the outcome of one
                            // run and must not carry over into the next.
                            OutputLineSink sink(t, spec_of(shape), test::into(out));
                            shape_sink(sink, shape);
                            // Fatal, because comparing the output would mean nothing for a run the
                            // parallel writer does not take.
                            ASSERT_TRUE(parallel_output_applies(t, m, {}, sink));
                            EXPECT_EQ(write_output_in_parallel(t, m, CancelFlag(), sink, nullptr, config),
                                      SearchStatus::Done);
                            EXPECT_EQ(out, expected);
                            EXPECT_EQ(sink.lines, expected_lines);
                            EXPECT_FALSE(sink.error.has_value());
                        }
                    }
                }
            }
        }
    }
}

// Both writers are held to output written by hand, not just to each other, so a mistake they share
// would show as well.
TEST(ParallelOutput, EdgeTexts) {
    struct EdgeCase {
        const char* name;
        Encoding enc;
        std::string bytes;
        bool invert;
        std::string expected;
    };
    const EdgeCase cases[] = {
        {"empty text", test::kUtf8, "", true, ""},
        {"only the byte-order mark", test::kUtf8Bom, "\xEF\xBB\xBF", true, ""},
        {"mark and an empty line", test::kUtf8Bom, "\xEF\xBB\xBF\n", true, "1:\n"},
        {"one line, no break", test::kUtf8, "ab", false, "1:ab\n"},
        {"only breaks, inverted", test::kUtf8, "\n\r\n\n", true, "1:\n2:\n3:\n"},
        {"breaks kept from the line's end", test::kUtf8, "x\nab\r\r\n", false, "2:ab\n"},
        {"code page decoded", kWindows1252, "caf\xE9 ab\n", false, "1:caf\xC3\xA9 ab\n"},
        {"bytes not UTF-8 replaced", test::kUtf8, "\xFF" "ab\n", false, "1:\xEF\xBF\xBD" "ab\n"},
    };
    // Pieces this small put seams inside texts of only a few bytes, such as between a CR and its
    // LF.
    const ParallelOutputConfig config{.threads = 2, .first_piece = 1, .chunk = 2, .slack = 1, .parallel_min = 0};
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextKinds texts(c.bytes, c.enc);
        const Matcher m = compile(plain("ab"), c.enc);
        for (const auto& [name, t] : texts.cases()) {
            SCOPED_TRACE(name);
            FilterSpec spec;
            spec.invert = c.invert;
            std::string general;
            OutputLineSink general_sink(t, spec, test::into(general));
            // Numbers without a prefix, so that each expected line starts with its number.
            general_sink.line_numbers = true;
            EXPECT_EQ(filter_lines_to_output(t, m, {}, CancelFlag(), nullptr, general_sink), SearchStatus::Done);
            EXPECT_EQ(general, c.expected);
            std::string out;
            OutputLineSink sink(t, spec, test::into(out));
            sink.line_numbers = true;
            EXPECT_EQ(write_output_in_parallel(t, m, CancelFlag(), sink, nullptr, config), SearchStatus::Done);
            EXPECT_EQ(out, c.expected);
        }
    }
}

// Each row carries its own number, which lets a wrong line number show in the output. Rows 1 to 9
// take ten bytes, rows from 1000 on take 13, and 3000 rows come to 37,893 bytes.
std::string numbered_rows(int rows) {
    std::string bytes;
    for (int i = 1; i <= rows; ++i) bytes += "row " + std::to_string(i) + " hit\n";
    return bytes;
}

TEST(ParallelOutput, FirstPiecesAreWrittenBeforeAThreadStarts) {
    const std::string bytes = numbered_rows(3000);
    test::TextKinds texts(bytes, test::kUtf8);
    const Matcher m = compile(plain("hit"), test::kUtf8);
    std::string out;
    OutputLineSink sink(texts.reference(), {}, test::into(out));
    sink.line_numbers = true;
    // Stays empty if no thread is ever asked for, which differs from a thread asked for while the
    // output is still empty.
    std::optional<std::string> at_first_spawn;
    ParallelOutputConfig config{.threads = 3, .first_piece = 20, .chunk = 256, .slack = 64, .parallel_min = 0};
    config.spawner = [&](std::string_view name, std::function<void()> body) {
        // Copies the output at the first request alone; later requests must not overwrite it.
        if (!at_first_spawn) at_first_spawn = out;
        return try_spawn_scoped_worker(name, std::move(body));
    };
    EXPECT_EQ(write_output_in_parallel(texts.reference(), m, CancelFlag(), sink, nullptr, config), SearchStatus::Done);
    ASSERT_TRUE(at_first_spawn.has_value());
    // The lines that start in the two first pieces, [0, 40): rows 1 to 4, of ten bytes each.
    std::string first_lines;
    for (int row = 1; row <= 4; ++row) first_lines += fmt::format("{}:row {} hit\n", row, row);
    // Rows 1 to 4 start at bytes 0, 10, 20 and 30. Row 5 starts at 40, just outside the range, so
    // equality rejects both a missing row and one written too early.
    EXPECT_EQ(*at_first_spawn, first_lines);
    EXPECT_EQ(sink.lines, 3000u);
    EXPECT_TRUE(out.ends_with("3000:row 3000 hit\n"));
}

TEST(ParallelOutput, RefusedThreadsLeaveTheWorkToTheCallingThread) {
    const std::string bytes = numbered_rows(2000);
    test::TextKinds texts(bytes, test::kUtf8);
    const Matcher m = compile(plain("hit"), test::kUtf8);
    std::uint64_t lines = 0;
    const std::string expected = general_output(texts.reference(), m, {false, true}, lines);
    std::string out;
    OutputLineSink sink(texts.reference(), {}, test::into(out));
    shape_sink(sink, {false, true});
    ParallelOutputConfig config{.threads = 4, .first_piece = 100, .chunk = 300, .slack = 64, .parallel_min = 0};
    // Drops the body without running it, so whatever the threads would have done has to be done by
    // the caller for the output to be complete.
    config.spawner = [](std::string_view, std::function<void()>) -> std::optional<ScopedWorker> { return std::nullopt; };
    EXPECT_EQ(write_output_in_parallel(texts.reference(), m, CancelFlag(), sink, nullptr, config), SearchStatus::Done);
    EXPECT_EQ(out, expected);
}

// A failed run may stop at a point that depends on the threads, so the checks ask for a non-empty
// prefix of the full output and not for an exact length.
TEST(ParallelOutput, FailedWritesAndReadsEndTheRunWithWhatCameBefore) {
    const std::string bytes = numbered_rows(3000);
    const Matcher m = compile(plain("hit"), test::kUtf8);
    const ParallelOutputConfig config{.threads = 3, .first_piece = 10, .chunk = 512, .slack = 64, .parallel_min = 0};
    test::TextKinds texts(bytes, test::kUtf8);
    std::uint64_t lines = 0;
    const std::string expected = general_output(texts.reference(), m, {false, true}, lines);
    {
        SCOPED_TRACE("a full disk");
        std::string out;
        OutputLineSink sink(texts.reference(), {}, test::into(out));
    shape_sink(sink, {false, true});
        // Takes a piece whole or not at all: with 1,900 bytes written, a piece of 150 leaves
        // nothing behind. If the run went on after a refusal, a smaller piece could still fit, and
        // the gap would break the starts_with check below.
        sink.writer = [&out](std::string_view piece) -> IoStatus {
            if (out.size() + piece.size() > 2000) return io_fail(IoError::from_errno(28));
            out.append(piece);
            return {};
        };
        // A refused write ends as Stopped, with the reason kept in the sink's error; a failed read
        // has a status of its own. Code 28 is ENOSPC on Linux.
        EXPECT_EQ(write_output_in_parallel(texts.reference(), m, CancelFlag(), sink, nullptr, config),
                  SearchStatus::Stopped);
        ASSERT_TRUE(sink.error.has_value());
        EXPECT_EQ(sink.error->os_code, 28);
        EXPECT_FALSE(out.empty());
        EXPECT_TRUE(expected.starts_with(out));
        EXPECT_LT(sink.lines, 3000u);
    }
    {
        SCOPED_TRACE("reads fail from byte 20,000 on");
        // Byte 20,000 lies a little past the middle of the text, so there are lines to write
        // before the failure and lines lost after it.
        test::FailingText failing(bytes, test::kUtf8, 20000);
        std::string out;
        OutputLineSink sink(failing.text, {}, test::into(out));
        shape_sink(sink, {false, true});
        EXPECT_EQ(write_output_in_parallel(failing.text, m, CancelFlag(), sink, nullptr, config),
                  SearchStatus::ReadFailed);
        EXPECT_FALSE(out.empty());
        EXPECT_TRUE(expected.starts_with(out));
    }
}

TEST(ParallelOutput, TakesOnlyPlainLiteralTextRuns) {
    const test::TextKinds texts("ab\n", test::kUtf8);
    const PieceTree& t = texts.reference();
    const Matcher literal = compile(plain("ab"), test::kUtf8);
    std::string out;
    // Builds a sink that would be accepted, applies one change and asks again, so a refusal can be
    // put down to that change alone.
    const auto applies = [&](auto&& change, const Matcher& m, const std::vector<LineCondition>& conditions = {}) {
        OutputLineSink sink(t, {}, test::into(out));
        change(sink);
        return parallel_output_applies(t, m, conditions, sink);
    };
    const auto keep = [](OutputLineSink&) {};
    // The base case. Without it, the refusals below could all come from something else in the
    // setup.
    EXPECT_TRUE(applies(keep, literal));
    EXPECT_FALSE(applies([](OutputLineSink& s) { s.json = true; }, literal));
    EXPECT_FALSE(applies([](OutputLineSink& s) { s.raw = true; }, literal));
    EXPECT_FALSE(applies([](OutputLineSink& s) { s.spec.after = 1; }, literal));
    EXPECT_FALSE(applies([](OutputLineSink& s) { s.spec.whole_entries = true; }, literal));
    EXPECT_FALSE(applies([](OutputLineSink& s) { s.spec.range = FilterRange{0, 1}; }, literal));
    EXPECT_FALSE(applies(keep, literal, {test::condition(plain("a"), test::kUtf8)}));
    EXPECT_FALSE(applies(keep, compile(test::regex("a.b"), test::kUtf8)));
    EXPECT_FALSE(applies(keep, compile({"ab", false, true, true, false}, test::kUtf8)));  // whole word
    // The pattern is still a plain literal here and in the UTF-16 case below; what rules the run
    // out is the text's break or its encoding.
    const test::TextKinds cr_only("ab\r", test::kCrOnly);
    OutputLineSink cr_sink(cr_only.reference(), {}, test::into(out));
    EXPECT_FALSE(parallel_output_applies(cr_only.reference(), compile(plain("ab"), test::kCrOnly), {}, cr_sink));
    const std::string le = test::encoded(test::kLe, "ab\n");
    const test::TextKinds utf16(le, test::kLe);
    OutputLineSink le_sink(utf16.reference(), {}, test::into(out));
    EXPECT_FALSE(parallel_output_applies(utf16.reference(), compile(plain("ab"), test::kLe), {}, le_sink));
}

}  // namespace
}  // namespace quorvel
