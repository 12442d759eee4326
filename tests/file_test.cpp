/*
 * Checks that a ByteSource yields the same bytes and errors whether the file is mapped, read with
 * pread, fetched in blocks by a worker or served by a remote reader. Expected bytes come from
 * pattern_bytes, which repeats for a given seed, and from slice, which clamps ranges as the
 * sources must. Further tests look at which kind open_source picks, which mapped windows stay
 * cached, and how views outlive them. Some steps change state that later ones depend on, such as
 * guard slots or the file's length, so their order matters.
 */
#include "file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "file/read_worker.h"
#include "platform/mapping_guard.h"
#include "support/source_kinds.h"
#include "support/engine_settings.h"

namespace quorvel {
namespace {

using test::SourceKinds;

// The generator has a fixed seed, so equal arguments give equal bytes on each run, and a shorter
// pattern is the start of a longer one.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// The expected answer for a read of [a, b). With 10 bytes, [7, 20) gives bytes 7 to 9, and [12,
// 20) gives nothing because b became 10. The test on a comes before the iterators are formed,
// since v.begin() + 12 would be undefined there.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::uint64_t a, std::uint64_t b) {
    b = std::min<std::uint64_t>(b, v.size());
    if (a >= b) return {};
    return {v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b)};
}

std::vector<std::uint8_t> bytes_of(const ByteView& v) { return {v.as_slice().begin(), v.as_slice().end()}; }


// 300 KiB plus a ragged tail: more than four tiny windows, many tiny blocks, a short last block.
const std::vector<std::uint8_t>& sample() {
    static const auto bytes = pattern_bytes(300 * 1024 + 123);
    return bytes;
}

TEST(ByteSourceKinds, EveryKindReadsTheSameBytes) {
    const auto& data = sample();
    const std::uint64_t n = data.size();
    SourceKinds kinds{std::span<const std::uint8_t>(data)};
    ASSERT_EQ(kinds.cases().size(), 5u);
    struct Range {
        std::uint64_t a, b;
    };
    const Range ranges[] = {
        {0, 0},          {0, 1},           {65'530, 65'542},  // across a window step and a block edge
        {70'000, 81'920},                                     // ends exactly at window 0's end (overlap)
        {60'000, 90'000},                                     // past window 0's end: owned copy
        {4'095, 4'097},  {0, 200'000},     {n - 1, n},        {n - 5000, n + 5000},  // clamped
        {n, n + 10},     {n + 10, n + 20}, {500, 400},
    };
    for (const auto& c : kinds.cases()) {
        SCOPED_TRACE(c.name);
        const ByteSource& s = *c.source;
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(test::read_all(s), data);
        for (const Range& r : ranges) {
            SCOPED_TRACE(::testing::Message() << "[" << r.a << ", " << r.b << ")");
            auto direct = s.read_range(r.a, r.b, true);
            ASSERT_TRUE(direct.has_value());
            EXPECT_EQ(bytes_of(*direct), slice(data, r.a, r.b));
            // std::min keeps the subtraction from wrapping for the reversed range: {500, 400}
            // gives 400 - 400 = 0, not a huge unsigned number. The longest row, {0, 200'000}, sits
            // exactly on the limit and is still read.
            if (r.b - std::min(r.a, r.b) <= 200'000) {
                auto cached = test::read_cached_waiting(s, r.a, r.b);
                ASSERT_TRUE(cached.has_value());
                EXPECT_EQ(bytes_of(*cached), slice(data, r.a, r.b));
            }
            // read_exact_at fills the whole buffer or fails and does not clamp, so rows that run
            // past n or are reversed are left out; for {500, 400} the buffer size r.b - r.a would
            // wrap.
            if (r.a <= r.b && r.b <= n) {
                std::vector<std::uint8_t> buf(r.b - r.a);
                ASSERT_TRUE(s.read_exact_at(r.a, buf).has_value());
                EXPECT_EQ(buf, slice(data, r.a, r.b));
            }
        }
        std::vector<std::uint8_t> past(10);
        auto err = s.read_exact_at(n - 5, past);
        ASSERT_FALSE(err.has_value());
        EXPECT_EQ(err.error().kind, IoErrorKind::UnexpectedEof);
        EXPECT_EQ(err.error().message, "read past end of source");
        // The names stand in the order of kinds.cases(), and the distance of c from the array's
        // start picks its row, so a new or moved case needs the same change here.
        const std::string_view names[] = {"mmap", "mmap", "chunked", "pread", "chunked"};
        EXPECT_EQ(s.kind_name(), names[&c - kinds.cases().data()]);
        EXPECT_EQ(s.is_remote(), c.name.starts_with("remote"));
        EXPECT_EQ(s.path().has_value(), !c.name.starts_with("remote"));

        SourceInput input(c.source);
        EXPECT_EQ(input.len(), n);
        EXPECT_FALSE(input.is_empty());
        std::vector<std::uint8_t> two(2);
        EXPECT_TRUE(input.read_exact_at(n - 2, two));
        EXPECT_EQ(two, slice(data, n - 2, n));
        EXPECT_FALSE(input.read_exact_at(n - 1, two));
    }
}

// Reads clamp to nothing: [0, 100) succeeds with an empty view both ways. An exact read of no
// bytes ends at the size and succeeds, while one byte more fails.
TEST(ByteSourceKinds, EmptyFileOpensAsEmptyAndReadsNothing) {
    SourceKinds kinds(std::string_view{});
    ASSERT_EQ(kinds.cases().size(), 1u);
    const ByteSource& s = *kinds.cases()[0].source;
    EXPECT_EQ(s.kind(), SourceKind::Empty);
    EXPECT_EQ(s.kind_name(), "empty");
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.path().has_value());
    EXPECT_TRUE(s.modified().has_value());
    for (bool direct : {false, true}) {
        auto v = s.read_range(0, 100, direct);
        ASSERT_TRUE(v.has_value());
        EXPECT_TRUE(v->empty());
    }
    std::vector<std::uint8_t> none;
    EXPECT_TRUE(s.read_exact_at(0, none).has_value());
    std::vector<std::uint8_t> one(1);
    auto err = s.read_exact_at(0, one);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().message, "read past end of source");
    s.set_notifier([] {});  // dropped, no worker
    EXPECT_TRUE(SourceInput(kinds.cases()[0].source).is_empty());
}

TEST(OpenSource, FoldersAndMissingFilesAreErrors) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "quorvel-open-dir";
    std::filesystem::create_directories(dir);
    auto folder = open_source(dir, false);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, IoErrorKind::Other);
    EXPECT_EQ(folder.error().message, "path is a directory");

    auto missing = open_source(dir / "no-such-file", false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
}

// Opening a pipe for reading normally waits until some process opens it for writing. No writer
// exists here, so a blocking open would hang the whole test program rather than fail this test.
TEST(OpenSource, NamedPipeDoesNotBlockTheOpen) {
    const auto fifo = std::filesystem::path(::testing::TempDir()) / ("quorvel-fifo-" + std::to_string(::getpid()));
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto s = open_source(fifo, false);  // no writer: must still return
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)->kind(), SourceKind::Empty);
    std::filesystem::remove(fifo);
}

TEST(OpenSource, RecordsPathSizeAndModificationTime) {
    const auto bytes = test::to_bytes("hello\nworld\n");
    const auto path = test::write_temp_file(bytes, "meta");
    struct timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
    // The time is set after the file was written, since writing would move it again.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    SourceTuning t;
    t.force_chunked = false;
    t.force_pread = false;
    t.remote_drive = false;
    auto s = open_source(path, false, t);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)->path(), path);
    EXPECT_EQ((*s)->size(), bytes.size());
    // 100-ns ticks since 1601: the Unix epoch is 11,644,473,600 s later.
    EXPECT_EQ((*s)->modified(), FileTime(17'000'000'000'000'000 + 1'234'567 + 116'444'736'000'000'000));
    // The epoch alone: 11,644,473,600 s times 10,000,000 ticks. In the value above, 1,700,000,000
    // s add 17 * 10^15 ticks and 123,456,789 ns add 1,234,567, the last 89 ns being dropped.
    EXPECT_EQ(file_time_from_unix(0, 0), FileTime(116'444'736'000'000'000));
}

// A request for chunked wins over a forced pread: the rows with pread "1" and either the caller's
// flag or a remote drive expect chunked. With nothing set, the file is mapped.
TEST(OpenSource, EnvironmentCallerAndDriveChooseTheKind) {
    const auto path = test::write_temp_file(pattern_bytes(10'000), "env");
    struct Case {
        const char* force_chunked;  // null: unset
        const char* force_pread;
        bool caller_chunked;
        bool remote_drive;
        std::string_view kind;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, false, "mmap"},  {"", nullptr, false, false, "chunked"},
        {"1", nullptr, false, false, "chunked"},   {nullptr, "", false, false, "pread"},
        {"", "1", false, false, "chunked"},        {nullptr, "1", false, true, "chunked"},
        {nullptr, "1", true, false, "chunked"},    {nullptr, nullptr, false, true, "chunked"},
        {nullptr, nullptr, true, false, "chunked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "chunked=" << (c.force_chunked ? c.force_chunked : "(unset)")
                                          << " pread=" << (c.force_pread ? c.force_pread : "(unset)")
                                          << " caller=" << c.caller_chunked << " remote=" << c.remote_drive);
        const EngineSettings read = test::settings_from_variables(
            {{"QUORVEL_FORCE_CHUNKED", c.force_chunked}, {"QUORVEL_FORCE_PREAD", c.force_pread}});
        // This object lives for one turn of the loop and must exist before open_source runs; t
        // leaves the two force switches untouched so that the installed settings can decide them.
        test::ScopedEngineSettings installed([&](EngineSettings& s) { s = read; });
        SourceTuning t;
        t.remote_drive = c.remote_drive;
        auto s = open_source(path, c.caller_chunked, t);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ((*s)->kind_name(), c.kind);
        EXPECT_FALSE((*s)->is_remote());
        if ((*s)->is_worker()) {
            EXPECT_EQ((*s)->worker()->block_size(), 65'536u);
            EXPECT_EQ((*s)->worker()->capacity(), 1'024u);
        }
    }
}

// The window layout scaled down: steps of 64 KiB, windows of 80 KiB, as in the program's
// 256 MiB / 288 MiB layout.
constexpr std::uint64_t kStep = 65'536;
// Neighbouring windows share kLen - kStep = 16,384 bytes. A range is looked up by the window its
// start falls in, a / kStep, so one that begins just before a step still fits when it ends within
// that overlap: 65,535 to 81,920 lies in window 0.
constexpr std::uint64_t kLen = 81'920;

// The file size is taken once, here, and passed on with the descriptor, which this helper does not
// close. gtest's ASSERT macros need a void function, hence EXPECT.
std::unique_ptr<MappedFile> open_mapped(const std::filesystem::path& path, MapLayout layout) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    struct stat st {};
    ::fstat(fd, &st);
    return std::make_unique<MappedFile>(fd, static_cast<std::uint64_t>(st.st_size), layout);
}

// The rows share one MappedFile, so windows_after is what the rows up to that one have cached, and
// their order counts. The copied range and the empty one add no window. In the last row window 3
// starts at 196,608 and stops at the file's end, 66,535 bytes on, instead of 81,920.
TEST(MappedFile, RangesInsideOneWindowAreBorrowedLongerOnesCopied) {
    const auto data = pattern_bytes(4 * kStep + 999);
    const auto path = test::write_temp_file(data, "windows");
    auto mf = open_mapped(path, MapLayout{kStep, kLen, 6});
    struct Case {
        std::uint64_t a, b;
        ByteView::Form form;
        std::vector<std::uint64_t> windows_after;  // sorted
    };
    const Case cases[] = {
        {kStep - 10, kLen - 10, ByteView::Form::Window, {0}},       // 256 MiB - 10 .. 288 MiB - 10
        {10, kLen + 10, ByteView::Form::Owned, {0}},                // 10 .. past the window: a copy
        {kStep, kStep + 1, ByteView::Form::Window, {0, 1}},         // first byte of window 1
        {kStep - 1, kLen, ByteView::Form::Window, {0, 1}},          // exactly to window 0's end
        {2 * kStep + 5, 2 * kStep + 5, ByteView::Form::Borrowed, {0, 1}},  // empty
        {3 * kStep, 4 * kStep + 999, ByteView::Form::Window, {0, 1, 3}},   // shorter last window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.a << ", " << c.b << ")");
        auto v = mf->read_range(c.a, c.b);
        ASSERT_TRUE(v.has_value()) << v.error().message;
        EXPECT_EQ(v->form(), c.form);
        EXPECT_EQ(bytes_of(*v), slice(data, c.a, c.b));
        auto cached = mf->cached_windows();
        std::sort(cached.begin(), cached.end());
        EXPECT_EQ(cached, c.windows_after);
    }
    std::vector<std::uint8_t> buf(100);
    ASSERT_TRUE(mf->read_exact_at(kLen - 50, buf).has_value());
    EXPECT_EQ(buf, slice(data, kLen - 50, kLen + 50));
}

// The file is 131,072 bytes. Window 0 covers 0 to 81,920 in full; window 1 starts at 65,536 and is
// cut to the 65,536 bytes left. Window 2 would start at the file's size, with no byte in it.
TEST(MappedFile, FileOfTwoStepsHasAFullAndAShortWindow) {
    const auto data = pattern_bytes(2 * kStep);
    const auto path = test::write_temp_file(data, "two-steps");
    auto mf = open_mapped(path, MapLayout{kStep, kLen, 6});
    auto w0 = map_window(*mf, 0);
    auto w1 = map_window(*mf, 1);
    ASSERT_TRUE(w0.has_value());
    ASSERT_TRUE(w1.has_value());
    EXPECT_EQ((*w0)->length(), kLen);
    EXPECT_EQ((*w1)->length(), kStep);
    EXPECT_EQ((*w1)->file_offset(), kStep);
    EXPECT_FALSE(map_window(*mf, 2).has_value());  // nothing to map there

    auto mf2 = open_mapped(path, MapLayout{kStep, kLen, 6});
    auto last = mf2->read_range(2 * kStep - 1, 2 * kStep);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->as_slice()[0], data.back());
    EXPECT_EQ(mf2->cached_windows(), std::vector<std::uint64_t>{1});
}

// Seven windows are touched with room for six, so the one unused for longest goes. The view taken
// first holds on to its bytes by itself: being dropped from the cache must not unmap memory that a
// view still uses.
TEST(MappedFile, AtMostSixWindowsStayCachedAndEvictedViewsStayValid) {
    const auto data = pattern_bytes(7 * kStep + 100);
    const auto path = test::write_temp_file(data, "seven");
    auto mf = open_mapped(path, MapLayout{kStep, kLen, 6});
    auto first = mf->read_range(10, 20);
    ASSERT_TRUE(first.has_value());
    for (std::uint64_t n = 1; n < 7; ++n) ASSERT_TRUE(mf->read_range(n * kStep, n * kStep + 8).has_value());
    auto cached = mf->cached_windows();
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
    // The view of the evicted window still reads its bytes.
    EXPECT_EQ(bytes_of(*first), slice(data, 10, 20));
    // Re-reading window 0 maps it again, dropping the least recently used (window 1).
    ASSERT_TRUE(mf->read_range(0, 4).has_value());
    cached = mf->cached_windows();
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<std::uint64_t>{0, 2, 3, 4, 5, 6}));
    // A hit refreshes the last use: touching 2 makes 3 the next victim.
    ASSERT_TRUE(mf->read_range(2 * kStep, 2 * kStep + 1).has_value());
    // Before this read the windows from least to most recently used are 3, 4, 5, 6, 0, 2. Window 1
    // needs a place and takes that of 3; had the touch above not counted, 2 would have gone.
    ASSERT_TRUE(mf->read_range(kStep, kStep + 1).has_value());
    cached = mf->cached_windows();
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<std::uint64_t>{0, 1, 2, 4, 5, 6}));
}

// A sparse file of `size` bytes (no disk used) with a marker byte written at each given offset.
std::filesystem::path sparse_file(std::uint64_t size, const std::vector<std::uint64_t>& marks, const char* stem) {
    const auto path = test::write_temp_file({}, stem);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (std::uint64_t m : marks) {
        // The marker is 0x40 to 0x7C, so it differs from the zeros of the hole, and it depends on
        // the offset: a byte taken from another mark shows unless the two offsets agree modulo 61.
        const std::uint8_t b = static_cast<std::uint8_t>(0x40 + m % 61);
        EXPECT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(m)), 1);
    }
    ::close(fd);
    return path;
}

TEST(MappedFile, ProgramLayoutOnLargeSparseFiles) {
    constexpr std::uint64_t MiB = 1'048'576;
    {
        // Exactly 512 MiB: window 0 is 288 MiB long, window 1 the remaining 256 MiB.
        const std::uint64_t size = 512 * MiB;
        const auto path = sparse_file(size, {256 * MiB - 10, 288 * MiB - 11, size - 1}, "sparse-512");
        auto s = open_source(path, false, SourceTuning{.force_chunked = false, .force_pread = false, .remote_drive = false});
        ASSERT_TRUE(s.has_value());
        ASSERT_TRUE((*s)->is_mapped());
        const MappedFile& mf = *(*s)->mapped();
        // open_source has already mapped window 0, whereas a MappedFile built directly, as in the
        // two-step test, caches nothing until it is read.
        EXPECT_EQ(mf.cached_windows(), std::vector<std::uint64_t>{0});
        auto w0 = map_window(mf, 0);
        auto w1 = map_window(mf, 1);
        ASSERT_TRUE(w0 && w1);
        EXPECT_EQ((*w0)->length(), 288 * MiB);
        EXPECT_EQ((*w1)->length(), 256 * MiB);

        // The range is as long as the overlap, 32 MiB, and ends 10 bytes before window 0 does, so
        // no copy is needed. Marks sit at its first and last byte.
        auto overlap = mf.read_range(256 * MiB - 10, 288 * MiB - 10);
        ASSERT_TRUE(overlap.has_value());
        EXPECT_EQ(overlap->form(), ByteView::Form::Window);
        EXPECT_EQ(overlap->size(), 32 * MiB);
        EXPECT_EQ(overlap->as_slice()[0], 0x40 + (256 * MiB - 10) % 61);
        EXPECT_EQ(overlap->as_slice()[32 * MiB - 1], 0x40 + (288 * MiB - 11) % 61);

        auto last = (*s)->read_cached(size - 1, size);
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->form(), ByteView::Form::Window);
        EXPECT_EQ(last->as_slice()[0], 0x40 + (size - 1) % 61);

        // The end lies past 288 MiB, so the bytes are copied. The copy starts at offset 10, which
        // puts the mark of offset 256 MiB - 10 at index 256 MiB - 20.
        auto copy = mf.read_range(10, 300 * MiB);
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->form(), ByteView::Form::Owned);
        EXPECT_EQ(copy->size(), 300 * MiB - 10);
        EXPECT_EQ(copy->as_slice()[256 * MiB - 20], 0x40 + (256 * MiB - 10) % 61);
        std::filesystem::remove(path);
    }
    {
        // Seven windows read in turn keep six; window 0 comes back by mapping again.
        const std::uint64_t size = 7 * 256 * MiB + 5;
        const auto path = sparse_file(size, {}, "sparse-seven");
        auto s = open_source(path, false, SourceTuning{.force_chunked = false, .force_pread = false, .remote_drive = false});
        ASSERT_TRUE(s.has_value());
        const MappedFile& mf = *(*s)->mapped();
        for (std::uint64_t n = 0; n < 7; ++n) ASSERT_TRUE(mf.read_range(n * 256 * MiB, n * 256 * MiB + 1).has_value());
        EXPECT_EQ(mf.cached_windows().size(), 6u);
        auto cached = mf.cached_windows();
        EXPECT_EQ(std::count(cached.begin(), cached.end(), 0u), 0);
        ASSERT_TRUE(mf.read_range(5, 6).has_value());
        cached = mf.cached_windows();
        std::sort(cached.begin(), cached.end());
        EXPECT_EQ(cached, (std::vector<std::uint64_t>{0, 2, 3, 4, 5, 6}));
        std::filesystem::remove(path);
    }
}

TEST(ByteSourceKinds, TruncationByAnotherProgramFailsReadsPastTheNewEndOnly) {
    // A real truncation of the open (and, for the mapped kinds, mapped) file.
    const auto data = pattern_bytes(400 * 1024);
    // 131,072 is a multiple of the usual page sizes, so the first byte past the new end is on a
    // page with no file behind it. Touching such a page of a mapping raises SIGBUS.
    const std::uint64_t new_end = 128 * 1024;
    for (std::size_t i = 0; i < 5; ++i) {
        // Built anew for each turn, because the cut below shortens the file and would spoil it for
        // the next kind.
        SourceKinds kinds{std::span<const std::uint8_t>(data)};
        const test::SourceCase& c = kinds.cases()[i];
        if (c.name.starts_with("remote")) continue;  // not a file
        SCOPED_TRACE(c.name);
        const ByteSource& s = *c.source;
        // Map (and fault in) a window past the new end before the cut.
        ASSERT_TRUE(s.read_range(300 * 1024, 300 * 1024 + 10, true).has_value());
        auto held = s.read_range(new_end + 100, new_end + 200, true);
        ASSERT_TRUE(held.has_value());
        const std::uint64_t faults_before = platform::guarded_fault_count();
        ASSERT_EQ(::truncate(kinds.path().c_str(), static_cast<off_t>(new_end)), 0);

        std::vector<std::uint8_t> buf(100);
        // The message differs from that of a read beyond the source's size: this offset lies
        // within the size known at opening, and only the file is shorter now.
        auto past = s.read_exact_at(new_end + 4096, buf);
        ASSERT_FALSE(past.has_value());
        EXPECT_EQ(past.error().kind, IoErrorKind::UnexpectedEof);
        EXPECT_EQ(past.error().message, "file shrank while open");
        auto across = s.read_exact_at(new_end - 50, buf);
        ASSERT_FALSE(across.has_value());
        EXPECT_EQ(across.error().message, "file shrank while open");

        EXPECT_FALSE(s.read_range(new_end + 8192, new_end + 9000, true).has_value());
        EXPECT_FALSE(s.read_range(350 * 1024, 350 * 1024 + 5, true).has_value());
        auto before = s.read_range(1000, 2000, true);
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(bytes_of(*before), slice(data, 1000, 2000));
        ASSERT_TRUE(s.read_exact_at(new_end - 100, std::span(buf)).has_value());
        EXPECT_EQ(buf, slice(data, new_end - 100, new_end));
        // A view handed out before the cut may read zeros, but must not bring the process down.
        std::uint64_t sum = 0;
        for (std::uint8_t b : held->as_slice()) sum += b;
        (void)sum;
        // mapped() is null for the kinds without a mapping, which have no faults to count. The
        // range is the one held covers, so a window that served it before the cut must not go on
        // serving zeros.
        if (const MappedFile* mf = s.mapped()) {
            EXPECT_GT(platform::guarded_fault_count(), faults_before);
            auto r = mf->read_range(new_end + 100, new_end + 200);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, "file shrank while open");
            EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof);
        }
    }
}

// Takes guard slots until guard_mapping returns a negative number, so open_source finds none free
// for its mapping. The source must then fall back to the worker instead of mapping the file
// without a guard.
TEST(OpenSource, WithoutAFreeTruncationGuardTheFileIsReadByTheWorker) {
    const auto data = pattern_bytes(20'000);
    const auto path = test::write_temp_file(data, "no-guard");
    static const std::uint8_t dummy[1] = {};
    platform::LostOffset lost{0};
    std::vector<int> taken;
    for (int s; (s = platform::guard_mapping(dummy, 1, 0, &lost)) >= 0;) taken.push_back(s);
    ASSERT_FALSE(taken.empty());
    SourceTuning t;
    t.force_chunked = false;
    t.force_pread = false;
    t.remote_drive = false;
    auto s = open_source(path, false, t);
    // Freed before the first ASSERT on s, which could leave the test early and let later tests run
    // without free slots.
    for (int slot : taken) platform::unguard_mapping(slot);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)->kind_name(), "chunked");
    EXPECT_EQ(test::read_all(**s), data);
    auto again = open_source(path, false, t);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)->kind_name(), "mmap");
}

// The shared state is fetched before the reader is moved away, so that its end can still be seen.
// The reader must be destroyed while s is alive.
TEST(ByteSource, RemoteReaderOfSizeZeroIsEmptyAndDropsTheReader) {
    auto reader = std::make_unique<test::FakeReader>(std::vector<std::uint8_t>{});
    auto shared = reader->shared();
    auto s = ByteSource::from_remote_reader(std::move(reader), 0, FileTime(42));
    EXPECT_EQ(s->kind(), SourceKind::Empty);
    EXPECT_TRUE(shared->destroyed.load());
    EXPECT_EQ(s->modified(), FileTime(42));
    EXPECT_FALSE(s->path().has_value());
    EXPECT_EQ(s->worker(), nullptr);
}

// 600,000 bytes in blocks of 262,144 make three blocks, the last one 75,712 bytes long. The range
// 262,000 to 262,300 takes 144 bytes from block 0 and 156 from block 1, so two blocks are fetched,
// 524,288 bytes, and the third is left alone.
TEST(ByteSource, RemoteReaderGivesARemoteChunkedWorker) {
    const auto data = pattern_bytes(600'000);
    auto reader = std::make_unique<test::FakeReader>(data);
    auto shared = reader->shared();
    auto s = ByteSource::from_remote_reader(std::move(reader), data.size(), std::nullopt);
    ASSERT_EQ(s->kind(), SourceKind::Worker);
    EXPECT_EQ(s->kind_name(), "chunked");
    EXPECT_TRUE(s->is_remote());
    EXPECT_FALSE(s->is_positional());
    EXPECT_FALSE(s->path().has_value());
    EXPECT_FALSE(s->modified().has_value());
    EXPECT_EQ(s->worker()->block_size(), 262'144u);
    EXPECT_EQ(s->worker()->capacity(), 256u);
    auto v = test::read_cached_waiting(*s, 262'000, 262'300);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(bytes_of(*v), slice(data, 262'000, 262'300));
    // Blocks 0 and 1 were fetched, as one run of the thread or, when it woke between the two
    // requests (a busy machine), as two runs one after the other.
    const auto calls = test::reader_calls(*shared);
    using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_TRUE(calls == (Calls{{0, 524'288}}) || calls == (Calls{{0, 262'144}, {262'144, 262'144}})) << calls.size();
    EXPECT_EQ(s->worker()->bytes_read(), 524'288u);
}

// A borrowed view keeps its owner alive through the pointer given to it; the weak_ptr watches this
// without adding a reference of its own.
TEST(ByteView, FormsCopyOrMoveOutAndKeepTheirOwnerAlive) {
    auto owner = std::make_shared<std::vector<std::uint8_t>>(test::to_bytes("borrowed bytes"));
    std::weak_ptr<std::vector<std::uint8_t>> watch = owner;
    ByteView borrowed = ByteView::borrowed(std::span<const std::uint8_t>(*owner).subspan(0, 8), owner);
    owner.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(borrowed.as_chars(), "borrowed");
    EXPECT_EQ(borrowed.form(), ByteView::Form::Borrowed);
    ByteView moved = std::move(borrowed);
    EXPECT_EQ(std::move(moved).into_vec(), test::to_bytes("borrowed"));
    moved = ByteView();
    EXPECT_TRUE(watch.expired());

    ByteView owned = ByteView::owned(test::to_bytes("owned"));
    ByteView owned2 = std::move(owned);
    EXPECT_EQ(owned2.as_chars(), "owned");
    EXPECT_EQ(owned2.form(), ByteView::Form::Owned);
    EXPECT_EQ(std::move(owned2).into_vec(), test::to_bytes("owned"));

    // An owned read buffer: a copy of the view shares it, into_vec copies it out.
    const std::vector<std::uint8_t> text = test::to_bytes("buffer");
    ReadBuffer bytes = make_read_buffer(text.size());
    std::copy(text.begin(), text.end(), bytes.get());
    ByteView buffer = ByteView::owned(std::move(bytes), text.size());
    ByteView shared = buffer;
    EXPECT_EQ(buffer.form(), ByteView::Form::Owned);
    // shared still uses the same buffer, so into_vec must copy the bytes out; taking them would
    // leave shared with nothing to read.
    EXPECT_EQ(std::move(buffer).into_vec(), text);
    buffer = ByteView();
    EXPECT_EQ(shared.as_chars(), "buffer");
    EXPECT_EQ(std::move(shared).into_vec(), text);

    EXPECT_TRUE(ByteView().empty());
    EXPECT_EQ(ByteView().as_slice().size(), 0u);
}

// LocalFileReader is given a descriptor and no size: a read of 10 bytes from 4,995 gets 5, meets
// the end of the file and is reported as a file that shrank.
TEST(PreadExact, ReadsUntilFullAndReportsAShorterFile) {
    const auto data = pattern_bytes(5000);
    const auto path = test::write_temp_file(data, "pread");
    LocalFileReader reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::uint8_t> buf(5000);
    ASSERT_TRUE(reader.read_exact_at(0, buf).has_value());
    EXPECT_EQ(buf, data);
    std::vector<std::uint8_t> tail(10);
    auto r = reader.read_exact_at(4995, tail);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof);
    EXPECT_EQ(r.error().message, "file shrank while open");
    auto bad = pread_exact(-1, 0, tail);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().os_code, EBADF);
}

}  // namespace
}  // namespace quorvel
