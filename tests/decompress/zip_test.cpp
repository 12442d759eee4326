/*
 * Builds zip archives byte by byte in memory, damages some of them on purpose, and checks what
 * ZipArchive reports for them. TestEntry and BuildOptions describe an archive, build_zip turns
 * them into bytes, and the offsets kept in Built let the tests patch single header fields with
 * patch16 and patch32. Content comes back through unpack or list_and_unpack and is compared with
 * the input. Other tests read a stored Deflate64 archive and archives written by 7z or zip when
 * those are installed. Generated text uses fixed seeds, so the expected content can be rebuilt on
 * each run.
 */
#include "decompress/zip.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decompress/inflate64.h"
#include "support/run_tool.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// ---- a small zip writer for hand-made archives ----

void put16(std::string& s, std::uint32_t v) {
    // Zip fields are little-endian: 0x4B50 is appended as the bytes 50 4B. Bits above the low 16
    // are dropped, which put32 relies on when it splits a value.
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
    // The low half goes first, so the eight bytes are little-endian as a whole; the cast cuts off
    // the upper 32 bits.
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites four bytes in place. The string keeps its length as long as at + 4 lies within it, so
// the offsets recorded in Built stay valid after a patch.
void patch32(std::string& s, std::size_t at, std::uint32_t v) {
    std::string b;
    put32(b, v);
    s.replace(at, 4, b);
}
void patch16(std::string& s, std::size_t at, std::uint16_t v) {
    std::string b;
    put16(b, v);
    s.replace(at, 2, b);
}

std::string raw_deflate(const std::string& data) {
    z_stream zs{};
    // Negative window bits ask zlib for a bare deflate stream without zlib header and checksum,
    // which is the form zip members use; 15 gives the 32 KiB window.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for these settings, so a single deflate call with
    // Z_FINISH can reach Z_STREAM_END. The surplus is cut off through total_out, which must be
    // read before deflateEnd.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::uint32_t crc_of(std::string_view s) {
    return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// Packs the year since 1980 into the upper 7 bits, then 4 bits of month and 5 of day: 2021-06-15
// gives (41 << 9) | (6 << 5) | 15 = 21199. Ranges are not checked, so the tests can form dates
// such as February 29 of a common year.
constexpr std::uint16_t dos_date(int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored halved, so odd ones round down: 12:34:56 gives (12 << 11) | (34 << 5) | 28 =
// 25692.
constexpr std::uint16_t dos_time(int h, int mi, int s) { return static_cast<std::uint16_t>((h << 11) | (mi << 5) | (s / 2)); }

// The tests fill this with designated initializers, which must name the members in declaration
// order; moving a member can stop them from compiling. The defaults describe a stored, unencrypted
// entry dated 1980-01-01.
struct TestEntry {
    std::string name;  // raw name bytes
    std::string data;  // unpacked content
    std::uint16_t method = kZipStored;
    std::optional<std::string> packed;  // compressed bytes; default: stored as is, or deflated here
    std::uint16_t flags = 0;
    std::uint16_t time = 0;
    std::uint16_t date = dos_date(1980, 1, 1);
    std::uint32_t external = 0;
    std::uint8_t made_by = 0;
    bool zip64 = false;       // sizes and offset only in the ZIP64 extra field
    bool descriptor = false;  // sizes and CRC after the data (flag bit 3)
    std::string central_extra;
    // The override goes into the local header or descriptor and into the central header alike, so
    // the copies agree with each other and disagree with the data alone.
    std::optional<std::uint32_t> crc;  // stored CRC instead of the real one
    std::optional<std::uint64_t> usize;  // stored unpacked size instead of the real one
};

struct BuildOptions {
    bool zip64_end = false;  // ZIP64 end record and locator, with saturated 32-bit fields
    std::string comment;
};

// The offsets are positions in bytes as built. Tests add fixed field offsets to them, such as
// central[i] + 20 for the compressed size or end_offset + 12 for the directory size.
struct Built {
    std::string bytes;
    std::vector<std::size_t> local;    // local header offsets
    std::vector<std::size_t> central;  // central header offsets
    std::size_t cd_offset = 0;
    std::size_t end_offset = 0;  // the 32-bit end record
};

// Writes the archive in file order: a local header, data and optional descriptor per entry, then
// the central directory, the optional ZIP64 end record with its locator, and the end record. The
// central directory needs the packed sizes and local offsets, so the first loop collects them.
Built build_zip(const std::vector<TestEntry>& entries, const BuildOptions& opt = {}) {
    Built b;
    std::string& s = b.bytes;
    std::vector<std::string> packed;
    for (const auto& e : entries) {
        // Explicit packed bytes win over the method, so a test can pair a method with data that
        // does not belong to it. Methods other than deflate get the content unchanged, even when
        // they name a compression.
        std::string p = e.packed ? *e.packed : e.method == kZipDeflate ? raw_deflate(e.data) : e.data;
        const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
        const std::uint64_t usize = e.usize.value_or(e.data.size());
        b.local.push_back(s.size());
        put32(s, 0x04034b50);
        put16(s, e.zip64 ? 45 : 20);
        // Bit 3 tells the reader that CRC and sizes follow the data; the same flag word is
        // repeated in the central header.
        put16(s, e.flags | (e.descriptor ? 0x0008 : 0));
        put16(s, e.method);
        put16(s, e.time);
        put16(s, e.date);
        std::string local_extra;
        if (e.zip64) {
            // The ZIP64 extra field has id 1 and here 16 bytes: unpacked size, then packed size.
            // That is the reverse of the order of the 32-bit fields in the header. With a
            // descriptor both are zero, since the real values come after the data.
            put16(local_extra, 1);
            put16(local_extra, 16);
            put64(local_extra, e.descriptor ? 0 : usize);
            put64(local_extra, e.descriptor ? 0 : p.size());
        }
        put32(s, e.descriptor ? 0 : crc);
        // 0xFFFFFFFF sends the reader to the ZIP64 field, even when a descriptor is in use;
        // without ZIP64 a descriptor leaves a plain zero here.
        put32(s, e.zip64 ? 0xFFFFFFFFu : e.descriptor ? 0 : static_cast<std::uint32_t>(p.size()));
        put32(s, e.zip64 ? 0xFFFFFFFFu : e.descriptor ? 0 : static_cast<std::uint32_t>(usize));
        put16(s, static_cast<std::uint32_t>(e.name.size()));
        put16(s, static_cast<std::uint32_t>(local_extra.size()));
        s += e.name;
        s += local_extra;
        s += p;
        if (e.descriptor) {
            // The descriptor starts with its signature, then CRC, packed size and unpacked size.
            // The sizes take eight bytes each for a ZIP64 entry and four otherwise, making 24 or
            // 16 bytes in all.
            put32(s, 0x08074b50);
            put32(s, crc);
            if (e.zip64) {
                put64(s, p.size());
                put64(s, usize);
            } else {
                put32(s, static_cast<std::uint32_t>(p.size()));
                put32(s, static_cast<std::uint32_t>(usize));
            }
        }
        // Moved last, because the header, the data and the descriptor above still use p.
        packed.push_back(std::move(p));
    }
    b.cd_offset = s.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
        const std::uint64_t usize = e.usize.value_or(e.data.size());
        std::string extra;
        if (e.zip64) {
            put16(extra, 1);
            // 24 bytes here against 16 in the local header: the central field also carries the
            // local header offset, since its 32-bit slot is saturated below.
            put16(extra, 24);
            put64(extra, usize);
            put64(extra, packed[i].size());
            put64(extra, b.local[i]);
        }
        // Appended after the ZIP64 field, so an entry can carry both; the length written below
        // covers the two together.
        extra += e.central_extra;
        b.central.push_back(s.size());
        put32(s, 0x02014b50);
        // The upper byte names the system that wrote the entry and the lower one the format
        // version: made_by 3, for Unix, gives 0x032D.
        put16(s, (std::uint32_t{e.made_by} << 8) | 45);
        put16(s, e.zip64 ? 45 : 20);
        put16(s, e.flags | (e.descriptor ? 0x0008 : 0));
        put16(s, e.method);
        put16(s, e.time);
        put16(s, e.date);
        put32(s, crc);
        put32(s, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(packed[i].size()));
        put32(s, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(usize));
        put16(s, static_cast<std::uint32_t>(e.name.size()));
        put16(s, static_cast<std::uint32_t>(extra.size()));
        put16(s, 0);  // comment
        put16(s, 0);  // disk
        put16(s, 0);  // internal attributes
        put32(s, e.external);
        put32(s, e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(b.local[i]));
        s += e.name;
        s += extra;
    }
    // Must be taken before the ZIP64 records are appended, or their 76 bytes would count as part
    // of the directory.
    const std::size_t cd_size = s.size() - b.cd_offset;
    if (opt.zip64_end) {
        const std::size_t end64 = s.size();
        put32(s, 0x06064b50);
        // The record's size field leaves out the signature and the field itself: 56 - 12 = 44.
        // Tests find this record at end_offset - 20 - 56, the locator being the 20 bytes in
        // between, so both lengths must stay fixed.
        put64(s, 44);
        put16(s, 45);
        put16(s, 45);
        put32(s, 0);
        put32(s, 0);
        put64(s, entries.size());
        put64(s, entries.size());
        put64(s, cd_size);
        put64(s, b.cd_offset);
        put32(s, 0x07064b50);
        put32(s, 0);
        // The locator gives the position of the ZIP64 end record itself, not that of the central
        // directory.
        put64(s, end64);
        put32(s, 1);
    }
    b.end_offset = s.size();
    put32(s, 0x06054b50);
    put16(s, 0);
    put16(s, 0);
    // Saturated counts, size and offset force the reader to take the real values from the ZIP64
    // end record, even though they would fit here.
    put16(s, opt.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put16(s, opt.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put32(s, opt.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cd_size));
    put32(s, opt.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(b.cd_offset));
    put16(s, static_cast<std::uint32_t>(opt.comment.size()));
    s += opt.comment;
    return b;
}

// Collects the pieces handed to the sink into one string. The sink returns true to keep the read
// going and the flag is never set, so a failure comes from the archive; its kind is dropped and
// the message kept.
std::expected<std::string, std::string> unpack(const ZipArchive& zip, const ZipEntry& e) {
    std::string out;
    auto r = zip.read_entry(e, [&](std::string_view piece) {
        out.append(piece);
        return true;
    }, CancelFlag());
    if (!r) return std::unexpected(r.error().message);
    return out;
}

// Every entry of the archive: its name, and its content or the read's error.
struct Listed {
    std::vector<ZipEntry> entries;
    std::vector<std::expected<std::string, std::string>> contents;
};

// A failing entry() ends the listing with its error, while a failing read is stored in contents,
// so the remaining entries are still visited. Both vectors have the same length and share their
// index.
std::expected<Listed, std::string> list_and_unpack(const ZipArchive& zip) {
    Listed l;
    for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
        auto e = zip.entry(i);
        if (!e) return std::unexpected(e.error());
        // The read must come before the move in the next statement, which empties the entry.
        // Directories get an empty string without a read.
        l.contents.push_back(e->is_directory ? std::string() : unpack(zip, *e));
        l.entries.push_back(std::move(*e));
    }
    return l;
}

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (fs::path(testing::TempDir()) / "zip-test-XXXXXX").string();
        // mkdtemp replaces the X characters inside tmpl itself, so the string holds the real name
        // once the call has succeeded.
        char* made = mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        path_ = tmpl;
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path p = path_ / name;
        // Lets a name carry folders of its own, such as "in/sub/x.txt".
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when its path is returned.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    fs::path path_;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Text that compresses, with 1 KiB blocks that come back 40 to 60 KiB later: beyond the
// 32 KiB window of deflate, within the 64 KiB one of Deflate64.
std::string far_repeats(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same text on every platform.
    // Plain remainders are used because the results of the library's distributions may differ
    // between implementations.
    std::mt19937 rng(seed);
    std::string s;
    std::vector<std::string> blocks;
    while (s.size() < size) {
        if (blocks.size() > 48 && rng() % 3 == 0) {
            // With 49 blocks this picks index 9 down to 2. Repeats are not added to blocks, so the
            // count means distinct blocks and the distance in the text can grow beyond 47 KiB.
            s += blocks[blocks.size() - 40 - rng() % 8];
        } else {
            std::string b;
            for (int i = 0; i < 1024; ++i) b.push_back(static_cast<char>('a' + rng() % 26));
            s += b;
            blocks.push_back(std::move(b));
        }
    }
    // The last block may overshoot the requested size, so the tail is cut off.
    s.resize(size);
    return s;
}

// The content of tests/fixtures/zip/deflate64.zip: 1 KiB blocks of four letters from a
// linear congruential generator, a third of them repeating a block 40 to 47 blocks back.
std::string fixture_text(std::size_t size) {
    // The start value, the constants and the order of the next() calls must match those that made
    // the stored archive; one extra call changes all text after it.
    std::uint32_t x = 12345;
    auto next = [&] {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // Drops the low bits, which repeat with short periods in a generator of this kind, and
        // leaves a value from 0 to 32767.
        return x >> 16;
    };
    std::vector<std::string> blocks;
    std::string s;
    while (s.size() < size) {
        if (blocks.size() > 48 && next() % 3 == 0) {
            const std::string b = blocks[blocks.size() - 40 - next() % 8];
            s += b;
        } else {
            std::string b;
            for (int i = 0; i < 1024; ++i) b.push_back("acgt"[next() % 4]);
            s += b;
            blocks.push_back(std::move(b));
        }
    }
    s.resize(size);
    return s;
}

// Unpacks the stored archive and compares it with the regenerated text, then feeds the same member
// to the plain deflate decoder, which must refuse it. That second half shows that the data really
// depends on Deflate64.
TEST(ZipFixture, Deflate64MemberNeedsTheLargeWindow) {
    const std::string bytes = read_file(fs::path(QUORVEL_FIXTURES) / "zip" / "deflate64.zip");
    auto zip = ZipArchive::open_bytes(bytes);
    ASSERT_TRUE(zip) << zip.error();
    ASSERT_EQ(zip->entry_count(), 1u);
    auto e = zip->find("far64.txt");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->method, kZipDeflate64);
    EXPECT_EQ(e->modified, std::optional<std::uint64_t>(132682340960000000u));  // 2021-06-15 12:34:56
    auto content = unpack(*zip, *e);
    ASSERT_TRUE(content) << content.error();
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 160 KiB.
    EXPECT_TRUE(*content == fixture_text(160 * 1024));
    // Read as plain deflate the member's data fails: its blocks declare the distance codes 30
    // and 31, which reach back further than 32 KiB.
    const std::size_t local = static_cast<std::size_t>(e->local_header_offset);
    // The data starts after the 30 fixed header bytes, the name and the extra field. Both lengths
    // are read from the local header, at 26 and 28, because its extra field can differ from the
    // central one. The casts keep bytes above 127 from turning negative where char is signed.
    const std::size_t start = local + 30 + static_cast<unsigned char>(bytes[local + 26]) +
                              256 * static_cast<unsigned char>(bytes[local + 27]) +
                              static_cast<unsigned char>(bytes[local + 28]) + 256 * static_cast<unsigned char>(bytes[local + 29]);
    auto plain = inflate_raw_buffer(DeflateVariant::Deflate, std::string_view(bytes).substr(start, e->compressed_size), 1 << 20);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "too many length or distance symbols");
}

// ---- archives made by the system's tools ----

struct ToolCase {
    const char* label;
    std::vector<std::string> argv;  // the archive path and member names are appended
    std::uint16_t method;
    bool utf8_names;  // whether the tool marks names as UTF-8 (zip stores the bytes unmarked)
};

TEST(ZipSystemTools, UnpackByteExact) {
    TempFolder dir;
    std::mt19937 rng(7);
    std::string noise;
    // Keeps the low byte of each random number, giving data that hardly compresses.
    for (int i = 0; i < 100000; ++i) noise.push_back(static_cast<char>(rng()));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"small.txt", "hello zip\n"},
        {"empty.log", ""},
        {"far.txt", far_repeats(700 * 1024, 1)},
        {"runs.txt", std::string(300000, 'x') + far_repeats(90000, 2) + std::string(200000, 'y')},
        {"noise.bin", noise},
        {"sub/caf\xc3\xa9.txt", "accented name\n"},
    };
    for (const auto& [name, bytes] : files) dir.write("in/" + name, bytes);
    // The tools store local times: with the zone at UTC the stored fields are these UTC values.
    setenv("TZ", "UTC", 1);
    const std::uint64_t kMtime = 1623760496;  // 2021-06-15 12:34:56 UTC
    for (const auto& [name, bytes] : files) {
        // Set after all files are written, since writing would renew the times. The second is
        // even, so the two-second steps of DOS time keep it exactly.
        const struct timespec times[2] = {{static_cast<time_t>(kMtime), 0}, {static_cast<time_t>(kMtime), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / "in" / name).c_str(), times, 0), 0);
    }

    std::vector<ToolCase> cases;
    if (test::tool_available("7z")) {
        cases.push_back({"7z Deflate64", {"7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", "-bd", "-bso0"}, kZipDeflate64, true});
        cases.push_back({"7z Deflate", {"7z", "a", "-tzip", "-mm=Deflate", "-bd", "-bso0"}, kZipDeflate, true});
        cases.push_back({"7z Copy", {"7z", "a", "-tzip", "-mm=Copy", "-bd", "-bso0"}, kZipStored, true});
    }
    if (test::tool_available("zip")) {
        // -X leaves out extra file attributes, so the time has to come from the DOS fields; -0
        // stores without compression.
        cases.push_back({"zip deflate", {"zip", "-q", "-X"}, kZipDeflate, false});
        cases.push_back({"zip stored", {"zip", "-q", "-X", "-0"}, kZipStored, false});
    }
    if (cases.empty()) GTEST_SKIP() << "neither 7z nor zip is installed";

    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].label);
        const fs::path archive = dir.path() / ("out" + std::to_string(c) + ".zip");
        std::vector<std::string> argv = cases[c].argv;
        argv.push_back(archive.string());
        for (const auto& f : files) argv.push_back(f.first);
        const fs::path cwd = fs::current_path();
        // The tools run inside the input folder, so members get relative names such as "sub/...".
        // The old folder is restored before the exit code is asserted, because a failed ASSERT
        // leaves the test at once.
        fs::current_path(dir.path() / "in");
        const auto run = test::run_tool(argv);
        fs::current_path(cwd);
        ASSERT_EQ(run.exit_code, 0);

        auto zip = ZipArchive::open(archive);
        ASSERT_TRUE(zip) << zip.error();
        auto listed = list_and_unpack(*zip);
        ASSERT_TRUE(listed) << listed.error();
        std::size_t files_seen = 0;
        for (std::size_t i = 0; i < listed->entries.size(); ++i) {
            const ZipEntry& e = listed->entries[i];
            if (e.is_directory) continue;
            SCOPED_TRACE(e.name);
            ++files_seen;
            // Unmarked UTF-8 bytes are read as code page 437, as the format says.
            const std::string name = !cases[c].utf8_names && e.name == "sub/caf\u251c\u2310.txt" ? "sub/caf\xc3\xa9.txt" : e.name;
            auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
            ASSERT_NE(it, files.end());
            ASSERT_TRUE(listed->contents[i]) << listed->contents[i].error();
            EXPECT_EQ(*listed->contents[i], it->second);
            EXPECT_EQ(e.uncompressed_size, it->second.size());
            ASSERT_TRUE(e.modified.has_value());
            EXPECT_EQ(*e.modified, 132682340960000000u);
            // Tools may store small or incompressible files whatever method was asked for, so the
            // method is compared just for the large text files.
            if (e.uncompressed_size > 1000 && it->first != "noise.bin") {
                EXPECT_EQ(e.method, cases[c].method);
            }
        }
        // Each file entry matched an input by name; the count shows that none was left out.
        EXPECT_EQ(files_seen, files.size());
        auto found = zip->find("far.txt");
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->uncompressed_size, 700u * 1024);
    }
}

// ---- hand-made archives ----

TEST(ZipReader, NamesDecodeFromCodePage437UnlessMarkedUtf8) {
    struct Case {
        const char* label;
        std::string raw;
        std::uint16_t flags;
        std::string central_extra;
        std::string expected;
    };
    // Builds an Info-ZIP Unicode Path extra field. Its CRC covers the raw header name and ties the
    // field to that name, so a field built for another name can be told apart.
    auto unicode_path = [](std::string_view raw_name, std::string_view utf8, std::optional<std::uint32_t> crc = {}) {
        std::string x;
        put16(x, 0x7075);
        // Five bytes precede the name, one of version and four of CRC: the 12 UTF-8 bytes of
        // "café☕.txt" give a size of 17.
        put16(x, static_cast<std::uint32_t>(5 + utf8.size()));
        x.push_back(1);
        put32(x, crc.value_or(crc_of(raw_name)));
        x += utf8;
        return x;
    };
    // Flag 0x0800 marks a name as UTF-8. The split literal "a\xff" "b" is needed because a hex
    // escape would otherwise take the b as another digit. Expected names must stay distinct, since
    // find() has to lead back to the right entry.
    const std::vector<Case> cases = {
        {"ascii", "logs/app.log", 0, "", "logs/app.log"},
        {"cp437 accents", "caf\x82 \x84\x94\x81\xe1.txt", 0, "", "café äöüß.txt"},
        {"cp437 symbols", "\x9c\x9d\xab\xf8\xe6", 0, "", "£¥½°µ"},
        {"cp437 box and greek", "\xc9\xcd\xbb\xe0\xe3\xea", 0, "", "╔═╗απΩ"},
        {"cp437 ends", "\x80\xff", 0, "", "Ç\u00a0"},
        {"utf-8 flag", "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac.txt", 0x0800, "", "naïve 日本.txt"},
        {"utf-8 flag, malformed byte", "a\xff" "b", 0x0800, "", "a\xef\xbf\xbd" "b"},
        {"unicode path field", "caf\x82.txt", 0, unicode_path("caf\x82.txt", "café☕.txt"), "café☕.txt"},
        {"unicode path field for another name", "caf\x82.txt", 0, unicode_path("other", "wrong.txt"), "café.txt"},
        {"utf-8 flag wins over the field", "x\xc3\xa9", 0x0800, unicode_path("x\xc3\xa9", "no"), "xé"},
    };
    std::vector<TestEntry> entries;
    for (const auto& c : cases) {
        TestEntry e;
        e.name = c.raw;
        e.flags = c.flags;
        e.central_extra = c.central_extra;
        // The label serves as content, so reading what find() returned proves that it is the
        // intended entry and not just one with a fitting name.
        e.data = c.label;
        entries.push_back(e);
    }
    auto zip = ZipArchive::open_bytes(build_zip(entries).bytes);
    ASSERT_TRUE(zip) << zip.error();
    ASSERT_EQ(zip->entry_count(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        auto e = zip->entry(i);
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->name, cases[i].expected);
        auto found = zip->find(cases[i].expected);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(unpack(*zip, *found).value_or("?"), cases[i].label);
    }
    // Lookup goes by decoded names: the raw code page 437 bytes of an entry that exists are not
    // found.
    auto missing = zip->find("caf\x82.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "“caf\x82.txt” is not in the archive");
}

TEST(ZipReader, DosDateAndTimeAreTakenAsUtc) {
    struct Case {
        std::uint16_t date;
        std::uint16_t time;
        std::optional<std::uint64_t> expected;
    };
    // Expected values count 100 ns steps since 1601-01-01 UTC. The last second of a day is 58, as
    // seconds come in pairs. Invalid fields give no time at all and are not rolled over into the
    // next month or day.
    const std::vector<Case> cases = {
        {dos_date(1980, 1, 1), dos_time(0, 0, 0), 119600064000000000u},
        {dos_date(1999, 12, 31), dos_time(23, 59, 58), 125911583980000000u},
        {dos_date(2000, 2, 29), dos_time(12, 0, 0), 125962992000000000u},
        {dos_date(2024, 2, 29), dos_time(23, 59, 58), 133537247980000000u},
        {dos_date(2107, 12, 31), dos_time(23, 59, 58), 159992927980000000u},
        {0, 0, std::nullopt},                                         // month 0, day 0
        {dos_date(2023, 2, 29), 0, std::nullopt},                     // not a leap year
        {dos_date(2100, 2, 29), 0, std::nullopt},                     // a century that is not a leap year
        {dos_date(2023, 4, 31), 0, std::nullopt},
        {dos_date(2023, 13, 1), 0, std::nullopt},
        {dos_date(2023, 1, 1), static_cast<std::uint16_t>(24 << 11), std::nullopt},
        {dos_date(2023, 1, 1), static_cast<std::uint16_t>(60 << 5), std::nullopt},
        {dos_date(2023, 1, 1), static_cast<std::uint16_t>(30), std::nullopt},  // 60 seconds
    };
    std::vector<TestEntry> entries;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The conversion is checked directly here and once more below through entry(), where a bad
        // date must leave the entry itself readable.
        EXPECT_EQ(dos_time_to_file_time(cases[i].date, cases[i].time), cases[i].expected);
        TestEntry e;
        e.name = "f" + std::to_string(i);
        e.date = cases[i].date;
        e.time = cases[i].time;
        entries.push_back(e);
    }
    auto zip = ZipArchive::open_bytes(build_zip(entries).bytes);
    ASSERT_TRUE(zip) << zip.error();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto e = zip->entry(i);
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->modified, cases[i].expected);
    }
}

// Puts the header variants side by side in one archive and reads them with both kinds of end
// record, so the fields of one entry must not disturb its neighbours.
TEST(ZipReader, Zip64RecordsDescriptorsAndEntryKinds) {
    const std::string big = far_repeats(200000, 3);
    TestEntry stored{.name = "stored.txt", .data = "plain bytes"};
    TestEntry deflated{.name = "deflated.txt", .data = big, .method = kZipDeflate};
    TestEntry zip64_stored{.name = "z64.txt", .data = "zip64 sizes", .zip64 = true};
    // The hardest combination: the 32-bit sizes are saturated, the local ZIP64 sizes are zero, and
    // the real values stand in the central directory and behind the data.
    TestEntry zip64_deflated{.name = "z64d.txt", .data = big, .method = kZipDeflate, .zip64 = true, .descriptor = true};
    TestEntry described{.name = "desc.txt", .data = "after the data", .method = kZipDeflate, .descriptor = true};
    TestEntry folder{.name = "dir/"};
    TestEntry backslash_folder{.name = "win\\"};
    // For entries made on Unix the upper 16 bits of the external attributes hold the file mode:
    // 0120777 is a symbolic link, 0100644 below a regular file. The link's content is its target.
    TestEntry link{.name = "link", .data = "target", .external = 0120777u << 16, .made_by = 3};
    TestEntry regular_unix{.name = "unix.txt", .data = "u", .external = 0100644u << 16, .made_by = 3};
    // Even no content at all deflates to a few bytes, so the packed size is above zero while the
    // unpacked size is zero.
    TestEntry empty{.name = "empty", .method = kZipDeflate};
    const std::vector<TestEntry> entries = {stored,  deflated, zip64_stored, zip64_deflated, described,
                                            folder, backslash_folder, link, regular_unix, empty};
    for (bool zip64_end : {false, true}) {
        SCOPED_TRACE(zip64_end ? "ZIP64 end record" : "plain end record");
        const Built built = build_zip(entries, {.zip64_end = zip64_end, .comment = "a comment"});
        // Declared before zip, so the archive object is destroyed first and the folder is removed
        // after it.
        TempFolder dir;
        auto zip = ZipArchive::open(dir.write("a.zip", built.bytes));
        ASSERT_TRUE(zip) << zip.error();
        auto listed = list_and_unpack(*zip);
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->entries.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ZipEntry& e = listed->entries[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.name, entries[i].name);
            // For ZIP64 entries this shows that the extra field was used: the 32-bit field holds
            // 0xFFFFFFFF, not the 11 bytes of "zip64 sizes".
            EXPECT_EQ(e.uncompressed_size, entries[i].data.size());
            EXPECT_EQ(e.local_header_offset, built.local[i]);
            EXPECT_EQ(e.is_directory, e.name.back() == '/' || e.name.back() == '\\');
            EXPECT_EQ(e.is_symlink, e.name == "link");
            ASSERT_TRUE(listed->contents[i]) << listed->contents[i].error();
            EXPECT_EQ(*listed->contents[i], entries[i].data);
        }
    }
}

TEST(ZipReader, EndRecordIsFoundBehindLongComments) {
    // 65535 is the longest comment its 16-bit length can express; it puts the end record 22 +
    // 65535 = 65557 bytes before the end of the file.
    std::string tricky(65535, 'c');
    // A false end-record signature inside the comment must not be taken for the real one.
    std::string fake;
    put32(fake, 0x06054b50);
    // Read as an end record, the false one would claim a comment of 0x6363 = 25443 bytes and end
    // at 1000 + 22 + 25443 = 26465 of the comment's 65535, not at the end of the file. A search
    // from the end meets it before the real one.
    tricky.replace(1000, fake.size(), fake);
    for (const std::string& comment : {std::string(), std::string(65535, 'c'), tricky}) {
        SCOPED_TRACE(comment.size());
        const Built built = build_zip({{.name = "a", .data = "x"}}, {.comment = comment});
        auto zip = ZipArchive::open_bytes(built.bytes);
        ASSERT_TRUE(zip) << zip.error();
        ASSERT_EQ(zip->entry_count(), 1u);
        EXPECT_EQ(unpack(*zip, zip->entry(0).value()).value_or("?"), "x");
    }
    // An archive without entries is just the 22-byte end record and still counts as valid.
    auto empty = ZipArchive::open_bytes(build_zip({}).bytes);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->entry_count(), 0u);
}

// Where a damaged archive is noticed: at open, when the entry is read from the central
// directory, or when its bytes are unpacked.
enum class Stage { Open, Entry, Read };

TEST(ZipReader, DamagedArchivesGiveErrors) {
    const std::string text = far_repeats(50000, 4);
    const std::vector<TestEntry> base = {{.name = "a.txt", .data = text, .method = kZipDeflate},
                                         {.name = "b.txt", .data = "second"}};
    const Built good = build_zip(base);
    struct Case {
        const char* label;
        std::string bytes;
        Stage stage;
        std::string error;
    };
    std::vector<Case> cases;
    // Takes the bytes by value, so each case owns its copy and the patches never reach good.
    auto add = [&](const char* label, std::string bytes, Stage stage, std::string error) {
        cases.push_back({label, std::move(bytes), stage, std::move(error)});
    };
    // Keeps 10 of the 22 bytes of the end record, so its signature is present but the record is
    // incomplete.
    add("no end record", good.bytes.substr(0, good.end_offset + 10), Stage::Open, "no end of central directory record");
    add("too short", "PK\x05\x06", Stage::Open, "no end of central directory record");
    // Drops most of the second central header but keeps the end record, whose offset and size now
    // reach past the place where it stands.
    add("cut central directory",
        good.bytes.substr(0, good.central[1] + 10) + good.bytes.substr(good.end_offset), Stage::Open,
        "central directory lies outside the file");
    {
        std::string b = good.bytes;
        patch32(b, good.end_offset + 12, 0x7FFFFFFF);
        add("central directory larger than the file", b, Stage::Open, "central directory lies outside the file");
    }
    {
        std::string b = good.bytes;
        // 0xFFFE is the largest count that does not point to ZIP64. At 46 bytes or more per
        // header, 65534 entries need over 3 MB, while this directory has 2 * (46 + 5) = 102 bytes.
        // Both counts are changed so that they still agree.
        patch16(b, good.end_offset + 8, 0xFFFE);
        patch16(b, good.end_offset + 10, 0xFFFE);
        add("more entries than fit", b, Stage::Open, "more entries than the central directory can hold");
    }
    {
        std::string b = good.bytes;
        // Offset 4 is the number of this disk, which is 0 in an archive of one piece.
        patch16(b, good.end_offset + 4, 1);
        add("split archive", b, Stage::Open, "archives split across several disks are not supported");
    }
    {
        std::string b = good.bytes;
        // The saturated directory offset announces ZIP64 records, but this archive was built
        // without them.
        patch32(b, good.end_offset + 16, 0xFFFFFFFFu);
        add("saturated offset without ZIP64 records", b, Stage::Open, "ZIP64 end record is missing");
    }
    {
        Built z = build_zip(base, {.zip64_end = true});
        patch32(z.bytes, z.end_offset - 20 - 56, 0x12345678);
        add("bad ZIP64 end record", z.bytes, Stage::Open, "bad ZIP64 end record signature");
        Built y = build_zip(base, {.zip64_end = true});
        // Offset 8 in the locator is the low half of the position of the ZIP64 end record.
        patch32(y.bytes, y.end_offset - 20 + 8, 0x7FFFFFF0);
        add("ZIP64 end record past the end", y.bytes, Stage::Open, "ZIP64 end record lies outside the file");
        Built x = build_zip(base, {.zip64_end = true});
        // Offsets 24 and 32 are the entry counts for this disk and in total, patched in halves to
        // 0x0FFFFFFFFFFFFFFF. Multiplying such a count by a header size overflows 64 bits, so a
        // bound computed that way would not hold.
        patch32(x.bytes, x.end_offset - 20 - 56 + 32, 0xFFFFFFFFu);
        patch32(x.bytes, x.end_offset - 20 - 56 + 36, 0x0FFFFFFFu);
        patch32(x.bytes, x.end_offset - 20 - 56 + 24, 0xFFFFFFFFu);
        patch32(x.bytes, x.end_offset - 20 - 56 + 28, 0x0FFFFFFFu);
        add("huge ZIP64 entry count", x.bytes, Stage::Open, "more entries than the central directory can hold");
    }
    {
        std::string b = good.bytes;
        // The first entry stays intact, so the archive opens and the error comes from entry(1).
        patch32(b, good.central[1], 0x02014b51);
        add("bad central signature", b, Stage::Entry, "bad central directory entry signature");
    }
    {
        std::string b = good.bytes;
        // Offset 28 is the name length: 16384 bytes, far more than is left of the directory.
        patch16(b, good.central[1] + 28, 0x4000);
        add("name runs past the directory", b, Stage::Entry, "central directory entry runs past its end");
    }
    {
        std::string b = good.bytes;
        // Offset 42 is the position of the local header.
        patch32(b, good.central[1] + 42, 0x7FFFFFFF);
        add("entry pointing past the end", b, Stage::Entry, "entry points past the end of the archive data");
    }
    {
        std::string b = good.bytes;
        patch32(b, good.central[0] + 20, 0x7FFFFFFF);
        add("compressed size past the end", b, Stage::Entry, "entry data runs past the end of the archive data");
    }
    {
        std::string b = good.bytes;
        // A saturated unpacked size, at offset 24, needs a ZIP64 extra field, and this entry has
        // no extra field.
        patch32(b, good.central[1] + 24, 0xFFFFFFFFu);
        add("saturated size without ZIP64 field", b, Stage::Entry, "ZIP64 extra field is missing");
    }
    {
        std::string b = good.bytes;
        // The central directory is untouched, so listing succeeds and the damage shows when the
        // read reaches the local header.
        patch32(b, good.local[1], 0x04034b55);
        add("bad local signature", b, Stage::Read, "bad local header signature");
    }
    {
        std::string b = good.bytes;
        patch32(b, good.central[1] + 42, 0);  // both entries share the first local header
        add("overlapping entries", b, Stage::Read, "entries overlap");
    }
    {
        std::string b = good.bytes;
        // The size now spans the whole first record. Data starts 30 + 5 = 35 bytes into it, so it
        // would end 35 bytes inside the second one.
        patch32(b, good.central[0] + 20, static_cast<std::uint32_t>(good.local[1] - good.local[0]));
        add("data running into the next entry", b, Stage::Read, "entries overlap");
    }
    add("wrong CRC", build_zip({{.name = "a.txt", .data = text, .method = kZipDeflate, .crc = 1234}}).bytes, Stage::Read,
        "CRC-32 mismatch");
    // The stream unpacks to 50000 bytes while the headers promise 50001. The next case is the
    // reverse, with more data than the promised 100 bytes.
    add("stored size too large", build_zip({{.name = "a", .data = text, .method = kZipDeflate, .usize = text.size() + 1}}).bytes,
        Stage::Read, "the entry holds less data than its stored size");
    add("stored size too small", build_zip({{.name = "a", .data = text, .method = kZipDeflate, .usize = 100}}).bytes,
        Stage::Read, "the entry holds more data than its stored size");
    // A stored entry is not compressed, so its two sizes must be equal; here they are 50000 and
    // 100.
    add("stored entry with two sizes", build_zip({{.name = "a", .data = text, .usize = 100}}).bytes, Stage::Read,
        "stored entry sizes differ");
    {
        std::string cut = raw_deflate(text);
        cut.resize(cut.size() / 2);
        add("truncated deflate data", build_zip({{.name = "a", .data = text, .method = kZipDeflate, .packed = cut}}).bytes,
            Stage::Read, "unexpected end of data");
        // The low three bits of 0xFF mark a final block of type 3, which deflate reserves, so
        // decoding fails on the first byte. Deflate64 uses the same block header.
        add("garbage deflate data",
            build_zip({{.name = "a", .data = text, .method = kZipDeflate, .packed = std::string(100, '\xff')}}).bytes,
            Stage::Read, "invalid");
        add("garbage Deflate64 data",
            build_zip({{.name = "a", .data = text, .method = kZipDeflate64, .packed = std::string(100, '\xff')}}).bytes,
            Stage::Read, "invalid");
    }
    // Flag bit 0 marks an encrypted entry.
    add("encrypted", build_zip({{.name = "a", .data = "x", .flags = 1}}).bytes, Stage::Read, "encrypted entries cannot be read");
    // Method 99 alone must give the encryption error, without the flag bit being set.
    add("AES", build_zip({{.name = "a", .data = "x", .method = 99}}).bytes, Stage::Read, "encrypted entries cannot be read");
    add("LZMA", build_zip({{.name = "a", .data = "x", .method = 14}}).bytes, Stage::Read, "compression method 14 is not supported");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto zip = ZipArchive::open_bytes(c.bytes);
        if (c.stage == Stage::Open) {
            ASSERT_FALSE(zip);
            // Errors from open are compared in full; the later stages are checked for a part of
            // the message, which lets "invalid" stand for several decoder texts.
            EXPECT_EQ(zip.error(), c.error);
            continue;
        }
        ASSERT_TRUE(zip) << zip.error();
        // As a listing does: every entry first, then the member reads.
        std::optional<std::string> error;
        std::vector<ZipEntry> entries;
        // Both loops stop at the first error, and the stage is checked where it appears.
        for (std::uint64_t i = 0; i < zip->entry_count() && !error; ++i) {
            auto e = zip->entry(i);
            if (!e) {
                EXPECT_EQ(c.stage, Stage::Entry);
                error = e.error();
                break;
            }
            entries.push_back(*e);
        }
        for (std::size_t i = 0; i < entries.size() && !error; ++i) {
            auto r = unpack(*zip, entries[i]);
            if (!r) {
                EXPECT_EQ(c.stage, Stage::Read);
                error = r.error();
            }
        }
        // Fails when a damaged archive was read through to the end without complaint.
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    }
}

// Covers the three ways to end a read early: a flag set beforehand, a flag set while data flows,
// and a sink that returns false. Stored and deflated entries must behave alike.
TEST(ZipReader, CancelAndStoppingSinks) {
    const std::string text = far_repeats(600000, 5);
    for (std::uint16_t method : {kZipStored, kZipDeflate}) {
        SCOPED_TRACE(method);
        auto zip = ZipArchive::open_bytes(build_zip({{.name = "a", .data = text, .method = method}}).bytes);
        ASSERT_TRUE(zip);
        const ZipEntry e = zip->entry(0).value();

        CancelFlag already;
        already.set();
        std::size_t pieces = 0;
        auto r = zip->read_entry(e, [&](std::string_view) { return ++pieces, true; }, already);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, IoErrorKind::Cancelled);
        // The flag has to be looked at before the first piece is delivered.
        EXPECT_EQ(pieces, 0u);

        CancelFlag later;
        std::size_t got = 0;
        r = zip->read_entry(e, [&](std::string_view p) {
            got += p.size();
            // Set from within the sink, so the read has to look at the flag again between pieces.
            // The text is 600000 bytes long so that one piece does not hold all of it; the stored
            // entry must arrive in pieces too.
            later.set();
            return true;
        }, later);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, IoErrorKind::Cancelled);
        EXPECT_LT(got, text.size());

        r = zip->read_entry(e, [](std::string_view) { return false; }, CancelFlag());
        ASSERT_FALSE(r);
        // A sink that refuses data is reported as Stopped, which lets callers tell their own
        // decision from a cancel.
        EXPECT_EQ(r.error().kind, IoErrorKind::Stopped);
    }
}

TEST(ZipReader, OpenReportsFileErrors) {
    TempFolder dir;
    auto missing = ZipArchive::open(dir.path() / "none.zip");
    ASSERT_FALSE(missing);
    // The system's text for ENOENT.
    EXPECT_EQ(missing.error(), "No such file or directory");
    auto folder = ZipArchive::open(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "path is a directory");
    // A named pipe without a writer must not hang the open.
    const fs::path pipe = dir.path() / "pipe.zip";
    // Opening a pipe for reading normally blocks until a writer appears. The test asks for a
    // failure and leaves the message open; a blocking open would show as a test that never ends.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto piped = ZipArchive::open(pipe);
    ASSERT_FALSE(piped);
}

}  // namespace
}  // namespace quorvel
