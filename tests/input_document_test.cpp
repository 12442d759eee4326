/*
 * Checks how open_document_for_command turns a path into a readable text plus a guess of its
 * encoding and line breaks. The tests write plain, compressed, damaged or missing input into a
 * work folder, open it and compare text, guess or error message. Unpacked input leaves a temporary
 * copy in a shared list, so the tests also check what that list holds, and the fixture clears it
 * after each test.
 */
#include "input_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/temp_copies.h"
#include "decompress/decompress_fixture.h"
#include "file/paths.h"
#include "support/engine_settings.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::DecompressTest;

constexpr std::uint64_t kMiB = 1'048'576;

class InputDocument : public DecompressTest {
protected:
    void TearDown() override {
        // Runs even when an ASSERT has left the test early, so a copy can't stay behind for the
        // next test. It comes before the base class does its own cleanup.
        remove_remembered_temp_copies();
        DecompressTest::TearDown();
    }
};

TEST_F(InputDocument, EmptyFileGivesAnEmptyDocument) {
    const fs::path p = work("empty.log");
    write_file(p, "");
    auto doc = open_document_for_command(p);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(doc->text.len(), 0u);
    EXPECT_TRUE(doc->text.direct());
    // Without any text there is no break to judge by, so the guess is None and not a default such
    // as LF.
    EXPECT_EQ(doc->guess.line_break, LineBreakKind::None);
    EXPECT_FALSE(doc->guess.binary);
    EXPECT_TRUE(take_temp_copies().empty());
}

// A sample that ends in CR tells the two cases apart: only a whole file counts that CR as a
// lone break; in a longer file it may be the first half of CR LF.
TEST_F(InputDocument, OneMebibyteIsSampledWholeAndOneByteMoreIsNot) {
    const std::string body(kMiB - 1, 'a');
    struct Case {
        const char* name;
        std::string content;
        LineBreakKind breaks;
        bool cr_only;
    };
    // In both cases the first 1 MiB ends in the same CR. In the second, the LF is byte 1,048,577
    // and outside the sample, so the only break is cut in half and none is reported.
    const std::vector<Case> cases = {
        {"exactly 1 MiB", body + "\r", LineBreakKind::Cr, true},
        {"1 MiB and one byte", body + "\r\n", LineBreakKind::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = work("sample.log");
        write_file(p, c.content);
        auto doc = open_document_for_command(p);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        EXPECT_EQ(doc->text.len(), c.content.size());
        EXPECT_EQ(doc->guess.line_break, c.breaks);
        EXPECT_EQ(doc->guess.encoding.cr_only, c.cr_only);
    }
}

TEST_F(InputDocument, CompressedInputIsReadFromARememberedCopy) {
    const std::string content = "\xEF\xBB\xBFline one\r\nline two\r\n";
    const fs::path gz = tool_compress("app.log.gz", content, compressor(Compression::Gzip));
    if (gz.empty()) GTEST_SKIP() << "gzip is missing";
    auto doc = open_document_for_command(gz);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    // The three bytes of the mark stay part of the text; content_start just tells where the
    // content after them begins.
    EXPECT_EQ(doc->text.read_vec(0, doc->text.len()), content);
    EXPECT_EQ(doc->guess.encoding.content_start, 3u);
    EXPECT_EQ(doc->guess.line_break, LineBreakKind::Crlf);

    const auto copies = take_temp_copies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy takes the name of the input without its .gz ending.
    EXPECT_EQ(copies[0].filename(), "app.log");
    EXPECT_EQ(doc->text.source()->path(), copies[0]);
    EXPECT_TRUE(fs::exists(copies[0]));
    // take_temp_copies handed the list over, so the copy must be registered again before the
    // removal can find and delete it.
    for (const auto& c : copies) remember_temp_copy(c);
    remove_remembered_temp_copies();
    EXPECT_FALSE(fs::exists(copies[0]));
    EXPECT_TRUE(take_temp_copies().empty());
}

TEST_F(InputDocument, FailuresNameThePathThatFailed) {
    const fs::path damaged = work("broken.log.gz");
    // The explicit length keeps the zero byte at the end, where a plain C string would stop. The
    // start marks the file as gzip, but what follows can't be unpacked.
    write_file(damaged, std::string("\x1F\x8B\x08\x00", 4) + "not really deflate data");
    const fs::path folder = work("logs");
    fs::create_directories(folder);
    const fs::path missing = work("missing.log");
    struct Case {
        fs::path path;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {damaged, display_path(damaged) + ": The gzip data is damaged or incomplete ("},
        {folder, display_path(folder) + ": path is a directory"},
        {missing, display_path(missing) + ": No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto doc = open_document_for_command(c.path);
        ASSERT_FALSE(doc.has_value());
        // Compares just the beginning, because the gzip message goes on with details after the
        // bracket.
        EXPECT_TRUE(doc.error().starts_with(c.prefix)) << doc.error();
    }
    EXPECT_TRUE(take_temp_copies().empty()) << "a failed unpacking registers no copy";
    EXPECT_TRUE(copies_left().empty());
}

// Chunked sources answer "unavailable" to the interface's reads until blocks arrive; command
// documents read directly and never see that.
TEST_F(InputDocument, ChunkedSourcesAreReadDirectly) {
    const std::string content = log_text(3 * kMiB + 17, 11);
    const fs::path p = work("big.log");
    write_file(p, content);
    // The setting holds only while the document is opened and is restored when the lambda returns.
    // The source must keep the chunked mode it was opened with.
    auto doc = [&] {
        test::ScopedEngineSettings chunked([](EngineSettings& s) { s.force_chunked = true; });
        return open_document_for_command(p);
    }();
    ASSERT_TRUE(doc.has_value()) << doc.error();
    ASSERT_TRUE(doc->text.source()->is_chunked());
    EXPECT_TRUE(doc->text.direct());
    // The last 5000 bytes lie far behind the first 1 MiB used for the guess, so this read can't be
    // answered from that sample.
    const auto tail = doc->text.read_vec(content.size() - 5000, content.size());
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, content.substr(content.size() - 5000));
    EXPECT_EQ(doc->guess.line_break, LineBreakKind::Lf);
}

}  // namespace
}  // namespace quorvel
