/*
 * Runs whole saves in a scratch folder: a file is opened as a source, wrapped in a tree, edited
 * and handed to save_document, and the temporary file named in the result is read back. The target
 * itself changes when replace_file_atomically is called afterwards, so the tests that skip this
 * step delete the temporary file themselves. What is left in the folder then shows whether a
 * cancelled, failed or killed save cleaned up. Offsets around 4 MiB and 16 MiB put a line break
 * across the boundaries at which the text is processed in pieces.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file.h"
#include "file/save.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"
#include "support/wait.h"
#include "text/tree.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// folder and the entry counts are not disturbed by other tests.
class SaveDocument : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) { return scratch_.write(name, bytes); }
    static std::string read(const fs::path& p) { return test::read_file(p); }
    PieceTree open_doc(const fs::path& p, Encoding enc) {
        auto source = open_source(p, false);
        EXPECT_TRUE(source) << (source ? "" : source.error().message);
        auto index = LineIndex::from_blocks((*source)->size(), {0});
        return PieceTree::open(*source, index, enc);
    }
    // Counts the target too once it has been written: 1 means just the target is there, 0 fits a
    // test that never creates it.
    std::size_t entries() const { return scratch_.names().size(); }
    test::ScratchDir scratch_{"savedoc"};
    // Initialised from scratch_, so it has to stay declared after it; members are set up in
    // declaration order.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(SaveDocument, PlainSaveWritesTheEditedTextAndReplacesTheTarget) {
    const fs::path target = write("doc.txt", "hello world\n");
    PieceTree doc = open_doc(target, Encoding{});
    // Bytes 6 to 11 are "world". The new word is as long, so the saved text stays at 12 bytes with
    // its line break.
    doc.replace(6, 11, "there");
    // The pair is created with 0, so the total of 12 checked below has to be set by the save.
    ProgressPair progress = ProgressPair::new_pair(0);
    auto saved = save_document(doc, target, SaveOp{}, CancelFlag(), &progress);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read(saved->temp_path), "hello there\n");
    EXPECT_EQ(saved->written, 12u);
    EXPECT_EQ(saved->extra, 12u);
    EXPECT_EQ(progress.total.get(), 12u);
    EXPECT_EQ(progress.done.get(), 12u);
    ASSERT_TRUE(replace_file_atomically(saved->temp_path, target, false));
    EXPECT_EQ(read(target), "hello there\n");
    // The temporary file is gone after the replacement, which leaves doc.txt alone in the folder.
    EXPECT_EQ(entries(), 1u);
}

// A plain save copies the file's runs inside the kernel where the source is a mapped file, and
// through the tree otherwise; every kind must write the same bytes, edits at both ends, in the
// middle and over a run longer than the 16 MiB copy step included.
TEST_F(SaveDocument, PlainSaveWritesTheSameBytesFromEverySourceKind) {
    std::string bytes;
    // At least 17,825,792 bytes. After the edit that ends at 1,000,010 and before the one 3 bytes
    // from the end, an untouched run of at least 16,825,779 bytes remains, more than the
    // 16,777,216 of one copy step.
    for (int i = 0; bytes.size() < (17u << 20); ++i) bytes += "line " + std::to_string(i) + " of the saved file\n";
    test::SourceKinds kinds(bytes);
    std::string expected = bytes;
    // The edits go from the back to the front, here and on the tree below, so each offset still
    // refers to the original text. This first one turns the final "file" into "fiEND" and keeps
    // the line break.
    expected.replace(expected.size() - 3, 2, "END");
    expected.replace(1'000'000, 10, "");
    expected.insert(500'000, "MIDDLE");
    expected.insert(0, "START ");
    for (const auto& c : kinds.cases()) {
        SCOPED_TRACE(c.name);
        if (c.source->size() != bytes.size()) continue;  // the empty case
        // The save job works on a snapshot, which reads the file directly.
        PieceTree doc = PieceTree::open(c.source, LineIndex::from_blocks(c.source->size(), {0}), Encoding{}).snapshot();
        // The tree takes a start and an end where std::string takes a start and a length:
        // 1'000'000 to 1'000'010 matches a length of 10, and an equal start and end inserts.
        doc.replace(bytes.size() - 3, bytes.size() - 1, "END");
        doc.replace(1'000'000, 1'000'010, "");
        doc.replace(500'000, 500'000, "MIDDLE");
        doc.replace(0, 0, "START ");
        // This file is never created; a save needs the folder to exist, not the target.
        const fs::path target = dir_ / "target.txt";
        ProgressPair progress = ProgressPair::new_pair(0);
        auto saved = save_document(doc, target, SaveOp{}, CancelFlag(), &progress);
        ASSERT_TRUE(saved) << saved.error().message;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of 17 MiB.
        EXPECT_TRUE(read(saved->temp_path) == expected);
        EXPECT_EQ(saved->written, expected.size());
        EXPECT_EQ(progress.done.get(), expected.size());
        // Has to go before the cancelled save below, whose check expects an empty folder.
        fs::remove(saved->temp_path);

        CancelFlag cancel;
        cancel.set();
        auto stopped = save_document(doc, target, SaveOp{}, cancel, nullptr);
        ASSERT_FALSE(stopped);
        EXPECT_TRUE(stopped.error().cancelled);
        EXPECT_EQ(entries(), 0u) << "a cancelled save leaves no temporary file";
    }
}

TEST_F(SaveDocument, LineBreakConversionJoinsAPairSplitAcrossTheSixteenMebibyteStep) {
    // The letters fill offsets 0 to 16,777,214, so the CR is at 16,777,215 and its LF is the first
    // byte of the second step.
    std::string text(16'777'215, 'a');
    text += "\r\nb\rc\n";  // the CR is the last byte of the first 16 MiB step
    const fs::path target = write("big.txt", text);
    PieceTree doc = open_doc(target, Encoding{});
    const SaveOp op = LineBreakSave{LineBreakKind::Crlf, false};
    auto saved = save_document(doc, target, op, CancelFlag(), nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    const std::string out = read(saved->temp_path);
    // A CR judged without its LF would stay as a lone one and the LF would become a second break,
    // giving "\r\r\n" here.
    EXPECT_EQ(out.substr(16'777'215), "\r\nb\rc\r\n");  // the lone CR stays without convert_lone_cr
    EXPECT_EQ(saved->written, out.size());
    fs::remove(saved->temp_path);
}

TEST_F(SaveDocument, ReencodingWritesMarkAndCountsMissingCharacters) {
    Encoding cp1252;
    cp1252.kind = EncodingKind::Windows1252;
    const fs::path a = write("a.txt", "caf\xe9\r\nx");
    // Without a line break kind the CR LF is kept as it is, and the last value asks for the byte
    // order mark.
    const SaveOp to_utf16 = ReencodeSave{EncodingKind::Utf16Le, std::nullopt, true};
    auto saved = save_document(open_doc(a, cp1252), a, to_utf16, CancelFlag(), nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    // Seven characters of two bytes and the two-byte mark make 16. The length is given because the
    // text contains zero bytes, and the literal is split because "c" would otherwise be read as
    // part of the hex escape before it.
    EXPECT_EQ(read(saved->temp_path), std::string("\xff\xfe" "c\0a\0f\0\xe9\0\r\0\n\0x\0", 16));
    EXPECT_EQ(saved->count, 0u);
    fs::remove(saved->temp_path);

    // The three bytes after the "1" are the euro sign in UTF-8. ISO 8859-1 lacks it, so it is
    // written as "?" and counted once.
    const fs::path b = write("b.txt", "1\xe2\x82\xac\r");
    const SaveOp to_latin1 = ReencodeSave{EncodingKind::Iso8859_1, LineBreakKind::Lf, true};
    saved = save_document(open_doc(b, Encoding{}), b, to_latin1, CancelFlag(), nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read(saved->temp_path), "1?\n");  // no mark for a code page; the final lone CR is one break
    EXPECT_EQ(saved->count, 1u);
    fs::remove(saved->temp_path);
}

TEST_F(SaveDocument, ReencodingKeepsOneBreakForAPairAcrossTheWindowSeam) {
    // Puts the CR at offset 4,194,303, the last byte of the first 4 MiB, and the LF at the start
    // of the next window. Converting the two halves separately would write two breaks.
    std::string text(4'194'303, 'a');
    text += "\r\nz";
    const fs::path target = write("seam.txt", text);
    const SaveOp op = ReencodeSave{EncodingKind::Utf8, LineBreakKind::Lf, false};
    auto saved = save_document(open_doc(target, Encoding{}), target, op, CancelFlag(), nullptr);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read(saved->temp_path).substr(4'194'303), "\nz");
    fs::remove(saved->temp_path);
}

TEST_F(SaveDocument, CancelAndOperationErrorsLeaveNoTemporaryFile) {
    const fs::path target = write("doc.txt", "content\n");
    CancelFlag cancel;
    cancel.set();
    auto r = save_document(open_doc(target, Encoding{}), target, SaveOp{}, cancel, nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().cancelled);
    EXPECT_EQ(entries(), 1u);

    EngineSave failing;
    failing.kind = EngineSaveKind::Transform;
    // Writes before it fails, so there is already output to discard when the error comes back. The
    // message of the operation must reach the caller unchanged.
    failing.run = [](const PieceTree&, const ByteWriter& out, const CancelFlag&, const ProgressPair*) {
        EXPECT_TRUE(out("partial"));
        return SaveOpOutcome{false, IoError{IoErrorKind::InvalidData, "Line 3 is not valid JSON.", 0}, {}};
    };
    r = save_document(open_doc(target, Encoding{}), target, failing, CancelFlag(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Line 3 is not valid JSON.");
    EXPECT_EQ(entries(), 1u);

    // The document opens normally; just the destination is unusable. The message names the full
    // target path, not the folder.
    r = save_document(open_doc(target, Encoding{}), dir_ / "missing" / "x.txt", SaveOp{}, CancelFlag(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Folder not found for “" + (dir_ / "missing" / "x.txt").string() + "”.");
    EXPECT_EQ(read(target), "content\n");
}

TEST_F(SaveDocument, OperationWritersReportTheirNumbers) {
    const fs::path target = write("doc.txt", "abc");
    EngineSave op;
    op.kind = EngineSaveKind::Replace;
    // The bytes come from the callback rather than the tree, and the three numbers it returns
    // appear in the result as count, extra and written.
    op.run = [](const PieceTree& doc, const ByteWriter& out, const CancelFlag&, const ProgressPair*) {
        EXPECT_TRUE(out("ABC"));
        return SaveOpOutcome{false, std::nullopt, {3, doc.len(), 3}};
    };
    auto saved = save_document(open_doc(target, Encoding{}), target, op, CancelFlag(), nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(read(saved->temp_path), "ABC");
    EXPECT_EQ(saved->count, 3u);
    EXPECT_EQ(saved->extra, 3u);
    EXPECT_EQ(saved->written, 3u);
}

// A save killed in the middle (the process dies) must leave the target as it was.
TEST_F(SaveDocument, KilledSaveLeavesTheTargetIntact) {
    const std::string original(64 << 20, 'x');
    const fs::path target = write("big.log", original);
    // The marker lies in the same folder as the target, so it also appears in the final listing.
    const fs::path started = dir_ / "started";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: returning would run the fixture's cleanup and delete the
    // folder the parent still uses.
    if (child == 0) {
        PieceTree doc = open_doc(target, Encoding{});
        // Makes the new text differ from the original, so a target replaced too early would fail
        // the comparison below.
        doc.replace(0, 1, "EDITED");
        EngineSave op;
        op.kind = EngineSaveKind::Transform;
        op.run = [&](const PieceTree& d, const ByteWriter& out, const CancelFlag&, const ProgressPair*) {
            // Writes part of the text, says so, and waits to be killed part-way: the parent
            // kills it at a known point however slow the machine is.
            for (std::uint64_t pos = 0; pos < d.len(); pos += 1 << 20) {
                auto bytes = d.read_vec(pos, pos + (1 << 20));
                if (!bytes || !out(*bytes)) break;
                // The shift binds tighter than the comparison, so this is offset 3,145,728. The
                // fourth block has been passed on by then, 4 MiB out of a little over 64.
                if (pos == 3 << 20) {
                    std::ofstream(started) << "1";
                    // pause returns after a handled signal, hence the loop; SIGKILL cannot be
                    // handled and ends it.
                    for (;;) ::pause();
                }
            }
            return SaveOpOutcome{};
        };
        auto saved = save_document(doc, target, op, CancelFlag(), nullptr);
        if (saved) replace_file_atomically(saved->temp_path, target, false);
        ::_exit(0);
    }
    (void)test::wait_until([&] { return fs::exists(started); }, std::chrono::seconds(120));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves that the child died from the signal and did not finish the save and exit by itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read(target), original);

    // The killed save's partial temporary file goes with the next save of the same target.
    const fs::path temp = temp_path_beside(target);
    // This save is done by hand, without save_document, so the leftover is removed either when the
    // temporary path is chosen or when the target is replaced.
    std::ofstream(temp) << "next";
    ASSERT_TRUE(replace_file_atomically(temp, target, false));
    EXPECT_EQ(read(target), "next");
    EXPECT_EQ(scratch_.names(), (std::vector<std::string>{"big.log", "started"}));
}

}  // namespace
}  // namespace quorvel
