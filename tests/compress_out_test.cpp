/*
 * Checks the compressing output path from end to end: a file name picks the format,
 * CompressedWriter encodes what it is given into a FileWriter, and save_compressed_copy uses a
 * range of a document as input. Results are mostly judged by independent decoders, either the
 * system's command-line tools or zlib and zstd calls, and then compared with the original bytes.
 * The fixture gives every test its own folder, so a listing of that folder also shows whether a
 * save left a temporary file behind. Later tests make saves fail through cancelling, a missing
 * folder, a file-size limit and a failing reader.
 */
#include "compress_out.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file.h"
#include "index.h"
#include "support/run_tool.h"
#include "support/source_kinds.h"
#include "text/tree.h"
#include "textutil.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// The folder name joins the process id and the test name, so tests running in parallel processes
// do not share files. SetUp clears the folder first because an aborted run with the same id may
// have left one; removing a folder that does not exist is no error.
class CompressedOutput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("quorvel-compress-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // when the path is returned.
    fs::path write_file(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // A file that cannot be opened reads as an empty string, so a check that must tell missing
    // from empty needs the folder listing or the file size as well.
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Sorted because directory iteration has no defined order, and the tests compare the whole
    // list.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    PieceTree open_doc(const fs::path& p, Encoding enc) {
        auto source = open_source(p, false);
        // A non-fatal check, as in write_through: the fatal gtest macros return without a value
        // and so cannot be used in a function that returns one.
        EXPECT_TRUE(source) << (source ? "" : source.error().message);
        return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), enc);
    }
    // Writes `input` to `name` through a CompressedWriter in pieces of `piece` bytes.
    fs::path write_through(const std::string& name, const std::string& input, std::size_t piece) {
        // The extension of the name chooses the encoder, so callers select a format by naming the
        // file. The piece size must be above zero or the loop would not advance; an empty input
        // skips the loop, and the writer is finished without a single write.
        const fs::path p = dir_ / name;
        auto file = FileWriter::create_new(p, kOutputBuffer);
        EXPECT_TRUE(file);
        auto w = CompressedWriter::create(compression_from_path(p), std::move(*file));
        EXPECT_TRUE(w) << (w ? "" : w.error().message);
        for (std::size_t at = 0; at < input.size(); at += piece) {
            auto r = w->write_all(std::string_view(input).substr(at, piece));
            EXPECT_TRUE(r) << (r ? "" : r.error().message);
        }
        // Finishing consumes the writer, ends the compressed stream and hands back the file.
        // Syncing and closing come after that, so that a decoder started on the returned path sees
        // the end of the stream too.
        auto inner = std::move(*w).finish();
        EXPECT_TRUE(inner) << (inner ? "" : inner.error().message);
        EXPECT_TRUE(inner->sync());
        inner->close();
        return p;
    }
    fs::path dir_;
};

// Log-like lines with some random bytes mixed in, so that every encoder has real work.
std::string sample_text(std::size_t size, unsigned seed = 7) {
    // The sequence of mt19937 for a given seed is fixed by the C++ standard, so every run
    // compresses the same text.
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(size + 128);
    std::uint64_t line = 0;
    while (s.size() < size) {
        s += "2026-12-19T03:24:";
        s += std::to_string(line % 60);
        s += " INFO request id=";
        s += std::to_string(rng());
        s += " took ";
        s += std::to_string(rng() % 1000);
        s += "ms ";
        // This can be any byte value, including zero or a line break. The text must therefore be
        // handled by length, not as a C string, and it is not valid UTF-8 in general.
        s.push_back(static_cast<char>(rng() & 0xFF));
        s += "\n";
        ++line;
    }
    // The loop stops after a whole line and usually overshoots; cutting back gives exactly the
    // requested size, so the last line may be incomplete.
    s.resize(size);
    return s;
}

// The system's decoder for each kind, reading the file named last.
std::vector<std::string> decoder_for(Compression c, const fs::path& p) {
    switch (c) {
    case Compression::Gzip: return {"gzip", "-dc", p.string()};
    case Compression::Zstd: return {"zstd", "-dcq", p.string()};
    case Compression::Xz: return {"xz", "-dc", p.string()};
    case Compression::Bzip2: return {"bzip2", "-dc", p.string()};
    // Plain outputs go through cat, which lets the tests treat them like the compressed kinds:
    // whatever the tool prints must equal the input.
    default: return {"cat", p.string()};
    }
}

// Steps from frame to frame by each one's compressed size. Damaged or cut-off data gives 0, even
// after good frames, so it cannot match an expected count of one or more; the zero-size check also
// keeps the loop from standing still.
std::size_t count_zstd_frames(const std::string& bytes) {
    std::size_t frames = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = ZSTD_findFrameCompressedSize(bytes.data() + at, bytes.size() - at);
        if (ZSTD_isError(n) || n == 0) return 0;
        at += n;
        ++frames;
    }
    return frames;
}

// The rows pin four rules: case does not matter, only the last extension counts ("out.gz.txt" is
// plain), archive names such as "backup.tar.gz" or "backup.tgz" are plain although they end like
// compressed ones, and a name that is nothing but an extension (".gz") is plain.
TEST(CompressionFromPath, NameDecidesAndTarNamesStayPlain) {
    const struct {
        const char* name;
        Compression expected;
    } cases[] = {
        {"out.log.gz", Compression::Gzip},     {"OUT.LOG.GZ", Compression::Gzip},
        {"out.log.gzip", Compression::Gzip},   {"out.zst", Compression::Zstd},
        {"out.zstd", Compression::Zstd},       {"dir/out.xz", Compression::Xz},
        {"out.bz2", Compression::Bzip2},       {"out.BZip2", Compression::Bzip2},
        {"out.log", Compression::None},        {"out.gz.txt", Compression::None},
        {"backup.tar.gz", Compression::None},  {"backup.tgz", Compression::None},
        {"backup.tar.xz", Compression::None},  {"backup.tbz", Compression::None},
        {"BACKUP.TAR.ZST", Compression::None}, {"x.tar", Compression::None},
        {".gz", Compression::None},            {"gz", Compression::None},
        {"dir/", Compression::None},           {"", Compression::None},
        {"a.gz.", Compression::None},          {"a.z", Compression::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compression_from_path(c.name), c.expected);
    }
}

TEST_F(CompressedOutput, EveryKindIsReadBackWhole) {
    // The length is a multiple of neither piece size, so the last write is a short one: 12,345
    // bytes after three pieces of 1 MiB, or 2,370 bytes after 771 pieces of 4,093.
    const std::string text = sample_text(3 * kMiB + 12345);
    const struct {
        const char* name;
        Compression kind;
    } cases[] = {
        {"a.log.gz", Compression::Gzip},
        {"a.log.zst", Compression::Zstd},
        {"a.log.xz", Compression::Xz},
        {"a.log.bz2", Compression::Bzip2},
        {"a.tar.gz", Compression::None},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            // The piece size goes in front of the name so that the two runs make different files
            // while the extension still decides the kind.
            const fs::path p = write_through(std::to_string(piece) + c.name, text, piece);
            const auto run = test::run_tool(decoder_for(c.kind, p));
            ASSERT_EQ(run.exit_code, 0);
            // Compared inside EXPECT_TRUE so that a mismatch reports two sizes instead of printing
            // megabytes of text.
            EXPECT_TRUE(run.out == text) << "decoded " << run.out.size() << " of " << text.size() << " bytes";
            if (c.kind == Compression::None) {
                EXPECT_EQ(read_file(p), text);
            } else {
                EXPECT_LT(fs::file_size(p), text.size());
            }
        }
    }
}

// With no input nothing is passed to write_all, so the header and trailer that make the file
// decodable must come from finishing alone. A file of zero bytes would not do, hence the size
// check, and for zstd exactly one empty frame is expected.
TEST_F(CompressedOutput, EmptyOutputIsAValidStreamOfNothing) {
    for (const auto kind : {Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2}) {
        SCOPED_TRACE(std::string(compression_name(kind)));
        const std::string name = std::string("empty.") + (kind == Compression::Gzip   ? "gz"
                                                           : kind == Compression::Zstd ? "zst"
                                                           : kind == Compression::Xz   ? "xz"
                                                                                       : "bz2");
        const fs::path p = write_through(name, "", 1);
        EXPECT_GT(fs::file_size(p), 0u);
        const auto run = test::run_tool(decoder_for(kind, p));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, "");
        if (kind == Compression::Zstd) {
            EXPECT_EQ(count_zstd_frames(read_file(p)), 1u);
        }
    }
}

// The count is the input divided by 8 MiB, rounded up. 20 MiB gives 8 + 8 + 4, so three frames;
// exactly 16 MiB gives two, with no empty third frame at the end; one byte over 8 MiB gives a
// second frame holding that single byte.
TEST_F(CompressedOutput, ZstdWritesOneFramePerEightMebibytes) {
    const struct {
        std::size_t input;
        std::size_t frames;
    } cases[] = {{20 * kMiB, 3}, {16 * kMiB, 2}, {8 * kMiB - 1, 1}, {8 * kMiB + 1, 2}};
    const std::string text = sample_text(20 * kMiB);
    // Pieces smaller than a frame are gathered; larger ones are compressed where they lie.
    for (const auto& c : cases)
      for (const std::size_t piece : {3 * kMiB, 20 * kMiB}) {
        SCOPED_TRACE(std::to_string(c.input) + " in pieces of " + std::to_string(piece));
        // Pieces of 3 MiB do not line up with the frames: the third covers 6 to 9 MiB and has to
        // be split at 8. With 20 MiB pieces each input arrives in one write.
        const fs::path p = write_through("f" + std::to_string(c.input) + "-" + std::to_string(piece) + ".zst",
                                         text.substr(0, c.input), piece);
        const std::string bytes = read_file(p);
        EXPECT_EQ(count_zstd_frames(bytes), c.frames);
        // Every frame is complete on its own: the first one decodes alone to 8 MiB (or all).
        const std::size_t first = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
        // This size is read from the frame's header, so the check also requires the writer to
        // record it there. For the input of 8 MiB - 1 the minimum is the whole input.
        EXPECT_EQ(ZSTD_getFrameContentSize(bytes.data(), first), std::min(c.input, kZstdFrameInput));
        const auto run = test::run_tool(decoder_for(Compression::Zstd, p));
        EXPECT_TRUE(run.out == text.substr(0, c.input));
    }
}

// Flushing means different things per format. For gzip the bytes so far must reach the file in
// decodable form; for zstd, 1 MiB is less than a frame, and a flush must not cut the frame short.
TEST_F(CompressedOutput, FlushMakesGzipDecodableButKeepsZstdInputPending) {
    const std::string text = sample_text(kMiB);
    {
        const fs::path p = dir_ / "pending.zst";
        auto w = CompressedWriter::create(Compression::Zstd, std::move(*FileWriter::create_new(p, kOutputBuffer)));
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write_all(text));
        ASSERT_TRUE(w->flush());
        // Nothing at all has reached the file, not even a frame header, because the frame is still
        // waiting for more input.
        EXPECT_EQ(fs::file_size(p), 0u);
        EXPECT_EQ(w->frames_written(), 0u);
    }
    {
        const fs::path p = dir_ / "synced.gz";
        auto w = CompressedWriter::create(Compression::Gzip, std::move(*FileWriter::create_new(p, kOutputBuffer)));
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write_all(text));
        ASSERT_TRUE(w->flush());
        // Everything written so far must inflate from the file as it is, trailer missing.
        std::string bytes = read_file(p);
        // Zero-initialising matters: null allocator fields tell zlib to use its own.
        z_stream z{};
        // 15 is the largest window size, and adding 16 makes zlib expect a gzip header instead of
        // a zlib one.
        ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
        // The 16 spare bytes leave room for surplus output, which would then show up as a mismatch
        // instead of being cut off.
        std::string out(text.size() + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(bytes.data());
        z.avail_in = static_cast<uInt>(bytes.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        // Z_STREAM_END is left out deliberately: it would mean that the gzip trailer was already
        // written, while a flush must leave the stream open.
        EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
        out.resize(z.total_out);
        inflateEnd(&z);
        EXPECT_TRUE(out == text) << "inflated " << out.size() << " bytes";
    }
}

TEST_F(CompressedOutput, OnlyPlainOutputsSeek) {
    const fs::path plain = dir_ / "book.xlsx";
    auto w = CompressedWriter::create(compression_from_path(plain), std::move(*FileWriter::create_new(plain, 1 << 20)));
    ASSERT_TRUE(w);
    // Four bytes and six bytes make the 10 expected below.
    ASSERT_TRUE(w->write_all({"PK??", "-body-"}));
    // The bytes are still in the write buffer; the position must count them.
    auto pos = w->stream_position();
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, 10u);
    ASSERT_TRUE(w->seek({SeekOrigin::Start, 2}));
    ASSERT_TRUE(w->write_all("!!"));
    auto len = w->stream_len();
    ASSERT_TRUE(len);
    EXPECT_EQ(*len, 10u);
    EXPECT_EQ(*w->stream_position(), 4u);
    // Going back 4 from position 4 lands exactly on the start, the lowest offset there is.
    ASSERT_TRUE(w->seek_relative(-4));
    ASSERT_TRUE(w->rewind());
    auto inner = std::move(*w).finish();
    ASSERT_TRUE(inner);
    // The file handed back may still hold bytes in its 1 MiB buffer, so they must be flushed
    // before the path is read separately.
    ASSERT_TRUE(inner->flush());
    EXPECT_EQ(read_file(plain), "PK!!-body-");

    for (const char* name : {"book.xlsx.gz", "book.xlsx.zst", "book.xlsx.xz", "book.xlsx.bz2"}) {
        SCOPED_TRACE(name);
        const fs::path p = dir_ / name;
        auto c = CompressedWriter::create(compression_from_path(p), std::move(*FileWriter::create_new(p, 1024)));
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->write_all("PK"));
        // Even a seek to the start is refused, since compressed bytes already produced cannot be
        // rewritten. Asking for the position fails as well.
        auto s = c->seek({SeekOrigin::Start, 0});
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, kCannotSeekCompressed);
        EXPECT_FALSE(c->stream_position());
    }
}

TEST_F(CompressedOutput, SaveCopyReportsSizesAndWritesTheRange) {
    const std::string text = sample_text(4 * kMiB);
    const fs::path source = write_file("source.log", text);
    PieceTree doc = open_doc(source, Encoding{});

    ProgressPair progress = ProgressPair::new_pair(0);
    // The range is half-open: 100 up to but not including 612 is 512 bytes, the size given in the
    // message and in both progress counters.
    auto small = save_compressed_copy(doc, 100, 612, dir_ / "part.log", &progress, CancelFlag());
    ASSERT_EQ(small.kind, CompressedCopyResult::Kind::Saved) << small.message;
    EXPECT_EQ(small.message, "Saved 512 B to part.log.");
    EXPECT_EQ(small.target, dir_ / "part.log");
    EXPECT_EQ(read_file(dir_ / "part.log"), text.substr(100, 512));
    EXPECT_EQ(progress.total.get(), 512u);
    EXPECT_EQ(progress.done.get(), 512u);

    // 3,145,728 is 3 x 1024 x 1024, so "3.00 MB" counts in powers of 1024. The same progress pair
    // is used again, and done must end at this save's length without the earlier 512 added.
    auto big = save_compressed_copy(doc, 7, 7 + 3'145'728, dir_ / "part.log.gz", &progress, CancelFlag());
    ASSERT_EQ(big.kind, CompressedCopyResult::Kind::Saved) << big.message;
    const auto on_disk = fs::file_size(dir_ / "part.log.gz");
    EXPECT_EQ(big.message, "Saved 3.00 MB to part.log.gz. Compressed to " + format_size(on_disk) + ".");
    const auto run = test::run_tool(decoder_for(Compression::Gzip, dir_ / "part.log.gz"));
    EXPECT_TRUE(run.out == text.substr(7, 3'145'728));
    EXPECT_EQ(progress.done.get(), 3'145'728u);

    // Saving over an existing target replaces it, and no temporary file stays behind.
    auto again = save_compressed_copy(doc, 0, 5, dir_ / "part.log", nullptr, CancelFlag());
    ASSERT_EQ(again.kind, CompressedCopyResult::Kind::Saved);
    EXPECT_EQ(read_file(dir_ / "part.log"), text.substr(0, 5));
    EXPECT_EQ(entries(), (std::vector<std::string>{"part.log", "part.log.gz", "source.log"}));
}

TEST_F(CompressedOutput, SaveCopyKeepsTheByteOrderMarkOnce) {
    // The lengths are given explicitly because the text contains zero bytes, at which a plain
    // literal would end. The mark takes 2 bytes and the 11 characters take 22, so the document
    // ends at 24.
    const std::string body = std::string("\xFF\xFE", 2) + std::string("h\0e\0l\0l\0o\0\n\0w\0o\0r\0l\0d\0", 22);
    const fs::path source = write_file("utf16.txt", body);
    Encoding enc;
    enc.kind = EncodingKind::Utf16Le;
    // The text starts after the mark. The rows below cover a range past it, one that includes it
    // and one that starts in its middle: 1..6 must give the whole mark followed by bytes 2 to 5,
    // not half a mark or a second one.
    enc.content_start = 2;
    PieceTree doc = open_doc(source, enc);
    const struct {
        std::uint64_t start, end;
        std::string expected;
    } cases[] = {
        {14, 24, std::string("\xFF\xFE", 2) + body.substr(14, 10)},
        {0, 24, body},  // the range already holds the mark: written once
        {1, 6, std::string("\xFF\xFE", 2) + body.substr(2, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        const fs::path target = dir_ / ("part" + std::to_string(c.start) + ".txt.zst");
        auto r = save_compressed_copy(doc, c.start, c.end, target, nullptr, CancelFlag());
        ASSERT_EQ(r.kind, CompressedCopyResult::Kind::Saved) << r.message;
        const auto run = test::run_tool(decoder_for(Compression::Zstd, target));
        EXPECT_EQ(run.out, c.expected);
    }
}

TEST_F(CompressedOutput, CancelledOrFailedSaveLeavesTargetAndNoTemporaryFile) {
    const std::string text = sample_text(3 * kMiB);
    const fs::path source = write_file("source.log", text);
    const fs::path target = write_file("target.log.xz", "old content");
    PieceTree doc = open_doc(source, Encoding{});

    CancelFlag cancel;
    // Set before the call, so the save meets the cancel however fast it runs.
    cancel.set();
    auto cancelled = save_compressed_copy(doc, 0, text.size(), target, nullptr, cancel);
    EXPECT_EQ(cancelled.kind, CompressedCopyResult::Kind::Cancelled);
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_EQ(entries(), (std::vector<std::string>{"source.log", "target.log.xz"}));

    auto no_folder = save_compressed_copy(doc, 0, 10, dir_ / "missing" / "x.log", nullptr, CancelFlag());
    EXPECT_EQ(no_folder.kind, CompressedCopyResult::Kind::Failed);
    EXPECT_NE(no_folder.message.find("Folder not found"), std::string::npos) << no_folder.message;

    // A file-size limit makes the writes fail part-way, as a full disk would.
    struct sigaction ignore {}, old_action {};
    // The default action of SIGXFSZ ends the process. Once it is ignored, a write beyond the limit
    // returns an error that the save can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // Only the soft limit is lowered; with the hard limit untouched, an unprivileged process may
    // raise it again afterwards. The compressed save must hit the limit too: about 53,000 lines
    // with some 50 random bits each need over 300 KB even in xz, more than these 256 KiB.
    limit.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto plain = save_compressed_copy(doc, 0, text.size(), dir_ / "target.log", nullptr, CancelFlag());
    auto packed = save_compressed_copy(doc, 0, text.size(), target, nullptr, CancelFlag());
    // Both settings apply to the whole process, so they are put back before the results are
    // checked. The limit goes first, so that it is not in force while the signal could end the
    // process again.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_EQ(plain.kind, CompressedCopyResult::Kind::Failed);
    // Finding the text at position 0 means that the message starts with it.
    EXPECT_EQ(plain.message.rfind("Could not save “", 0), 0u) << plain.message;
    EXPECT_EQ(packed.kind, CompressedCopyResult::Kind::Failed);
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_EQ(entries(), (std::vector<std::string>{"source.log", "target.log.xz"}));
}

TEST_F(CompressedOutput, DocumentReadErrorFailsTheSaveAndRemovesTheTemporaryFile) {
    const std::string text = sample_text(6 * kMiB);
    auto reader = std::make_unique<test::FakeReader>(std::vector<std::uint8_t>(text.begin(), text.end()));
    auto shared = reader->shared();
    // The failure lies 5 MiB into a 6 MiB document, so the save has a good deal of readable data
    // before it and fails part-way rather than at the start.
    test::set_fail_at(*shared, 5 * kMiB);
    auto source = ByteSource::from_remote_reader(std::move(reader), text.size(), std::nullopt);
    const PieceTree doc = PieceTree::open(source, LineIndex::from_blocks(text.size(), {0}), Encoding{});
    for (const char* name : {"broken.log", "broken.log.bz2"}) {
        SCOPED_TRACE(name);
        auto r = save_compressed_copy(doc, 0, text.size(), dir_ / name, nullptr, CancelFlag());
        EXPECT_EQ(r.kind, CompressedCopyResult::Kind::Failed);
        // The whole message is compared, so it must name the target the caller asked for and not a
        // temporary file.
        EXPECT_EQ(r.message, "Could not save “" + (dir_ / name).string() + "”: Could not read the document");
        // The document comes from memory, so unlike in the tests above no source file is listed
        // and the folder must be completely empty.
        EXPECT_TRUE(entries().empty());
    }
}

}  // namespace
