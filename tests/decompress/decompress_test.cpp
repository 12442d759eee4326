/*
 * Exercises unpacking from recognition to clean-up. A file's kind is taken from its name and first
 * bytes; whole compressed files are then unpacked to a copy or streamed through a reader, while
 * zip members are listed and unpacked by name. These paths take a cancel flag and a progress pair,
 * and report failure as an error value with a kind and a message. The caller removes a returned
 * copy with remove_temp_copy, and after a failure the folder of copies must already be empty.
 * Tests that need a system tool skip themselves when it is missing.
 */
#include "decompress/decompress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <string>
#include <vector>

#include "decompress/decompress_fixture.h"
#include "decompress/unpacked.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::DecompressTest;

constexpr std::uint64_t kMiB = 1'048'576;

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends them
// one at a time so that zero bytes are kept. A string built from a plain literal would end at the
// first zero.
std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

const std::string kGzipMagic = bytes_of({0x1F, 0x8B, 0x08, 0x00});
const std::string kZstdMagic = bytes_of({0x28, 0xB5, 0x2F, 0xFD, 0x00});
// The final zero belongs to the six-byte magic: the recognition test drops it with substr(0, 5)
// and expects the file to be refused.
const std::string kXzMagic = bytes_of({0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00});
const std::string kBzip2Magic = "BZh9";
// Four signature bytes and 26 zeros make 30 bytes, the fixed part of a zip local file header.
const std::string kZipLocal = bytes_of({0x50, 0x4B, 0x03, 0x04}) + std::string(26, '\0');
// The end record alone, 4 + 18 = 22 bytes with all counts zero. It is a complete zip with no
// members, and the failure test below lists it as such.
const std::string kZipEmpty = bytes_of({0x50, 0x4B, 0x05, 0x06}) + std::string(18, '\0');

// One 512-byte tar header block with just a name and the magic at offset 257. The explicit length
// of 6 keeps the zero that ends the magic. The magic covers bytes 257 to 262, so the 261-byte
// short.tar case stops after "usta".
std::string ustar_head() {
    std::string h(512, '\0');
    h.replace(0, 5, "a.log");
    h.replace(257, 6, std::string("ustar\0", 6));
    return h;
}

// ---- Recognition ----------------------------------------------------------------------------

TEST_F(DecompressTest, KindsComeFromTheNameConfirmedByTheFirstBytes) {
    // At most one of the two kinds is set in a case: a compressed tar is reported as an archive
    // and not as a compressed file as well.
    struct Case {
        const char* name;
        std::string content;
        ArchiveKind archive;
        Compression compression;
    };
    // The same block with the magic zeroed, as in tars from before ustar. The name alone is not
    // enough, so it must not be taken for a tar.
    const std::string old_tar = [] {
        std::string h = ustar_head();
        h.replace(257, 6, std::string(6, '\0'));
        return h;
    }();
    const std::vector<Case> cases = {
        {"LOGS.ZIP", kZipLocal, ArchiveKind::Zip, Compression::None},
        {"empty.zip", kZipEmpty, ArchiveKind::Zip, Compression::None},
        {"notes.zip", "just some text\n", ArchiveKind::None, Compression::None},
        {"a.tar.gz", kGzipMagic, ArchiveKind::TarGzip, Compression::None},
        {"a.tar.gz", "plain text", ArchiveKind::None, Compression::None},
        {"b.TGZ", kGzipMagic, ArchiveKind::TarGzip, Compression::None},
        {"c.tar.zst", kZstdMagic, ArchiveKind::TarZstd, Compression::None},
        {"c.tzst", kZstdMagic, ArchiveKind::TarZstd, Compression::None},
        {"d.tar.xz", kXzMagic, ArchiveKind::TarXz, Compression::None},
        {"d.txz", kXzMagic, ArchiveKind::TarXz, Compression::None},
        {"e.tar.bz2", kBzip2Magic, ArchiveKind::TarBzip2, Compression::None},
        {"e.tbz2", kBzip2Magic, ArchiveKind::TarBzip2, Compression::None},
        {"e.tbz", kBzip2Magic, ArchiveKind::TarBzip2, Compression::None},
        {"f.tar", ustar_head(), ArchiveKind::Tar, Compression::None},
        {"old.tar", old_tar, ArchiveKind::None, Compression::None},
        {"short.tar", ustar_head().substr(0, 261), ArchiveKind::None, Compression::None},
        // A compressed tar with the wrong magic is not a compressed file either.
        {"g.tar.gz", kZstdMagic, ArchiveKind::None, Compression::None},
        {".gz", kGzipMagic, ArchiveKind::None, Compression::None},
        {"x.GZ", kGzipMagic, ArchiveKind::None, Compression::Gzip},
        {"x.gzip", kGzipMagic, ArchiveKind::None, Compression::Gzip},
        {"x.gz", "not gzip", ArchiveKind::None, Compression::None},
        {"app.log.zst", kZstdMagic, ArchiveKind::None, Compression::Zstd},
        {"app.zstd", kZstdMagic, ArchiveKind::None, Compression::Zstd},
        {"data.xz", kXzMagic, ArchiveKind::None, Compression::Xz},
        {"data.xz", kXzMagic.substr(0, 5), ArchiveKind::None, Compression::None},
        {"y.bz2", kBzip2Magic, ArchiveKind::None, Compression::Bzip2},
        {"y.bzip2", kBzip2Magic, ArchiveKind::None, Compression::Bzip2},
        {"y.bz2", "BZ", ArchiveKind::None, Compression::None},
        {"gz", kGzipMagic, ArchiveKind::None, Compression::None},
        {"z.log", kGzipMagic, ArchiveKind::None, Compression::None},
        {"z.gz.", kGzipMagic, ArchiveKind::None, Compression::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = work(c.name);
        write_file(p, c.content);
        // Both functions are asked about the same file, so a case also proves that the other one
        // declines it.
        EXPECT_EQ(archive_kind(p), c.archive);
        EXPECT_EQ(compression_kind(p), c.compression);
        fs::remove(p);
    }
    // Paths without a file name, a missing file and a folder are never archives or compressed.
    for (const fs::path& p : {work("missing.gz"), work(""), work("..") , work("dir.tar.gz")}) {
        // The folder has a name that would suit a compressed tar, so only the failed look at its
        // content can rule it out. work("") ends in a separator and therefore has an empty file
        // name.
        if (p.filename() == "dir.tar.gz") fs::create_directories(p);
        EXPECT_EQ(archive_kind(p), ArchiveKind::None) << p;
        EXPECT_EQ(compression_kind(p), Compression::None) << p;
    }
}

// The result separates "nothing to read" from "cannot be read": an empty file head is a present,
// empty vector, while a failure is no value at all.
TEST_F(DecompressTest, FileHeadHoldsOnlyTheBytesRead) {
    const fs::path p = work("head.bin");
    write_file(p, "0123456789");
    EXPECT_EQ(read_file_head(p, 4), (std::vector<std::uint8_t>{'0', '1', '2', '3'}));
    // Asking for 265 bytes of a 10-byte file gives 10, with no padding, so callers must check the
    // size before looking at an offset.
    EXPECT_EQ(read_file_head(p, 265)->size(), 10u);
    EXPECT_EQ(read_file_head(p, 0)->size(), 0u);
    EXPECT_FALSE(read_file_head(work("missing"), 4).has_value());
    fs::create_directories(work("dir"));
    // A folder can be opened for reading on Linux, but the read itself fails, and that must count
    // as a failure and not as an empty head.
    EXPECT_FALSE(read_file_head(work("dir"), 4).has_value());
    // A named pipe without a writer reads as empty at once instead of waiting.
    const fs::path fifo = work("pipe.gz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_file_head(fifo, 8)->size(), 0u);
    // The name fits gzip, but with no bytes to confirm it the pipe is not treated as compressed.
    EXPECT_EQ(compression_kind(fifo), Compression::None);
}

// ---- Size estimate --------------------------------------------------------------------------

// A sparse file of `size` bytes holding `head` at the start and `tail` at the end.
void sparse_file(const fs::path& p, std::uint64_t size, std::string_view head, std::string_view tail) {
    // The ASSERT macros return from the function they stand in, so this helper has to return void,
    // and a failed step ends the helper but not the test that called it.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so on a file system with sparse files the 300 MiB case
    // takes up almost no disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    // Writing past the end makes the file longer, so head should fit in size where the size
    // matters. The 3-byte gzip case therefore spells out three bytes: kGzipMagic has four and
    // would give a 4-byte file.
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    if (!tail.empty()) {
        // The offset is unsigned, so tail must not be longer than size. For a 1000-byte file a
        // 4-byte trailer lands at offset 996.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
    }
    ::close(fd);
}

// Lowest byte first, as gzip and zstd store their sizes: le32(10) is 0A 00 00 00. Two calls in a
// row make an 8-byte number, so le32(0) + le32(2) reads back as 2 << 32.
std::string le32(std::uint32_t v) {
    return bytes_of({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                     static_cast<int>(v >> 24)});
}

// A recorded size is used but never goes below the compressed size: a trailer of 10 in a 1000-byte
// file gives 1000. A gzip trailer holds the length modulo 2^32, which says little about large
// files, so from 300 MiB on the factor of 12 takes over and the trailer of 5 is ignored. The same
// factor serves when zstd gives no size or its header is cut short, as with 7 bytes giving 84.
TEST_F(DecompressTest, EstimateUsesTheTrailerOrFrameHeaderElseTwelveTimesTheSize) {
    // Just the four magic bytes, without the extra zero of kZstdMagic, because the next byte is
    // the frame descriptor that each case sets for itself.
    const std::string zstd = bytes_of({0x28, 0xB5, 0x2F, 0xFD});
    struct Case {
        const char* name;
        Compression compression;
        std::uint64_t size;
        std::string head;
        std::string tail;
        std::uint64_t expected;
    };
    // In the 2-byte zstd case the bytes 10 27 read as 0x2710 = 10,000, and the format adds 256 to
    // sizes stored in this width, giving 10,256. The other widths are stored without an offset.
    const std::vector<Case> cases = {
        {"299 MiB gzip uses its trailer", Compression::Gzip, 299 * kMiB, kGzipMagic, le32(4'000'000'000u), 4'000'000'000u},
        {"gzip trailer below the size", Compression::Gzip, 1000, kGzipMagic, le32(10), 1000},
        {"300 MiB gzip", Compression::Gzip, 300 * kMiB, kGzipMagic, le32(5), 12 * 300 * kMiB},
        {"gzip of 3 bytes", Compression::Gzip, 3, "\x1f\x8b\x08", "", 36},
        // Descriptor 0x20: single segment, 1-byte content size right after it.
        {"zstd 1-byte size", Compression::Zstd, 100, zstd + bytes_of({0x20, 200}), "", 200},
        {"zstd 1-byte size below c", Compression::Zstd, 100, zstd + bytes_of({0x20, 7}), "", 100},
        // 0x40: 2-byte size after the window byte, plus 256.
        {"zstd 2-byte size", Compression::Zstd, 10, zstd + bytes_of({0x40, 0x00, 0x10, 0x27}), "", 10'000 + 256},
        // 0x80 with a 1-byte dictionary id (bits 0-1 = 1): window, dict, 4-byte size.
        {"zstd 4-byte size after dict id", Compression::Zstd, 10,
         zstd + bytes_of({0x81, 0x00, 0x05}) + le32(123'456'789), "", 123'456'789},
        // 0xE4... bits: 11 (8 bytes), single segment, dictionary id of 4 bytes (bits = 3).
        {"zstd 8-byte size", Compression::Zstd, 10,
         zstd + bytes_of({0xE3, 1, 2, 3, 4}) + le32(0) + le32(2), "", 2ull << 32},
        {"zstd without content size", Compression::Zstd, 50, zstd + bytes_of({0x00, 0x50}), "", 600},
        {"zstd header cut short", Compression::Zstd, 7, zstd + bytes_of({0x80, 0x00, 0x01}), "", 84},
        {"zstd shorter than 5 bytes", Compression::Zstd, 4, zstd, "", 48},
        {"xz", Compression::Xz, 1000, kXzMagic, "", 12'000},
        {"bzip2", Compression::Bzip2, 1000, kBzip2Magic, "", 12'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = work("estimate.bin");
        sparse_file(p, c.size, c.head, c.tail);
        EXPECT_EQ(estimate_unpacked_size(p, c.compression), c.expected);
        fs::remove(p);
    }
    // A file that cannot be examined gives 0 instead of an error, so 0 has to be read as
    // "unknown".
    EXPECT_EQ(estimate_unpacked_size(work("missing.gz"), Compression::Gzip), 0u);
}

// ---- Copy names -----------------------------------------------------------------------------

TEST(CopyNames, UnpackedNameIsTheStem) {
    // Only the last extension goes, so syslog.1.zst becomes syslog.1. A leading dot does not start
    // an extension, which keeps .bashrc whole. Paths without a usable file name fall back to
    // "unpacked", and a byte that is not valid UTF-8 becomes the three bytes of U+FFFD.
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {"app.log.gz", "app.log"}, {"/var/log/syslog.1.zst", "syslog.1"}, {"archive", "archive"},
        {".bashrc.gz", ".bashrc"}, {".bashrc", ".bashrc"},         {"dir/", "unpacked"},
        {"..", "unpacked"},        {"/", "unpacked"},               {std::string("bad\xff.gz"), "bad\xEF\xBF\xBD"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(unpacked_name(path), expected) << path;
}

TEST(CopyNames, MemberNamesKeepOnlyASafeLastPiece) {
    // Both slashes and backslashes separate pieces, and a trailing separator is dropped, so
    // logs/2026/ gives 2026. If the last piece is empty, "." or "..", the name becomes "member",
    // while "..." is an ordinary name and stays. Each forbidden or control character turns into
    // one underscore: the five in the q case give five.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../x.log", "x.log"},  {"a:b?.txt", "a_b_.txt"},   {"/", "member"},
        {"./", "member"},          {"", "member"},              {"dir/..", "member"},
        {"dir\\sub\\c.log", "c.log"}, {"/etc/passwd", "passwd"}, {"logs/2026/", "2026"},
        {"q\"<>|*.log", "q_____.log"}, {std::string("tab\tname\x7f"), "tab_name_"}, {"...", "..."},
    };
    for (const auto& [member, expected] : cases) EXPECT_EQ(safe_member_name(member), expected) << member;
}

// The limit is 255 bytes, counted after the folders are dropped. A stem of 252 with .log makes
// 256, so the stem loses one byte and the extension stays. An extension that would not fit, such
// as the 301 bytes after d, is cut like the rest of the name.
TEST(CopyNames, LongMemberNamesAreCutKeepingTheExtension) {
    // In the last case below, x and 125 of these take 1 + 250 = 251 bytes, and .csv brings the
    // name to exactly 255.
    const std::string cyrillic = "\u0436";  // two bytes
    const struct {
        const char* name;
        std::string member;
        std::string expected;
    } cases[] = {
        {"fits", std::string(251, 'a') + ".log", std::string(251, 'a') + ".log"},
        {"one byte over", "dir/" + std::string(252, 'a') + ".log", std::string(251, 'a') + ".log"},
        {"no extension", std::string(300, 'b'), std::string(255, 'b')},
        {"leading dot only", "." + std::string(300, 'c'), "." + std::string(254, 'c')},
        {"extension too long to keep", "d." + std::string(300, 'e'), "d." + std::string(253, 'e')},
        // 126 two-byte characters fill 252 bytes; the 127th would split at byte 251.
        {"never inside a character", "x" + [&] { std::string s; for (int i = 0; i < 200; ++i) s += cyrillic; return s; }() + ".csv",
         "x" + [&] { std::string s; for (int i = 0; i < 125; ++i) s += cyrillic; return s; }() + ".csv"},
    };
    for (const auto& c : cases) {
        const std::string got = safe_member_name(c.member);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_LE(got.size(), 255u) << c.name;
    }
}

// ---- Whole compressed files -----------------------------------------------------------------

// Two parts compressed separately and concatenated: gzip members, zstd frames, xz and bzip2
// streams. Large enough to cross the 1 MiB read buffer and the 8 MiB write buffer.
TEST_F(DecompressTest, OutputsOfTheSystemToolsReadBackByteExact) {
    // Together the parts hold 9 MiB and 130 bytes. The odd sizes keep the join and the end away
    // from round buffer limits, and the different seeds make a repeated or swapped part visible.
    const std::string part_a = log_text(6 * kMiB + 123, 1);
    const std::string part_b = log_text(3 * kMiB + 7, 2);
    for (Compression c : {Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2}) {
        SCOPED_TRACE(std::string(compression_name(c)));
        const fs::path a = tool_compress("a" + extension(c), part_a, compressor(c));
        const fs::path b = tool_compress("b" + extension(c), part_b, compressor(c));
        // A skip leaves the whole test, so formats later in the list are not tried either once one
        // tool is missing.
        if (a.empty() || b.empty()) GTEST_SKIP() << "the system tool is missing";
        const fs::path joined = work("app.log" + extension(c));
        write_file(joined, read_file(a) + read_file(b));
        // Joining must not change the recognition, since only the first bytes are looked at.
        ASSERT_EQ(compression_kind(joined), c);

        CancelFlag cancel;
        auto progress = ProgressPair::new_pair(0);
        auto copy = open_decompressed_for_command(joined, c, cancel, progress);
        ASSERT_TRUE(copy.has_value()) << copy.error().message;
        EXPECT_EQ(copy->filename(), "app.log");
        // The copy sits in a folder of its own directly below the unpacked folder, so two copies
        // with the same file name do not collide.
        EXPECT_EQ(copy->parent_path().parent_path(), unpacked_folder());
        const std::string back = read_file(*copy);
        EXPECT_EQ(back.size(), part_a.size() + part_b.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(back == part_a + part_b) << "the content differs";
        // Progress counts compressed bytes read, not bytes written. The pair starts with a total
        // of 0, which the call replaces with the input's file size.
        EXPECT_EQ(progress.total.get(), fs::file_size(joined));
        EXPECT_EQ(progress.done.get(), fs::file_size(joined));
        remove_temp_copy(*copy);
        // copies_left also reports folders, so removing the copy must take its own folder with it.
        EXPECT_TRUE(copies_left().empty());

        // The same through the streaming reader, in small reads.
        auto reader = open_decompressing_reader(joined, c, cancel, ProgressPair::new_pair(0));
        ASSERT_TRUE(reader.has_value());
        std::string streamed;
        // An odd, small size makes reads end in the middle of lines and decoder blocks, so the
        // reader has to keep its state between calls.
        std::vector<std::uint8_t> buf(777);
        for (;;) {
            auto n = (*reader)->read(buf);
            ASSERT_TRUE(n.has_value()) << n.error().message;
            // Zero bytes marks the end of all joined parts, not of the first one; a failure comes
            // as an error and never as 0.
            if (*n == 0) break;
            streamed.append(reinterpret_cast<const char*>(buf.data()), *n);
        }
        EXPECT_TRUE(streamed == part_a + part_b);
    }
}

// Streamed input gives zstd no size to shrink the window to, so `--long=30` writes a frame
// with a 1 GiB window: valid, and above the decoder library's default limit.
TEST_F(DecompressTest, ZstdFramesWithTheLargestWindowsReadBack) {
    if (!test::tool_available("zstd")) GTEST_SKIP() << "zstd is missing";
    const std::string content = log_text(3 * kMiB + 11, 4);
    const fs::path plain = work("long.plain");
    write_file(plain, content);
    // The path is handed over as $0, so the script needs no quoting for it, and the redirection is
    // what hides the file's size from zstd.
    const test::ToolRun run = test::run_tool({"sh", "-c", "zstd -q -c --long=30 < \"$0\"", plain.string()});
    ASSERT_EQ(run.exit_code, 0);
    const fs::path packed = work("long.log.zst");
    write_file(packed, run.out);
    ASSERT_EQ(compression_kind(packed), Compression::Zstd);
    auto copy = open_decompressed_for_command(packed, Compression::Zstd, CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    EXPECT_TRUE(read_file(*copy) == content) << "the content differs";
    remove_temp_copy(*copy);
}

// Damaged input of every kind: the decoder's complaint inside the one message, and no copy.
TEST_F(DecompressTest, DamagedOrTruncatedStreamsLeaveNoCopy) {
    const std::string content = log_text(2 * kMiB, 3);
    for (Compression c : {Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2}) {
        const std::string name(compression_name(c));
        const fs::path good = tool_compress("good" + extension(c), content, compressor(c));
        if (good.empty()) GTEST_SKIP() << "the system tool is missing";
        const std::string bytes = read_file(good);
        std::string flipped = bytes;
        // Inverting every bit guarantees that all 16 bytes in the middle really change.
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) flipped[i] = static_cast<char>(~flipped[i]);
        // The cases cover missing data, changed data and surplus data. Bytes after a complete
        // stream count as damage too, so a decoder may not simply stop at the first valid end.
        const std::vector<std::pair<std::string, std::string>> damaged = {
            {"cut in half", bytes.substr(0, bytes.size() / 2)},
            {"last byte missing", bytes.substr(0, bytes.size() - 1)},
            {"only the magic", bytes.substr(0, 4)},
            {"flipped bytes", flipped},
            {"garbage after the end", bytes + "this is not compressed data"},
        };
        for (const auto& [what, data] : damaged) {
            SCOPED_TRACE(name + ": " + what);
            const fs::path p = work("bad" + extension(c));
            write_file(p, data);
            // The format is passed in and not detected here, so the 4-byte xz input reaches the
            // decoder even though it is too short for the six-byte magic.
            auto copy = open_decompressed_for_command(p, c, CancelFlag(), ProgressPair::new_pair(0));
            ASSERT_FALSE(copy.has_value());
            EXPECT_EQ(copy.error().kind, IoErrorKind::InvalidData);
            const std::string prefix = "The " + name + " data is damaged or incomplete (";
            EXPECT_TRUE(copy.error().message.starts_with(prefix)) << copy.error().message;
            EXPECT_TRUE(copy.error().message.ends_with(").")) << copy.error().message;
            // The closing ")." takes two characters, so anything longer than prefix plus 2 has
            // text between the brackets.
            EXPECT_GT(copy.error().message.size(), prefix.size() + 2) << "the decoder's text is missing";
            EXPECT_TRUE(copies_left().empty());
        }
    }
}

// A failure to open the input keeps the system's own kind and text and is not wrapped in the
// message for damaged data, so a user can tell a missing file from a broken one.
TEST_F(DecompressTest, InputThatCannotBeOpenedIsTheSystemErrorAndLeavesNoCopy) {
    auto missing = open_decompressed_for_command(work("gone.gz"), Compression::Gzip, CancelFlag(),
                                                 ProgressPair::new_pair(0));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_TRUE(copies_left().empty());
}

// A copy that cannot be written (here: past the process's file-size limit, as on a full disk)
// fails with the system's write error, not as damaged data, and is removed.
TEST_F(DecompressTest, WriteFailureIsTheSystemErrorAndRemovesTheCopy) {
    // The input is made before the limit is lowered, so the limit is met while unpacking. The 10
    // MiB of content goes well past the 4 MiB allowed.
    const fs::path gz = tool_compress("big.log.gz", log_text(10 * kMiB, 6), compressor(Compression::Gzip));
    if (gz.empty()) GTEST_SKIP() << "gzip is missing";
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the
    // limit returns EFBIG instead, and that is the error under test.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An ordinary process may raise it again up to the hard limit,
    // which makes the later restore possible.
    small.rlim_cur = 4 * kMiB;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto copy = open_decompressed_for_command(gz, Compression::Gzip, CancelFlag(), ProgressPair::new_pair(0));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler are put back before the checks on the result, because a failing
    // ASSERT would leave the test early and later tests would inherit both.
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().os_code, EFBIG) << copy.error().message;
    EXPECT_FALSE(copy.error().message.starts_with("The gzip data")) << copy.error().message;
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(DecompressTest, CancelledUnpackingIsCancelledAndLeavesNoCopy) {
    const fs::path gz = tool_compress("app.log.gz", log_text(3 * kMiB, 4), compressor(Compression::Gzip));
    if (gz.empty()) GTEST_SKIP() << "gzip is missing";
    CancelFlag cancel;
    // Set before the call, so even a valid file must end as Cancelled and not as a finished copy
    // or as damaged data.
    cancel.set();
    auto copy = open_decompressed_for_command(gz, Compression::Gzip, cancel, ProgressPair::new_pair(0));
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().kind, IoErrorKind::Cancelled) << copy.error().message;
    EXPECT_TRUE(copies_left().empty());
}

// A flag set while reading stops the stream at its next refill of compressed input.
TEST_F(DecompressTest, CancelStopsTheReaderAtTheNextRead) {
    const fs::path gz = tool_compress("app.log.gz", log_text(12 * kMiB, 5), compressor(Compression::Gzip));
    if (gz.empty()) GTEST_SKIP() << "gzip is missing";
    // More than two buffers of compressed input ensure that a refill is still due after the first
    // read.
    ASSERT_GT(fs::file_size(gz), 2 * kCompressedReadBuffer);
    CancelFlag cancel;
    auto progress = ProgressPair::new_pair(0);
    auto reader = open_decompressing_reader(gz, Compression::Gzip, cancel, progress);
    ASSERT_TRUE(reader.has_value());
    std::vector<std::uint8_t> buf(64 * 1024);
    ASSERT_TRUE((*reader)->read(buf).has_value());
    const std::uint64_t read_before = progress.done.get();
    // One 64 KiB read of output already pulls in a full buffer of input, so done moves by whole
    // buffers and not by the amount decoded.
    EXPECT_EQ(read_before, kCompressedReadBuffer);
    cancel.set();
    // The loop below ends either at 0, the normal end, or at an error. Reads after the flag is set
    // may still succeed while buffered input lasts, which is why the outcome is checked after the
    // loop.
    IoResult<std::size_t> n = 0;
    std::uint64_t decoded = 0;
    while ((n = (*reader)->read(buf)) && *n > 0) decoded += *n;
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().kind, IoErrorKind::Cancelled);
    EXPECT_EQ(progress.done.get(), read_before) << "no compressed byte is read after the flag is set";
    // Output stays short of the full 12 MiB, so the stream was really cut off and did not finish
    // from what was buffered.
    EXPECT_LT(decoded, 12 * kMiB);
}


// ---- Zip ------------------------------------------------------------------------------------

// A zip written by the system's Python: a folder, a file in it, a symbolic link, a stored and a
// deflated member with a fixed DOS time.
constexpr const char* kMakeZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('dir/', (2024, 2, 29, 23, 59, 58)), b'')
    z.writestr(zipfile.ZipInfo('dir/a.log', (2024, 2, 29, 23, 59, 58)), b'first\n' * 50000, zipfile.ZIP_DEFLATED)
    link = zipfile.ZipInfo('link.log', (2024, 1, 1, 0, 0, 0))
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, b'dir/a.log')
    z.writestr(zipfile.ZipInfo('b:c?.txt', (1980, 1, 1, 0, 0, 0)), b'stored', zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo('deep/' + 'n' * 300 + '.log', (1980, 1, 1, 0, 0, 0)), b'long', zipfile.ZIP_STORED)
)";

// 2024-02-29 23:59:58 UTC and 1980-01-01 00:00:00 UTC on the file-time scale.
constexpr std::uint64_t kLeapDay = 1'709'251'198ULL * 10'000'000ULL + 116'444'736'000'000'000ULL;
// Seconds since 1970 are turned into units of 100 ns and moved to the 1601 epoch: 315,532,800 *
// 10,000,000 + 116,444,736,000,000,000 = 119,600,064,000,000,000. The ULL suffixes keep the
// product in 64 bits.
constexpr std::uint64_t k1980 = 315'532'800ULL * 10'000'000ULL + 116'444'736'000'000'000ULL;

TEST_F(DecompressTest, ZipListsFilesOnlyAndUnpacksAMemberByItsName) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is missing";
    const fs::path zip = work("LOGS.ZIP");
    // With -c, Python puts the extra argument in sys.argv[1], which is where the script looks for
    // the path to write.
    ASSERT_EQ(test::run_tool({"python3", "-c", kMakeZip, zip.string()}).exit_code, 0);
    ASSERT_EQ(archive_kind(zip), ArchiveKind::Zip);
    EXPECT_EQ(compression_kind(zip), Compression::None);

    auto progress = ProgressPair::new_pair(0);
    auto members = decompress_file(zip, ArchiveKind::Zip, CancelFlag(), progress);
    ASSERT_TRUE(members.has_value()) << members.error().message;
    const std::string long_name = "deep/" + std::string(300, 'n') + ".log";
    // Members keep the archive's order and their stored names, without any clean-up. The sizes are
    // unpacked sizes: 50,000 times the 6 bytes of "first" and its newline make 300,000. Zip times
    // have steps of two seconds, so the even 58 survives unchanged.
    EXPECT_EQ(*members, (std::vector<ArchiveMember>{
                            {"dir/a.log", 300'000, kLeapDay}, {"b:c?.txt", 6, k1980}, {long_name, 4, k1980}}));
    // Listing counts entries looked at, so the folder and the link are included although only
    // three members are returned.
    EXPECT_EQ(progress.total.get(), 5u);
    EXPECT_EQ(progress.done.get(), 5u);

    auto unpack = ProgressPair::new_pair(0);
    // The member is looked up by its full stored name, as the listing returned it; only the file
    // name of the copy is shortened or cleaned.
    auto copy = decompress_to_path(zip, ArchiveKind::Zip, "dir/a.log", CancelFlag(), unpack);
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    EXPECT_EQ(copy->filename(), "a.log");
    std::string expected;
    for (int i = 0; i < 50000; ++i) expected += "first\n";
    EXPECT_TRUE(read_file(*copy) == expected);
    // Here progress counts unpacked bytes of the one member, unlike a whole compressed file, where
    // it counts compressed input.
    EXPECT_EQ(unpack.total.get(), 300'000u);
    EXPECT_EQ(unpack.done.get(), 300'000u);
    remove_temp_copy(*copy);

    // A member name longer than a file name may be still opens, cut to a name that keeps its kind.
    auto long_copy = decompress_to_path(zip, ArchiveKind::Zip, long_name, CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_TRUE(long_copy.has_value()) << long_copy.error().message;
    EXPECT_EQ(long_copy->filename().string(), std::string(251, 'n') + ".log");
    EXPECT_EQ(read_file(*long_copy), "long");
    remove_temp_copy(*long_copy);

    auto odd = decompress_to_path(zip, ArchiveKind::Zip, "b:c?.txt", CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_TRUE(odd.has_value()) << odd.error().message;
    EXPECT_EQ(odd->filename(), "b_c_.txt");
    EXPECT_EQ(read_file(*odd), "stored");
    remove_temp_copy(*odd);
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(DecompressTest, ZipFailuresUseTheArchiveMessageAndLeaveNoCopy) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is missing";
    const fs::path zip = work("logs.zip");
    ASSERT_EQ(test::run_tool({"python3", "-c", kMakeZip, zip.string()}).exit_code, 0);
    // Zip failures share this opening, and the detail follows in the brackets.
    const std::string prefix = "The zip archive is damaged or uses a kind of compression that cannot be read (";

    auto missing = decompress_to_path(zip, ArchiveKind::Zip, "nothere.log", CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::InvalidData);
    EXPECT_TRUE(missing.error().message.starts_with(prefix)) << missing.error().message;
    // A name that is not in the archive is reported in the same way as damage, so the detail must
    // name the member for the message to be of use.
    EXPECT_NE(missing.error().message.find("nothere.log"), std::string::npos) << missing.error().message;
    EXPECT_TRUE(copies_left().empty());

    // The flag stays set for both calls below. Unpacking and listing must each report Cancelled
    // and not wrap it in the archive message.
    CancelFlag cancel;
    cancel.set();
    auto cancelled = decompress_to_path(zip, ArchiveKind::Zip, "dir/a.log", cancel, ProgressPair::new_pair(0));
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, IoErrorKind::Cancelled) << cancelled.error().message;
    auto listing = decompress_file(zip, ArchiveKind::Zip, cancel, ProgressPair::new_pair(0));
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error().kind, IoErrorKind::Cancelled);
    EXPECT_TRUE(copies_left().empty());

    // Only the end record: a zip with nothing in it.
    const fs::path empty = work("empty.zip");
    write_file(empty, kZipEmpty);
    ASSERT_EQ(archive_kind(empty), ArchiveKind::Zip);
    // An archive without members is a success with an empty list, not an error.
    auto none = decompress_file(empty, ArchiveKind::Zip, CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_TRUE(none.has_value()) << none.error().message;
    EXPECT_TRUE(none->empty());

    // A zip cut in half has lost its central directory.
    const std::string bytes = read_file(zip);
    const fs::path cut = work("cut.zip");
    // The directory of a zip stands at its end, so the first half still starts with a valid local
    // header but has nothing to list from.
    write_file(cut, bytes.substr(0, bytes.size() / 2));
    auto damaged = decompress_file(cut, ArchiveKind::Zip, CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_FALSE(damaged.has_value());
    EXPECT_TRUE(damaged.error().message.starts_with(prefix)) << damaged.error().message;
    EXPECT_TRUE(damaged.error().message.ends_with(").")) << damaged.error().message;
}

}  // namespace
}  // namespace quorvel
