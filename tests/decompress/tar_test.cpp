/*
 * Checks that tar archives, plain or compressed, are listed and unpacked correctly, and that
 * damaged ones are refused. Archive bytes come from the system tar or from TarBuilder, go into a
 * file in the work folder, and are then read through decompress_file for the member list or
 * decompress_to_path for a copy of one member. A test that expects copies_left() to be empty first
 * removes the copies it unpacked. The last test needs no archive: it checks only the conversion of
 * header seconds to file times.
 */
#include "decompress/tar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "decompress/decompress.h"
#include "decompress/decompress_fixture.h"
#include "decompress/tar_builder.h"
#include "file/file_writer.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::DecompressTest;
using test::TarBuilder;

constexpr std::uint64_t kMtime = 1'700'000'000;
// File times count 100 ns ticks from 1601, header times count seconds from 1970. So 1,700,000,000
// s become 17,000,000,000,000,000 ticks, and adding the 116,444,736,000,000,000 ticks between the
// two epochs gives 133,444,736,000,000,000.
constexpr std::uint64_t kFileTime = kMtime * 10'000'000ULL + 116'444'736'000'000'000ULL;

// None leaves the switch by its break and reaches the plain Tar return below. Without a default
// label, a compiler can warn when a new Compression value is not handled here.
ArchiveKind tar_kind(Compression c) {
    switch (c) {
        case Compression::Gzip: return ArchiveKind::TarGzip;
        case Compression::Zstd: return ArchiveKind::TarZstd;
        case Compression::Xz: return ArchiveKind::TarXz;
        case Compression::Bzip2: return ArchiveKind::TarBzip2;
        case Compression::None: break;
    }
    return ArchiveKind::Tar;
}

// Adds tar helpers to the shared decompress fixture. list() and extract() pass a fresh, unset
// cancel flag and a progress pair that nobody reads, so a test that cancels or checks progress has
// to call decompress_file or decompress_to_path itself.
class TarTest : public DecompressTest {
protected:
    // `tar_bytes` compressed with `c` by the system tool into `name`.
    fs::path compressed_tar(const std::string& name, const std::string& tar_bytes, Compression c) {
        // A plain tar needs no tool, so this branch works even where no compressor is installed.
        // On the other branch an empty path means the tool is missing, which callers must check
        // before they use the result.
        if (c == Compression::None) {
            write_file(work(name), tar_bytes);
            return work(name);
        }
        return tool_compress(name, tar_bytes, compressor(c));
    }

    // Gives each compression its own file name, such as logs-pax.tar.xz, so the archives of one
    // format do not overwrite each other in the work folder.
    static std::string suffix(Compression c) {
        switch (c) {
            case Compression::Gzip: return ".tar.gz";
            case Compression::Zstd: return ".tar.zst";
            case Compression::Xz: return ".tar.xz";
            case Compression::Bzip2: return ".tar.bz2";
            case Compression::None: break;
        }
        return ".tar";
    }

    static IoResult<std::vector<ArchiveMember>> list(const fs::path& p, ArchiveKind kind) {
        return decompress_file(p, kind, CancelFlag(), ProgressPair::new_pair(0));
    }
    static IoResult<fs::path> extract(const fs::path& p, ArchiveKind kind, std::string_view member) {
        return decompress_to_path(p, kind, member, CancelFlag(), ProgressPair::new_pair(0));
    }
};

// The system tar writes each of its formats; every compression wraps it. Folders, symbolic
// links and hard links are left out of the listing; long and non-ASCII names come through.
TEST_F(TarTest, SystemTarFormatsListAndUnpackUnderEveryCompression) {
    if (!test::tool_available("tar")) GTEST_SKIP() << "tar is missing";
    const fs::path src = work("src");
    const std::string long_dir = "very-long-folder-name-" + std::string(70, 'd');
    // 186 bytes in all, too long for the 100-byte name field of a tar header. It still fits ustar,
    // which can split a path at a slash: 92 bytes of folder go into the prefix field and 93 bytes
    // of file name into the name field. A longer last part would make the system tar refuse the
    // ustar round.
    const std::string long_name = long_dir + "/and-an-even-longer-file-name-" + std::string(60, 'f') + ".log";
    const std::string utf8_name = "caf\xC3\xA9-\xC3\xBC.log";
    // 2,097,157 bytes, five past a 512-byte boundary, so the last data block carries 507 bytes of
    // padding that must show up neither in the listed size nor in the copy.
    const std::string big = log_text(2 * 1'048'576 + 5, 7);
    write_file(src / "dir/a.log", "first member\n");
    write_file(src / long_name, big);
    write_file(src / utf8_name, "utf-8 name\n");
    write_file(src / "empty.log", "");
    fs::create_symlink("dir/a.log", src / "link.log");
    fs::create_hard_link(src / "dir/a.log", src / "hard.log");

    // Same order as the names on the tar command line below, because the listing is compared as a
    // sequence. contents runs parallel to this list by index.
    const std::vector<ArchiveMember> expected = {
        {"dir/a.log", 13, kFileTime},
        {long_name, big.size(), kFileTime},
        {utf8_name, 11, kFileTime},
        {"empty.log", 0, kFileTime},
    };
    const std::vector<std::string> contents = {"first member\n", big, "utf-8 name\n", ""};

    for (const char* format : {"ustar", "gnu", "pax"}) {
        // The order matters for the hard link: dir/a.log is archived first, so hard.log is stored
        // as a link to it and not as a file with data. --no-recursion keeps "dir" from pulling in
        // its contents a second time, and the fixed --mtime makes all listed times equal
        // kFileTime.
        std::vector<std::string> args = {"tar", "-c", "-f", "-", "--format=" + std::string(format),
                                         "--mtime=@" + std::to_string(kMtime), "--no-recursion",
                                         "-C", src.string(), "dir", "dir/a.log", long_name,
                                         utf8_name, "empty.log", "link.log", "hard.log"};
        const test::ToolRun run = test::run_tool(args);
        ASSERT_EQ(run.exit_code, 0) << format;
        for (Compression c : {Compression::None, Compression::Gzip, Compression::Zstd, Compression::Xz,
                              Compression::Bzip2}) {
            SCOPED_TRACE(std::string(format) + " " + suffix(c));
            const fs::path archive = compressed_tar(std::string("logs-") + format + suffix(c), run.out, c);
            // Ends the whole test, not just this round, so the formats and compressions after it
            // are not tried either.
            if (archive.empty()) GTEST_SKIP() << "a compressor is missing";
            ASSERT_EQ(archive_kind(archive), tar_kind(c));
            auto progress = ProgressPair::new_pair(0);
            auto members = decompress_file(archive, tar_kind(c), CancelFlag(), progress);
            // The text after << is built only when the assertion fails, so error() is not called
            // on a result that holds a value.
            ASSERT_TRUE(members.has_value()) << members.error().message;
            EXPECT_EQ(*members, expected);
            // Progress is measured in bytes of the file on disk, so for a compressed archive both
            // counters end at the compressed size, not at the size of the tar inside.
            EXPECT_EQ(progress.total.get(), fs::file_size(archive));
            EXPECT_EQ(progress.done.get(), fs::file_size(archive));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                auto copy = extract(archive, tar_kind(c), expected[i].name);
                ASSERT_TRUE(copy.has_value()) << expected[i].name << ": " << copy.error().message;
                EXPECT_EQ(copy->filename(), safe_member_name(expected[i].name));
                // Compared inside EXPECT_TRUE so that a mismatch prints the member's name and not
                // two strings of over 2 MB.
                EXPECT_TRUE(read_file(*copy) == contents[i]) << expected[i].name;
                remove_temp_copy(*copy);
            }
            EXPECT_TRUE(copies_left().empty());
        }
    }
}

TEST_F(TarTest, MembersWhoseNamesLeaveTheFolderAreUnpackedInsideTheirCopyFolder) {
    // Both names with ".." lead to the same place if joined to a copy folder unchecked: two levels
    // up from the copy folder, or three up from "dir" inside it, is the parent of the unpacked
    // folder. The absolute name would replace the folder altogether in a path join.
    const std::string tar = TarBuilder()
                                .entry("../../x.log", "escaped?\n")
                                .entry("/etc/passwd-like", "absolute\n")
                                .entry("a:b?.txt", "odd name\n")
                                .entry("dir/../../../up.log", "up\n")
                                .finish();
    const fs::path p = work("evil.tar");
    write_file(p, tar);
    ASSERT_EQ(archive_kind(p), ArchiveKind::Tar);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../x.log", "x.log"},
        {"/etc/passwd-like", "passwd-like"},
        {"a:b?.txt", "a_b_.txt"},
        {"dir/../../../up.log", "up.log"},
    };
    for (const auto& [member, file] : cases) {
        SCOPED_TRACE(member);
        auto copy = extract(p, ArchiveKind::Tar, member);
        ASSERT_TRUE(copy.has_value()) << copy.error().message;
        EXPECT_EQ(copy->filename(), file);
        // Exactly one folder, the copy's own, lies between the file and the unpacked folder; "dir"
        // from the member name is not recreated.
        EXPECT_EQ(copy->parent_path().parent_path(), unpacked_folder());
        // This is where "../../x.log" and "dir/../../../up.log" would have landed.
        EXPECT_FALSE(fs::exists(unpacked_folder().parent_path() / file));
        EXPECT_FALSE(fs::exists(root_ / "tmp" / file));
        remove_temp_copy(*copy);
    }
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(TarTest, OnlyRegularFilesAreListedAndUnpacked) {
    // One entry each of a folder, a regular file, a symbolic link and a FIFO (type '6'). Only the
    // file has data and a time set, which is what the expected listing of 5 bytes and kFileTime
    // checks.
    const std::string tar = TarBuilder()
                                .entry("folder/", "", '5')
                                .entry("folder/keep.log", "kept\n", '0', kMtime)
                                .entry("folder/link.log", "", '2', 0, "keep.log")
                                .entry("fifo", "", '6')
                                .finish();
    const fs::path p = work("kinds.tar");
    write_file(p, tar);
    auto members = list(p, ArchiveKind::Tar);
    ASSERT_TRUE(members.has_value()) << members.error().message;
    EXPECT_EQ(*members, (std::vector<ArchiveMember>{{"folder/keep.log", 5, kFileTime}}));
    // A link is not a file to unpack, even when asked for by name.
    auto link = extract(p, ArchiveKind::Tar, "folder/link.log");
    // The link gets the same answer as a name that does not occur at all, so a caller cannot tell
    // the two apart by the message.
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().message, "folder/link.log is not in the archive");
}

// A path that is not text ends the listing with an error instead of a garbled name.
TEST_F(TarTest, PathThatIsNotTextEndsTheListing) {
    const fs::path p = work("names.tar");
    // The bytes FF and FE occur nowhere in valid UTF-8. The good entry stands first so that the
    // test can show the difference between listing, which has to read every name, and unpacking a
    // member that comes before the bad one.
    write_file(p, TarBuilder().entry("ok.log", "ok\n").entry("bad\xFF\xFE.log", "bad\n").finish());
    auto members = list(p, ArchiveKind::Tar);
    ASSERT_FALSE(members.has_value());
    EXPECT_EQ(members.error().kind, IoErrorKind::InvalidData);
    // The member before it still unpacks.
    auto copy = extract(p, ArchiveKind::Tar, "ok.log");
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    EXPECT_EQ(read_file(*copy), "ok\n");
}

TEST_F(TarTest, MissingMemberIsReportedAndLeavesNoCopy) {
    const fs::path p = work("one.tar");
    write_file(p, TarBuilder().entry("a.log", "a\n").finish());
    auto copy = extract(p, ArchiveKind::Tar, "b.log");
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().kind, IoErrorKind::NotFound);
    // The message names the member as the caller asked for it, not the archive's path.
    EXPECT_EQ(copy.error().message, "b.log is not in the archive");
    EXPECT_TRUE(copies_left().empty());
    // Names are compared byte for byte.
    EXPECT_FALSE(extract(p, ArchiveKind::Tar, "./a.log").has_value());
    // Differs from the stored a.log only in case, so a lookup that folds case would wrongly find
    // it.
    EXPECT_FALSE(extract(p, ArchiveKind::Tar, "A.log").has_value());
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(TarTest, CancelledExtractionLeavesNoFileOrFolder) {
    const fs::path p = work("one.tar");
    write_file(p, TarBuilder().entry("a.log", log_text(3 * 1'048'576, 8)).finish());
    CancelFlag cancel;
    // Set before either call starts, so both must notice the flag themselves and report Cancelled,
    // not success or a damaged archive. The same flag serves the unpacking and the listing.
    cancel.set();
    auto copy = decompress_to_path(p, ArchiveKind::Tar, "a.log", cancel, ProgressPair::new_pair(0));
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error().kind, IoErrorKind::Cancelled) << copy.error().message;
    auto listing = decompress_file(p, ArchiveKind::Tar, cancel, ProgressPair::new_pair(0));
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error().kind, IoErrorKind::Cancelled);
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(TarTest, DamagedArchivesFailWithoutACopy) {
    // The layout the offsets below rely on: a.log has a 512-byte header and 100,000 bytes of data
    // padded by 352 to 100,352, so the header of b.log starts at 100,864. Changing the size of
    // a.log means changing the offset in zeros_inside too.
    const std::string good = TarBuilder().entry("a.log", log_text(100'000, 9)).entry("b.log", "b\n").finish();
    std::string bad_sum = good;
    // Byte 148 is the first of six octal checksum digits. The sum of 512 bytes is at most 130,560,
    // octal 377000, so this digit is 3 at most and '7' is wrong whatever the header holds.
    bad_sum[148] = '7';  // the first header's checksum no longer matches
    std::string zeros_inside = good;
    // Replaces as many bytes as it removes, so the archive keeps its length and only the header is
    // at fault.
    zeros_inside.replace(512 + 100'352, 512, std::string(512, 'x'));  // the second header is garbage
    // Small members: the library would scan past a damaged second header to the end blocks
    // and report a shorter, seemingly whole archive.
    std::string small = TarBuilder().entry("a.log", "aaa").entry("b.log", "bbb").entry("c.log", "c").finish();
    // The first member takes one header block and one data block, so the second header starts at
    // 1024. Choosing between '6' and '7' guarantees that the digit really changes.
    small[1024 + 148] = small[1024 + 148] == '7' ? '6' : '7';
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"data cut short", good.substr(0, 512 + 5000)},
        {"second header damaged", small},
        {"header cut short", good.substr(0, 300)},
        {"bad checksum", bad_sum},
        {"garbage header", zeros_inside},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const fs::path p = work("bad.tar");
        write_file(p, bytes);
        auto members = list(p, ArchiveKind::Tar);
        // Asks for b.log and not a.log because b.log lies at or behind the damage in each case;
        // a.log could still be intact when only the second header is broken.
        auto copy = extract(p, ArchiveKind::Tar, "b.log");
        EXPECT_FALSE(copy.has_value());
        ASSERT_FALSE(members.has_value()) << "a damaged archive listed as " << members->size() << " members";
        EXPECT_EQ(members.error().kind, IoErrorKind::InvalidData);
        EXPECT_TRUE(copies_left().empty());
    }
    // A compressed tar whose stream is damaged reports the decoder's complaint.
    const fs::path gz = tool_compress("cut.tar.gz", good, compressor(Compression::Gzip));
    if (gz.empty()) GTEST_SKIP() << "gzip is missing";
    const std::string z = read_file(gz);
    // Half of the gzip stream is still a valid beginning, so the failure shows up only while
    // decoding, when the input runs out.
    write_file(gz, z.substr(0, z.size() / 2));
    auto members = list(gz, ArchiveKind::TarGzip);
    ASSERT_FALSE(members.has_value());
    EXPECT_EQ(members.error().kind, IoErrorKind::InvalidData);
    // The text must be the decoder's own, not a tar error about a short header or short data,
    // which would hide the real cause.
    EXPECT_EQ(members.error().message, "unexpected end of file");
    EXPECT_FALSE(extract(gz, ArchiveKind::TarGzip, "b.log").has_value());
    EXPECT_TRUE(copies_left().empty());
}

// A sparse map whose regions lie far past the member's stated size would have the copy filled
// with gigabytes of zeros; such a member is refused at once. A sound map unpacks with its holes.
TEST_F(TarTest, SparseMapsMustFitTheMembersSize) {
    const std::string data(512, 's');
    // In each case the region lengths add up to the 512 bytes of data, so the entry itself is
    // complete and only the place of a region decides. The sound map covers 1000 to 1512 of 2000
    // bytes, which leaves 488 zeros at the end; the region at 1800 would reach 2312.
    const struct {
        const char* name;
        std::string tar;
        std::optional<std::string> content;  // none: refused
    } cases[] = {
        {"sound", TarBuilder().gnu_sparse("s.log", {{1000, 512}}, 2000, data).finish(),
         std::string(1000, '\0') + data + std::string(488, '\0')},
        {"region past the end", TarBuilder().gnu_sparse("s.log", {{4ULL << 30, 512}}, 2000, data).finish(),
         std::nullopt},
        {"region across the end", TarBuilder().gnu_sparse("s.log", {{1800, 512}}, 2000, data).finish(),
         std::nullopt},
        {"offset that overflows",
         TarBuilder().gnu_sparse("s.log", {{0, 100}, {0x7FFFFFFFFFFFFF00ULL, 412}}, 2000, data).finish(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = work("sparse.tar");
        write_file(p, c.tar);
        auto copy = extract(p, ArchiveKind::Tar, "s.log");
        if (c.content) {
            ASSERT_TRUE(copy.has_value()) << copy.error().message;
            EXPECT_TRUE(read_file(*copy) == *c.content);
            remove_temp_copy(*copy);
        } else {
            // file_size is evaluated only if the assertion fails, and then there is a copy to
            // measure.
            ASSERT_FALSE(copy.has_value()) << "unpacked " << fs::file_size(*copy) << " bytes";
            EXPECT_EQ(copy.error().kind, IoErrorKind::InvalidData);
        }
        EXPECT_TRUE(copies_left().empty());
    }
}

// The system tar's own sparse archives unpack byte for byte.
TEST_F(TarTest, SystemTarSparseFilesUnpackWithTheirHoles) {
    if (!test::tool_available("tar")) GTEST_SKIP() << "tar is missing";
    const fs::path src = work("src");
    fs::create_directories(src);
    {
        // The inner scope closes the stream, and so flushes it, before the file is read back and
        // archived.
        std::ofstream f(src / "holes.bin", std::ios::binary);
        // Seeking past the end and writing leaves a gap that reads as zeros. The file has 6 bytes
        // at 3 MiB and 3 bytes at 7 MiB, 7,340,035 bytes in all.
        f.seekp(3 << 20);
        f << "middle";
        f.seekp(7 << 20);
        f << "end";
    }
    const std::string expected = read_file(src / "holes.bin");
    // GNU tar records the sparse map differently in the two formats: in the header blocks of a
    // type 'S' entry for gnu, through extended header records for posix. Both ways of reading the
    // map are needed.
    for (const char* format : {"gnu", "posix"}) {
        SCOPED_TRACE(format);
        const fs::path p = work(std::string("holes-") + format + ".tar");
        ASSERT_EQ(test::run_tool({"tar", "--sparse", std::string("--format=") + format, "-C", src.string(), "-cf",
                                  p.string(), "holes.bin"})
                      .exit_code,
                  0);
        auto copy = extract(p, ArchiveKind::Tar, "holes.bin");
        ASSERT_TRUE(copy.has_value()) << copy.error().message;
        EXPECT_TRUE(read_file(*copy) == expected);
        remove_temp_copy(*copy);
    }
}

// 150,000 empty members, written compressed through our own writer to keep the disk use small.
TEST_F(TarTest, ListingStopsAtOneHundredThousandMembers) {
    const fs::path p = work("many.tar.zst");
    {
        auto file = FileWriter::create_new(p, 1 << 20);
        ASSERT_TRUE(file.has_value());
        auto w = CompressedWriter::create(Compression::Zstd, std::move(*file));
        ASSERT_TRUE(w.has_value());
        for (int i = 0; i < 150'000; ++i) {
            // A new builder each round, so that bytes() holds just this one entry. An empty member
            // is a single 512-byte header without padding, which makes 76,800,000 bytes of tar
            // before compression.
            TarBuilder b;
            b.entry("m" + std::to_string(i), "");
            ASSERT_TRUE(w->write_all(std::string_view(b.bytes())).has_value());
        }
        // bytes() leaves out the end blocks, so they are written once here, after the last member.
        ASSERT_TRUE(w->write_all(std::string_view(std::string(1024, '\0'))).has_value());
        // finish() ends the zstd stream and hands back the file writer, which must then be flushed
        // before the archive is read below.
        auto inner = std::move(*w).finish();
        ASSERT_TRUE(inner.has_value());
        ASSERT_TRUE(inner->flush().has_value());
    }
    auto members = list(p, ArchiveKind::TarZstd);
    ASSERT_TRUE(members.has_value()) << members.error().message;
    // Reaching the limit is no error: the call succeeds and returns the members found up to then.
    ASSERT_EQ(members->size(), kMaxListedMembers);
    EXPECT_EQ(members->front().name, "m0");
    // Numbering starts at 0, so the hundred-thousandth member is m99999. This shows that the first
    // members are kept, in archive order.
    EXPECT_EQ(members->back().name, "m99999");
}

TEST(TarTimes, HeaderSecondsBecomeFileTimes) {
    // The limits are exact. The last second that fits gives 18,446,744,073,700,000,000, and one
    // more adds 10,000,000 ticks, which passes the 64-bit maximum of 18,446,744,073,709,551,615.
    // The two extreme inputs would overflow in the multiplication itself, so the range has to be
    // checked before it.
    const std::vector<std::pair<std::int64_t, std::optional<std::uint64_t>>> cases = {
        {0, 116'444'736'000'000'000ULL},
        {1, 116'444'736'010'000'000ULL},
        {-1, 116'444'735'990'000'000ULL},
        {-11'644'473'600, 0},                 // 1601-01-01
        {-11'644'473'601, std::nullopt},      // before the file-time scale
        {1'833'029'933'770, 18'446'744'073'700'000'000ULL},
        {1'833'029'933'771, std::nullopt},    // beyond 64 bits
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(tar_time_to_file_time(seconds), expected) << seconds;
}

}  // namespace
}  // namespace quorvel
