#include "lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/read_worker.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "support/typed_text.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using test::SourceKinds;

constexpr Encoding kUtf8{0, EncodingKind::Utf8, false};
constexpr Encoding kUtf8CrOnly{0, EncodingKind::Utf8, true};
constexpr Encoding kUtf16Le{0, EncodingKind::Utf16Le, false};
constexpr Encoding kUtf16Be{0, EncodingKind::Utf16Be, false};
constexpr Encoding kUtf16LeCrOnly{0, EncodingKind::Utf16Le, true};
constexpr Encoding kLatin1{0, EncodingKind::Iso8859_1, false};

struct NamedEncoding {
    const char* name;
    Encoding encoding;
};
const NamedEncoding kEncodings[] = {
    {"utf8", kUtf8},           {"utf8-cr", kUtf8CrOnly},           {"utf16le", kUtf16Le},
    {"utf16be", kUtf16Be},     {"utf16le-cr", kUtf16LeCrOnly},
};

// A text over a file opened as a mapped source, read like a job reads it (a snapshot).
struct FileText {
    FileText(std::string_view bytes, Encoding encoding) : kinds(bytes) {
        const SharedSource& source = kinds.cases().front().source;
        tree = PieceTree::open(source, LineIndex::from_blocks(source->size(), {0}), encoding).snapshot();
    }
    SourceKinds kinds;
    PieceTree tree;
};

// A text over a source whose reads fail: all of them, or those touching `fail_at`. The failure
// is set before anything is read, so no block can sit in the source's cache.
struct FailingText {
    FailingText(std::string_view bytes, Encoding encoding, std::optional<std::uint64_t> fail_at = std::nullopt) {
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
        shared = reader->shared();
        if (fail_at) {
            test::set_fail_at(*shared, *fail_at);
        } else {
            shared->fail_all = true;
        }
        SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                             SourceKinds::tiny_worker_tuning());
        tree = PieceTree::open(source, LineIndex::from_blocks(source->size(), {0}), encoding).snapshot();
        // Opening a small text asks the worker for its bytes to count its lines; that read ends
        // before a test counts the reads its own calls make.
        EXPECT_TRUE(test::wait_until([&] { return source->worker()->pending_block_numbers().empty(); }));
    }
    std::shared_ptr<test::FakeReader::Shared> shared;
    PieceTree tree;
};

struct Line {
    std::uint64_t offset;
    std::string bytes;
    friend bool operator==(const Line&, const Line&) = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) { return os << l.offset << ":\"" << l.bytes << "\""; }

std::vector<Line> read_lines(LineReader& reader) {
    std::vector<Line> lines;
    for (;;) {
        auto next = reader.next_line();
        if (!next) {
            ADD_FAILURE() << "read error: " << next.error().message;
            return lines;
        }
        if (!*next) return lines;
        lines.push_back({(*next)->offset, std::string((*next)->bytes)});
        if (lines.size() > 10'000) {
            ADD_FAILURE() << "reader does not end";
            return lines;
        }
    }
}

// The lines of a UTF-8 text written out in `encoding`, found on the UTF-8 form: split at each
// break character, a CR before an LF dropped, no empty line after a final break.
std::vector<Line> expected_lines(std::string_view utf8, const Encoding& encoding) {
    const char brk = encoding.cr_only ? '\r' : '\n';
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < utf8.size()) {
        const std::size_t pos = utf8.find(brk, start);
        std::string_view line = utf8.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        if (pos != std::string_view::npos && !encoding.cr_only && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({encoding.encode(utf8.substr(0, start)).size(), encoding.encode(line)});
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return lines;
}

TEST(LineReader, LinesOfEveryEncodingAtEveryWindowSizeOverEverySource) {
    const std::string_view texts[] = {
        "", "abc\n", "abc", "a\r\nb", "a\rb", "\n\n", "x\r\n\r\ny\n", "\r\n", "a\r",
        "caf\xC3\xA9\n\xC3\xBC\xE2\x82\xAC\n\xF0\x9F\x98\x80x\r\n",  // two-, three- and four-byte characters
        "one\ntwo\r\nthree\rfour\n\nsix",
    };
    for (const auto& [name, encoding] : kEncodings) {
        for (std::string_view text : texts) {
            const std::string bytes = encoding.encode(text);
            const std::vector<Line> want = expected_lines(text, encoding);
            SCOPED_TRACE(testing::Message() << name << " text \"" << testing::PrintToString(std::string(text)) << "\"");
            const test::TextKinds kinds(bytes, encoding);
            test::for_each_configuration(kinds, {2, 3, 4, 5, 7, 1'048'576}, [&](const test::Configuration& c) {
                LineReader reader(c.text, 0, LineWalkSizes{c.window, 16'777'216});
                EXPECT_EQ(read_lines(reader), want);
                EXPECT_EQ(reader.consumed(), bytes.size());
            });
        }
    }
}

TEST(LineReader, LinesAcrossPieceSeams) {
    // A file text edited so that CR LF pairs and characters fall on seams of file and add pieces.
    FileText file("ab\rcd\nef\r\ngh", kUtf8);
    PieceTree& tree = file.tree;
    tree.replace(3, 3, "\n");        // ab\r + \n + cd...: the CR LF pair spans a file piece and an add piece
    tree.replace(0, 0, "zz\r");      // a CR in an add piece, its text going on in the file piece
    ASSERT_EQ(tree.read_vec(0, tree.len()).value(), "zz\rab\r\ncd\nef\r\ngh");
    for (std::uint64_t window : {2, 3, 1'048'576}) {
        SCOPED_TRACE(window);
        LineReader reader(tree, 0, LineWalkSizes{window, 16'777'216});
        const std::vector<Line> want = {{0, "zz\rab"}, {7, "cd"}, {10, "ef"}, {14, "gh"}};
        EXPECT_EQ(read_lines(reader), want);
    }
}

TEST(LineReader, StartsAtTheGivenOffsetClampedToTheText) {
    const PieceTree tree = test::typed("\xEF\xBB\xBFone\ntwo", kUtf8);
    LineReader after_mark(tree, 3);
    EXPECT_EQ(read_lines(after_mark), (std::vector<Line>{{3, "one"}, {7, "two"}}));
    LineReader past_end(tree, 100);
    EXPECT_EQ(read_lines(past_end), std::vector<Line>{});
}

TEST(LineReader, Utf16BreakBytesAtOddOffsetsAreNoBreak) {
    // U+0A41 then U+0042: bytes 41 0A 42 00; the pair 0A 42 straddles two units, and 0A 00 would
    // only be a break at an even offset.
    const std::string bytes("\x41\x0A\x0A\x00\x42\x00", 6);  // U+0A41, U+000A, U+0042
    const PieceTree tree = test::typed(bytes, kUtf16Le);
    LineReader reader(tree, 0, LineWalkSizes{3, 16'777'216});
    EXPECT_EQ(read_lines(reader), (std::vector<Line>{{0, std::string("\x41\x0A", 2)}, {4, std::string("\x42\x00", 2)}}));

    // Shifted by one byte: the 0A 00 now lies at an odd offset and the text has no break.
    const std::string shifted = std::string("\x41\x00\x0A", 3) + std::string("\x0A\x00\x42\x00\x43", 5);
    const PieceTree odd = test::typed(shifted, kUtf16Le);
    LineReader whole(odd);
    EXPECT_EQ(read_lines(whole), (std::vector<Line>{{0, shifted}}));
}

struct CutCase {
    const char* name;
    Encoding encoding;
    std::string bytes;
    LineWalkSizes sizes;
    std::vector<Line> want;
};

TEST(LineReader, LongLinesAreHandedOutInPieces) {
    const std::vector<CutCase> cases = {
        {"break beyond the limit", kUtf8, "abcdefgh\nij", {1'048'576, 5}, {{0, "abcde"}, {5, "fgh"}, {9, "ij"}}},
        {"no break, refilled", kUtf8, "abcdefghijk", {3, 5}, {{0, "abcde"}, {5, "fghij"}, {10, "k"}}},
        {"cut moves before a character start", kUtf8, "abcd\xE2\x82\xAC\n", {2, 5},
         {{0, "abcd"}, {4, "\xE2\x82\xAC"}}},
        {"only continuation bytes", kUtf8, "\x80\x80\x80\x80\x80\x80\x80", {4, 3},
         {{0, "\x80\x80\x80"}, {3, "\x80\x80\x80"}, {6, "\x80"}}},
        {"code page cuts exactly", kLatin1, "ab\xE9\xE9\xE9" "cd", {1'048'576, 3},
         {{0, "ab\xE9"}, {3, "\xE9\xE9" "c"}, {6, "d"}}},
        {"utf-16 cuts on units", kUtf16Le, kUtf16Le.encode("abcde\n"), {3, 4},
         {{0, kUtf16Le.encode("ab")}, {4, kUtf16Le.encode("cd")}, {8, kUtf16Le.encode("e")}}},
        // A cut piece keeps a trailing CR: no break was consumed with it.
        {"cut piece keeps its CR", kUtf8, "abcd\rX\n", {1'048'576, 5}, {{0, "abcd\r"}, {5, "X"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileText file(c.bytes, c.encoding);
        LineReader reader(file.tree, 0, c.sizes);
        EXPECT_EQ(read_lines(reader), c.want);
        EXPECT_EQ(reader.consumed(), c.bytes.size());
    }
}

TEST(LineReader, TwentyMebibyteLineComesInASixteenMebibytePieceAndTheRest) {
    // "x" then two-byte characters: byte 16,777,216 is the second byte of a character, so the
    // first piece ends one byte earlier, before that character.
    std::string bytes = "x";
    while (bytes.size() < 20 * 1'048'576) bytes += "\xC3\xA9";
    bytes += "\nend";
    FileText file(bytes, kUtf8);
    LineReader reader(file.tree);

    auto first = reader.next_line();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->offset, 0u);
    EXPECT_EQ((*first)->bytes.size(), 16'777'215u);
    auto second = reader.next_line();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->offset, 16'777'215u);
    EXPECT_EQ((*second)->bytes.size(), bytes.size() - 4 - 16'777'215u);
    EXPECT_EQ(static_cast<unsigned char>((*second)->bytes.front()), 0xC3);
    auto third = reader.next_line();
    ASSERT_TRUE(third && *third);
    EXPECT_EQ((*third)->bytes, "end");
    auto end = reader.next_line();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
}

TEST(LineReader, AFailedReadIsTheFileReadError) {
    // Reads of the source's second 4 KiB block fail: the lines of the first windows come out,
    // then the refill that reaches that block gives the error.
    std::string bytes;
    for (int i = 0; i < 600; ++i) bytes += "line" + std::to_string(1000 + i).substr(1) + "\n";
    FailingText text(bytes, kUtf8, 4'500);
    LineReader reader(text.tree, 0, LineWalkSizes{1'024, 16'777'216});
    auto first = reader.next_line();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->bytes, "line000");
    std::size_t lines = 1;
    IoResult<std::optional<LinePiece>> result = reader.next_line();
    while (result && *result) {
        ++lines;
        result = reader.next_line();
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "could not read the file");
    EXPECT_EQ(result.error().kind, IoErrorKind::Other);
    EXPECT_GE(lines, 3'072u / 8);
    EXPECT_LT(lines, 600u);
}

// ---- Boundary searches ------------------------------------------------------------------------

struct BoundaryCase {
    const char* name;
    Encoding encoding;
    std::string text;  // UTF-8, encoded before use
    std::size_t offset;  // in characters of `text`
    std::size_t want;    // in characters of `text`
};

// Byte offset of character position `chars` of the UTF-8 text `text` once encoded.
std::uint64_t encoded_offset(const Encoding& e, std::string_view text, std::size_t chars) {
    return e.encode(text.substr(0, chars)).size();
}

TEST(LineBoundaries, NextLineStart) {
    const std::vector<BoundaryCase> cases = {
        {"middle of a line", kUtf8, "ab\ncd\nef", 1, 3},
        {"at a line start", kUtf8, "ab\ncd\nef", 3, 6},
        {"at the break", kUtf8, "ab\ncd", 2, 3},
        {"last line gives the length", kUtf8, "ab\ncd", 4, 5},
        {"at the length", kUtf8, "ab\ncd", 5, 5},
        {"empty text", kUtf8, "", 0, 0},
        {"CR LF", kUtf8, "ab\r\ncd", 0, 4},
        {"CR is no break unless CR-only", kUtf8, "a\rb\nc", 0, 4},
        {"CR-only", kUtf8CrOnly, "a\nb\rc", 0, 4},
        {"utf-16 le", kUtf16Le, "ab\ncd", 0, 3},
        {"utf-16 be", kUtf16Be, "ab\ncd", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree tree = test::typed(c.encoding.encode(c.text), c.encoding);
        const std::uint64_t offset = encoded_offset(c.encoding, c.text, c.offset);
        const std::uint64_t want = encoded_offset(c.encoding, c.text, c.want);
        EXPECT_EQ(next_line_start(tree, offset), want);
        EXPECT_EQ(scan_next_line_start(tree, offset), want);
    }
}

TEST(LineBoundaries, LineStartOfAndBefore) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string text;
        std::size_t offset;
        std::size_t start_of;  // scan_line_start_of
        std::size_t before;    // line_start_before
    };
    const std::vector<Case> cases = {
        {"middle of a line", kUtf8, "ab\ncd\nef", 4, 3, 3},
        {"line start: itself, and the previous line", kUtf8, "ab\ncd\nef", 6, 6, 3},
        {"offset 0", kUtf8, "ab\ncd", 0, 0, 0},
        {"first line", kUtf8, "ab\ncd", 2, 0, 0},
        {"second line start", kUtf8, "ab\ncd", 3, 3, 0},
        {"end of a text ending with a break", kUtf8, "ab\ncd\n", 6, 6, 3},
        {"after CR LF", kUtf8, "ab\r\ncd", 4, 4, 0},
        {"CR-only", kUtf8CrOnly, "a\nb\rc\rd", 4, 4, 0},
        {"utf-16 le", kUtf16Le, "ab\ncd\nef", 6, 6, 3},
        {"utf-16 be", kUtf16Be, "ab\ncd\nef", 4, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree tree = test::typed(c.encoding.encode(c.text), c.encoding);
        const std::uint64_t offset = encoded_offset(c.encoding, c.text, c.offset);
        EXPECT_EQ(scan_line_start_of(tree, offset), encoded_offset(c.encoding, c.text, c.start_of));
        EXPECT_EQ(line_start_before(tree, offset), encoded_offset(c.encoding, c.text, c.before));
    }
}

TEST(LineBoundaries, LongLinesUseTheWindowedScans) {
    // Lines longer than the 4,096-byte first try and than one 1 MiB window, in a file text.
    const std::string long_line(2'500'000, 'x');
    const std::string text = "a\n" + long_line + "\nb";
    FileText file(text, kUtf8);
    const std::uint64_t second = 2;
    const std::uint64_t third = 2 + long_line.size() + 1;
    EXPECT_EQ(next_line_start(file.tree, second), third);
    EXPECT_EQ(next_line_start(file.tree, second + 5000), third);
    EXPECT_EQ(scan_line_start_of(file.tree, third - 1), second);
    EXPECT_EQ(line_start_before(file.tree, third), second);
    EXPECT_EQ(line_start_before(file.tree, third - 10), second);
    // A line with no break before it at all: the start of the text.
    FileText no_break(long_line, kUtf8);
    EXPECT_EQ(line_start_before(no_break.tree, long_line.size()), 0u);
    EXPECT_EQ(next_line_start(no_break.tree, 10), long_line.size());
}

TEST(LineBoundaries, ReadFailuresGiveNone) {
    FailingText text(std::string(10'000, 'x') + "\nend", kUtf8);
    EXPECT_EQ(next_line_start(text.tree, 5), std::nullopt);
    EXPECT_EQ(scan_next_line_start(text.tree, 5), std::nullopt);
    EXPECT_EQ(scan_line_start_of(text.tree, 9000), std::nullopt);
    EXPECT_EQ(line_start_before(text.tree, 9000), std::nullopt);
    // Answers that need no read still come.
    EXPECT_EQ(scan_line_start_of(text.tree, 0), 0u);
    EXPECT_EQ(next_line_start(text.tree, text.tree.len()), text.tree.len());
}

TEST(LineBoundaries, LineBreakBefore) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string text;
        std::size_t offset;  // characters
        std::string want;    // UTF-8, encoded before comparing
    };
    const std::vector<Case> cases = {
        {"CR LF", kUtf8, "ab\r\ncd", 4, "\r\n"},
        {"LF", kUtf8, "ab\ncd", 3, "\n"},
        {"one unit before the offset", kUtf8, "\ncd", 1, "\n"},
        {"no break there", kUtf8, "abcd", 4, "\n"},
        {"CR-only keeps CR", kUtf8CrOnly, "a\r\nb", 3, "\r"},
        {"utf-16 le CR LF", kUtf16Le, "ab\r\ncd", 4, "\r\n"},
        {"utf-16 be LF", kUtf16Be, "ab\ncd", 3, "\n"},
        {"utf-16 one unit", kUtf16Le, "\ncd", 1, "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree tree = test::typed(c.encoding.encode(c.text), c.encoding);
        EXPECT_EQ(line_break_before(tree, encoded_offset(c.encoding, c.text, c.offset)), c.encoding.encode(c.want));
    }
    FailingText failing("ab\r\ncd", kUtf8);
    EXPECT_EQ(line_break_before(failing.tree, 4), "\n");
}

// ---- Start of a line by number ----------------------------------------------------------------

TEST(FindLineStart, CountsWhenTheLineNumbersAreNotExact) {
    const std::string text = "zero\none\r\ntwo\n\nfour";
    for (const auto& [name, encoding] : kEncodings) {
        SCOPED_TRACE(name);
        const std::string bytes = encoding.encode(text);
        const std::vector<Line> lines = expected_lines(text, encoding);
        // Unindexed file: line numbers are estimates and the lines are counted.
        FileText file(bytes, encoding);
        // Fully indexed: the exact line numbers answer.
        FileText indexed(bytes, encoding);
        {
            auto index = LineIndex::from_blocks(bytes.size(), {0});
            build_line_index(*indexed.kinds.cases().front().source, encoding, *index, CancelFlag(), {}, 1, 4'194'304);
            ASSERT_TRUE(index->complete());
            indexed.tree = PieceTree::open(indexed.kinds.cases().front().source, index, encoding).snapshot();
        }
        for (std::size_t n = 0; n < lines.size(); ++n) {
            SCOPED_TRACE(n);
            const FoundLineStart want{true, lines[n].offset};
            const FoundLineStart counted = find_line_start(file.tree, n, CancelFlag());
            EXPECT_EQ(counted.found, want.found);
            EXPECT_EQ(counted.offset, want.offset);
            const FoundLineStart exact = find_line_start(indexed.tree, n, CancelFlag());
            EXPECT_TRUE(exact.found);
            EXPECT_EQ(exact.offset, want.offset);
        }
        EXPECT_FALSE(find_line_start(file.tree, lines.size(), CancelFlag()).found);
        EXPECT_FALSE(find_line_start(indexed.tree, lines.size() + 3, CancelFlag()).found);
    }
}

TEST(FindLineStart, CancelledOrFailedFindsNothingButLineZero) {
    FailingText text("a\nb\nc\n", kUtf8);
    CancelFlag cancelled;
    cancelled.set();
    const std::size_t calls = test::reader_calls(*text.shared).size();
    EXPECT_FALSE(find_line_start(text.tree, 2, cancelled).found);
    const FoundLineStart zero = find_line_start(text.tree, 0, cancelled);
    EXPECT_TRUE(zero.found);
    EXPECT_EQ(zero.offset, 0u);
    EXPECT_EQ(test::reader_calls(*text.shared).size(), calls);  // neither read the text
    EXPECT_FALSE(find_line_start(text.tree, 2, CancelFlag()).found);
}

TEST(FindLineStart, CountsInGrowingWindowsWithProgress) {
    // Line 2 starts past 16 MiB; the counter shows the windows passed before the one holding it.
    std::string bytes(16'777'216 + 100, 'x');
    bytes[10] = '\n';
    bytes[16'777'216 + 50] = '\n';
    FileText file(bytes, kUtf8);
    ProgressCounter progress;
    const FoundLineStart found = find_line_start(file.tree, 2, CancelFlag(), &progress);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.offset, 16'777'216u + 51);
    EXPECT_GT(progress.get(), 8'388'608u);
    EXPECT_LE(progress.get(), 16'777'216u + 50);
}

// A line near the start is found from the first bytes: a text whose far part cannot be read
// (a damaged disk, a connection that broke) still gives its tenth line.
TEST(FindLineStart, ANearLineIsFoundWithoutReadingFarAhead) {
    std::string bytes;
    while (bytes.size() < 20'000'000) bytes += "2026-12-19 08:00:00 INFO request served\n";
    const FailingText text(bytes, kUtf8, 1'000'000);
    const FoundLineStart tenth = find_line_start(text.tree, 10, CancelFlag());
    EXPECT_TRUE(tenth.found);
    EXPECT_EQ(tenth.offset, 400u);
    EXPECT_FALSE(find_line_start(text.tree, 100'000, CancelFlag()).found);
}

}  // namespace
}  // namespace quorvel
