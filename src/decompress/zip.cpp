/*
 * Opens a ZIP archive from a file or from bytes in memory, lists its entries and unpacks single
 * members into a sink. Opening finds the end record at the tail and fixes the bounds of the
 * central directory; entries are parsed only when asked for. Reading a member first collects the
 * local-header offsets of all entries, so that shared byte ranges are refused, then streams the
 * data through a decoder and checks its size and CRC-32. Const methods fill caches in the shared
 * State without a lock, so callers must not use one archive from two threads at once.
 */
#include "decompress/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "decompress/cp437.h"
#include "decompress/inflate64.h"
#include "utf8.h"

namespace quorvel {

namespace zip_detail {

// Positional reads of the archive's bytes; false with a reason when they cannot be had.
class Input {
public:
    // State deletes its input through a pointer to this base, so the descriptor is closed only
    // because the destructor is virtual.
    virtual ~Input() = default;
    virtual std::uint64_t size() const = 0;
    // Either all n bytes are delivered or the call fails; after a failure part of `buf` may
    // already be overwritten.
    virtual bool read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n, std::string& error) const = 0;
};

// Owns the descriptor from construction on. Copying is deleted because two copies would close the
// same descriptor twice.
class FileInput final : public Input {
public:
    FileInput(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileInput() override { ::close(fd_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::uint64_t size() const override { return size_; }

    // pread leaves the descriptor's own position alone, so reads may come in any order. It may
    // also return fewer bytes than asked, hence the loop.
    bool read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n, std::string& error) const override {
        while (n > 0) {
            const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                error = std::strerror(errno);
                return false;
            }
            // Zero bytes before n is reached means the file is now shorter than the size taken at
            // open.
            if (got == 0) {
                error = "the file ended early";
                return false;
            }
            buf += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

class MemoryInput final : public Input {
public:
    explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n, std::string& error) const override {
        // Written as a subtraction because offset + n could wrap. With 100 bytes held, offset 90
        // and n 20, 20 > 10 fails the read.
        if (offset > bytes_.size() || n > bytes_.size() - offset) {
            error = "the file ended early";
            return false;
        }
        std::memcpy(buf, bytes_.data() + offset, n);
        return true;
    }

private:
    std::string bytes_;
};

}  // namespace zip_detail

namespace {

// The signatures are the values le32 yields from the stored bytes: 'P', 'K', 3, 4 reads as
// 0x04034b50.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
// The sizes cover only the fixed part of each record; names, extra fields and comments follow it.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The comment's length is a 16-bit field, which limits how far from the end of the file the end
// record can start.
constexpr std::size_t kMaxComment = 65535;
constexpr std::size_t kCentralCache = 256 * 1024;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kUnicodePathExtra = 0x7075;
constexpr std::uint16_t kAesMethod = 99;

// Assembling values byte by byte works at any alignment and on any host byte order, which matters
// because the fields are packed without padding.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened first: a byte of 0x80 or more shifted left by 24 would not fit a signed
    // int.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32); }

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }
// A member that cannot be unpacked: the archive is damaged or uses what we cannot read.
std::unexpected<IoError> damaged(std::string text) {
    return std::unexpected(IoError{IoErrorKind::InvalidData, std::move(text), 0});
}

// Well-formed UTF-8 is kept; malformed bytes become U+FFFD.
std::string clean_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table directly.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
    // Years are counted from March, so a leap day falls at the end of its year and the month
    // formula needs no leap case. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 369 years of 365 days plus 89 leap days.
constexpr std::int64_t kDays1601To1970 = 134774;

// Directory entries vary in length, so the only way to reach one is through the `next` of the
// entry before it.
struct ParsedEntry {
    ZipEntry entry;
    std::uint64_t next = 0;  // where the following central directory entry starts
};

}  // namespace

// Yields 100 ns units since 1601-01-01, with no time zone applied. Date 0x0021 with time 0 is
// 1980-01-01 00:00: 3652 + 134774 = 138426 days, giving 119600064000000000.
std::optional<std::uint64_t> dos_time_to_file_time(std::uint16_t dos_date, std::uint16_t dos_time) {
    const int year = 1980 + (dos_date >> 9);
    const int month = (dos_date >> 5) & 15;
    const int day = dos_date & 31;
    const int hour = dos_time >> 11;
    const int minute = (dos_time >> 5) & 63;
    const int seconds = (dos_time & 31) * 2;
    // The month is tested first because days_in_month must not see one outside 1 to 12. An
    // all-zero date has month 0 and so yields no time.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    // Seconds are stored halved in five bits, so the raw values 30 and 31 would mean 60 and 62 and
    // are refused.
    if (hour > 23 || minute > 59 || seconds > 58) return std::nullopt;
    const std::int64_t days = days_from_civil(year, month, day) + kDays1601To1970;
    const std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + seconds;
    return static_cast<std::uint64_t>(secs) * 10'000'000u;
}

// Everything an open archive knows. `cd_offset` also serves as the upper limit for member data,
// and `count` is checked against the directory's size before it is stored.
struct ZipArchive::State {
    std::unique_ptr<zip_detail::Input> input;
    std::uint64_t cd_offset = 0;
    std::uint64_t cd_end = 0;
    std::uint64_t count = 0;

    // Central-directory positions of the entries parsed so far, plus the next one.
    mutable std::vector<std::uint64_t> entry_offsets;
    // A window of the directory that starts at file position `cache_at`; walking neighbouring
    // entries then costs few reads.
    mutable std::vector<std::uint8_t> cache;
    mutable std::uint64_t cache_at = 0;
    // Sorted local-header offsets of all entries, built at the first member read.
    mutable std::optional<std::vector<std::uint64_t>> local_offsets;

    // Checks the range against the size taken at open, by subtraction so that a huge offset cannot
    // wrap past the test.
    bool read(std::uint64_t offset, std::uint8_t* buf, std::size_t n, std::string& error) const {
        if (offset > input->size() || n > input->size() - offset) {
            error = "the file ended early";
            return false;
        }
        return input->read_at(offset, buf, n, error);
    }

    // n bytes of the central directory at `offset` (the caller has checked offset + n <= cd_end);
    // valid until the next call.
    const std::uint8_t* central(std::uint64_t offset, std::size_t n, std::string& error) const {
        // A hit needs the whole range inside the window. With cache_at 1000 and 500 bytes held,
        // offset 1460 with n 46 is refused, as only 40 bytes remain, and the window is reloaded
        // from 1460.
        if (offset >= cache_at && offset - cache_at <= cache.size() && n <= cache.size() - (offset - cache_at)) {
            return cache.data() + (offset - cache_at);
        }
        // Loads ahead for the entries that follow, but never past the directory's end.
        const std::size_t load = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kCentralCache), cd_end - offset));
        cache.resize(load);
        cache_at = offset;
        if (!read(offset, cache.data(), load, error)) {
            // Emptied so that a half-filled window cannot count as a hit later.
            cache.clear();
            return nullptr;
        }
        return cache.data();
    }

    std::expected<ParsedEntry, std::string> parse(std::uint64_t offset) const;
    std::expected<void, std::string> build_local_offsets() const;
};

// Turns the directory entry at `offset` into a ZipEntry. Whatever it returns has passed the bounds
// checks here, and build_local_offsets and read_entry rely on that in their arithmetic.
std::expected<ParsedEntry, std::string> ZipArchive::State::parse(std::uint64_t offset) const {
    std::string error;
    if (offset > cd_end || cd_end - offset < kCentralSize) return fail("central directory entry runs past its end");
    // `h` may dangle after the next central() call, so every fixed field is copied out before the
    // longer block is fetched.
    const std::uint8_t* h = central(offset, kCentralSize, error);
    if (h == nullptr) return fail(error);
    if (le32(h) != kCentralSig) return fail("bad central directory entry signature");

    ZipEntry e;
    const std::uint16_t made_by = le16(h + 4);
    e.made_by_system = static_cast<std::uint8_t>(made_by >> 8);
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.dos_time = le16(h + 12);
    e.dos_date = le16(h + 14);
    e.crc32 = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.uncompressed_size = le32(h + 24);
    const std::size_t name_len = le16(h + 28);
    const std::size_t extra_len = le16(h + 30);
    const std::size_t comment_len = le16(h + 32);
    std::uint32_t disk = le16(h + 34);
    e.external_attributes = le32(h + 38);
    e.local_header_offset = le32(h + 42);

    // The comment is counted, though never loaded, because the next entry starts after it.
    if (cd_end - offset - kCentralSize < name_len + extra_len + comment_len) {
        return fail("central directory entry runs past its end");
    }
    // Fetched again from the entry's start so that name and extra fields lie in one continuous
    // block.
    const std::uint8_t* whole = central(offset, kCentralSize + name_len + extra_len, error);
    if (whole == nullptr) return fail(error);
    const std::string_view raw_name(reinterpret_cast<const char*>(whole + kCentralSize), name_len);
    const std::uint8_t* extra = whole + kCentralSize + name_len;

    // A field with all bits set says that its real value is in the ZIP64 extra field. These flags
    // are taken now because the loop below overwrites the fields they test.
    const bool need_usize = e.uncompressed_size == 0xFFFFFFFFu;
    const bool need_csize = e.compressed_size == 0xFFFFFFFFu;
    const bool need_offset = e.local_header_offset == 0xFFFFFFFFu;
    const bool need_disk = disk == 0xFFFF;
    bool have_zip64 = false;
    std::optional<std::string> unicode_name;
    // `at` never exceeds extra_len, since each step is checked to fit, so the subtraction cannot
    // wrap. One to three leftover bytes are ignored.
    for (std::size_t at = 0; extra_len - at >= 4;) {
        const std::uint16_t id = le16(extra + at);
        const std::size_t size = le16(extra + at + 2);
        const std::uint8_t* data = extra + at + 4;
        if (size > extra_len - at - 4) break;  // a malformed tail: nothing more to learn from it
        if (id == kZip64Extra && !have_zip64) {
            have_zip64 = true;
            std::size_t p = 0;
            // The ZIP64 field holds just the values that are needed, packed in a fixed order. If
            // only the compressed size and the offset are marked, they sit at bytes 0 and 8;
            // changing the order of the calls below would mix them up.
            auto take64 = [&](std::uint64_t& field) {
                if (size - p < 8) return false;
                field = le64(data + p);
                p += 8;
                return true;
            };
            bool ok = (!need_usize || take64(e.uncompressed_size)) && (!need_csize || take64(e.compressed_size)) &&
                      (!need_offset || take64(e.local_header_offset));
            if (ok && need_disk) {
                ok = size - p >= 4;
                if (ok) disk = le32(data + p);
            }
            if (!ok) return fail("ZIP64 extra field is too short");
        } else if (id == kUnicodePathExtra && size >= 5 && data[0] == 1) {
            // The field carries a CRC of the plain name it was made for. If the two differ, the
            // entry was renamed without updating the field, and the Unicode name is ignored.
            const std::uint32_t name_crc = le32(data + 1);
            const auto actual = static_cast<std::uint32_t>(
                ::crc32_z(0, reinterpret_cast<const Bytef*>(raw_name.data()), raw_name.size()));
            if (name_crc == actual) {
                unicode_name = clean_utf8(std::string_view(reinterpret_cast<const char*>(data + 5), size - 5));
            }
        }
        at += 4 + size;
    }
    if ((need_usize || need_csize || need_offset || need_disk) && !have_zip64) {
        return fail("ZIP64 extra field is missing");
    }
    if (disk != 0) return fail("archives split across several disks are not supported");

    // Flag bit 11 declares the plain name to be UTF-8 and wins over the Unicode field; with
    // neither, the bytes are read as code page 437.
    if ((e.flags & 0x0800) != 0) {
        e.name = clean_utf8(raw_name);
    } else if (unicode_name) {
        e.name = std::move(*unicode_name);
    } else {
        e.name = cp437_to_utf8(raw_name);
    }
    // Only a trailing slash of either kind makes a directory; the attributes are not consulted.
    e.is_directory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    // For entries made on Unix (system 3) the upper 16 attribute bits are the file mode.
    // 0xA1FF0000 gives 0xA1FF, whose type bits 0xA000 mean a symbolic link.
    e.is_symlink = e.made_by_system == 3 && ((e.external_attributes >> 16) & 0xF000) == 0xA000;
    e.encrypted = (e.flags & 0x0001) != 0 || e.method == kAesMethod;
    e.modified = dos_time_to_file_time(e.dos_date, e.dos_time);

    // A whole local header must fit before the directory: with cd_offset 1000, offset 970 passes
    // and 971 fails.
    if (e.local_header_offset >= cd_offset || cd_offset - e.local_header_offset < kLocalSize) {
        return fail("entry points past the end of the archive data");
    }
    // A first bound that ignores the local name and extra field; read_entry repeats the check once
    // it knows their lengths.
    if (e.compressed_size > cd_offset - e.local_header_offset - kLocalSize) {
        return fail("entry data runs past the end of the archive data");
    }
    return ParsedEntry{std::move(e), offset + kCentralSize + name_len + extra_len + comment_len};
}

// Walks the full directory once and keeps the sorted result. One entry that does not parse fails
// the walk, and with it the reading of every member; nothing is stored then, so the next read
// walks again.
std::expected<void, std::string> ZipArchive::State::build_local_offsets() const {
    if (local_offsets) return {};
    std::vector<std::uint64_t> offsets;
    offsets.reserve(static_cast<std::size_t>(count));
    std::uint64_t at = cd_offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto parsed = parse(at);
        if (!parsed) return fail(parsed.error());
        offsets.push_back(parsed->entry.local_header_offset);
        at = parsed->next;
    }
    std::sort(offsets.begin(), offsets.end());
    local_offsets = std::move(offsets);
    return {};
}

// These members are defined here because destroying the unique_ptr needs the complete State. A
// moved-from archive has no state and may only be destroyed or assigned to.
ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

namespace {

// Takes over the input, so a failure on any path also releases it and closes its file.
std::expected<std::unique_ptr<ZipArchive::State>, std::string> read_end_records(std::unique_ptr<zip_detail::Input> input) {
    auto s = std::make_unique<ZipArchive::State>();
    s->input = std::move(input);
    const std::uint64_t size = s->input->size();
    std::string error;
    if (size < kEndSize) return fail("no end of central directory record");

    // The end record is the last thing in the file but for its comment of up to 65,535 bytes.
    const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
    std::vector<std::uint8_t> tail(tail_len);
    if (!s->read(size - tail_len, tail.data(), tail_len, error)) return fail(error);
    std::optional<std::size_t> exact;
    std::optional<std::size_t> loose;
    // Searches backwards from the last place where a full record fits. A tail of exactly 22 bytes
    // starts at 1 and tests only p = 0.
    for (std::size_t p = tail_len - kEndSize + 1; p-- > 0;) {
        if (le32(tail.data() + p) != kEndSig) continue;
        // The signature may also occur inside the comment, so a record whose comment ends exactly
        // at the end of the file is preferred. Failing that, the last one followed by extra bytes
        // is taken; one whose comment would run past the end is skipped.
        const std::size_t end = p + kEndSize + le16(tail.data() + p + 20);
        if (end == tail_len) {
            exact = p;
            break;
        }
        if (end < tail_len && !loose) loose = p;
    }
    if (!exact && !loose) return fail("no end of central directory record");
    const std::size_t p = exact ? *exact : *loose;
    const std::uint8_t* end = tail.data() + p;
    const std::uint64_t end_pos = size - tail_len + p;

    std::uint64_t this_disk = le16(end + 4);
    std::uint64_t cd_disk = le16(end + 6);
    std::uint64_t disk_entries = le16(end + 8);
    std::uint64_t entries = le16(end + 10);
    std::uint64_t cd_size = le32(end + 12);
    std::uint64_t cd_offset = le32(end + 16);
    std::uint64_t cd_limit = end_pos;

    std::array<std::uint8_t, kEnd64LocatorSize> locator{};
    // The locator, if present, sits directly before the end record. A failed read here counts as
    // having none.
    const bool has_locator = end_pos >= kEnd64LocatorSize &&
                             s->read(end_pos - kEnd64LocatorSize, locator.data(), locator.size(), error) &&
                             le32(locator.data()) == kEnd64LocatorSig;
    if (has_locator) {
        const std::uint64_t end64_pos = le64(locator.data() + 8);
        const std::uint32_t disks = le32(locator.data() + 16);
        const std::uint64_t locator_pos = end_pos - kEnd64LocatorSize;
        if (le32(locator.data() + 4) != 0 || disks > 1) return fail("archives split across several disks are not supported");
        // The 56-byte record must end at or before the locator; comparing first keeps the
        // subtraction from wrapping.
        if (end64_pos > locator_pos || locator_pos - end64_pos < kEnd64Size) return fail("ZIP64 end record lies outside the file");
        std::array<std::uint8_t, kEnd64Size> rec{};
        if (!s->read(end64_pos, rec.data(), rec.size(), error)) return fail(error);
        if (le32(rec.data()) != kEnd64Sig) return fail("bad ZIP64 end record signature");
        // All six values are replaced together, even those that fitted the short record, and the
        // directory must now end before the ZIP64 record.
        this_disk = le32(rec.data() + 16);
        cd_disk = le32(rec.data() + 20);
        disk_entries = le64(rec.data() + 24);
        entries = le64(rec.data() + 32);
        cd_size = le64(rec.data() + 40);
        cd_offset = le64(rec.data() + 48);
        cd_limit = end64_pos;
    } else if (entries == 0xFFFF || disk_entries == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu) {
        return fail("ZIP64 end record is missing");
    }
    if (this_disk != 0 || cd_disk != 0 || disk_entries != entries) {
        return fail("archives split across several disks are not supported");
    }
    if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return fail("central directory lies outside the file");
    // An entry takes at least 46 bytes, so a directory of 460 bytes holds at most 10. This also
    // caps the memory that build_local_offsets reserves from the count.
    if (entries > cd_size / kCentralSize) return fail("more entries than the central directory can hold");

    s->cd_offset = cd_offset;
    s->cd_end = cd_offset + cd_size;
    s->count = entries;
    // Pushed even for an empty archive: entry() subtracts 1 from the size of this list, so it must
    // never be empty.
    s->entry_offsets.push_back(cd_offset);
    return s;
}

}  // namespace

std::expected<ZipArchive, std::string> ZipArchive::open(const std::filesystem::path& path) {
    // Non-blocking only so that a named pipe given as the path cannot hang the open; regular
    // files read the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        // close() may change errno, so the reason is saved first.
        const int code = errno;
        ::close(fd);
        return fail(std::strerror(code));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail("path is a directory");
    }
    // From here the descriptor belongs to FileInput and must not be closed by hand.
    auto s = read_end_records(std::make_unique<zip_detail::FileInput>(fd, static_cast<std::uint64_t>(st.st_size)));
    if (!s) return fail(s.error());
    return ZipArchive(std::move(*s));
}

std::expected<ZipArchive, std::string> ZipArchive::open_bytes(std::string bytes) {
    auto s = read_end_records(std::make_unique<zip_detail::MemoryInput>(std::move(bytes)));
    if (!s) return fail(s.error());
    return ZipArchive(std::move(*s));
}

std::uint64_t ZipArchive::entry_count() const { return state_->count; }

// Starts at the requested entry if its position is known, otherwise at the last known one. With
// positions 0 to 3 known and i = 6, it parses 3, 4, 5 and 6. Going through the archive in order
// therefore parses one entry per call.
std::expected<ZipEntry, std::string> ZipArchive::entry(std::uint64_t i) const {
    const State& s = *state_;
    if (i >= s.count) return fail("entry number out of range");
    auto& offsets = s.entry_offsets;
    for (std::uint64_t k = std::min<std::uint64_t>(i, offsets.size() - 1);; ++k) {
        auto parsed = s.parse(offsets[k]);
        if (!parsed) return fail(parsed.error());
        // Only the newest known entry adds a position; doing so for earlier ones would store
        // duplicates, and after the last entry there is none to add.
        if (k + 1 == offsets.size() && k + 1 < s.count) offsets.push_back(parsed->next);
        if (k >= i) return std::move(parsed->entry);
    }
}

// Compares decoded names exactly, and the first of several equal names wins. An entry that does
// not parse ends the search with its error, even if the name comes later.
std::expected<ZipEntry, std::string> ZipArchive::find(std::string_view name) const {
    for (std::uint64_t i = 0; i < state_->count; ++i) {
        auto e = entry(i);
        if (!e) return fail(e.error());
        if (e->name == name) return e;
    }
    return fail(fmt::format("“{}” is not in the archive", name));
}

namespace {

// Counts, checks and forwards what a member read produces.
struct MemberOutput {
    // The flags record why output ended, since the decoders only learn that it did; read_entry
    // turns them into the right error.
    const ZipSink& sink;
    const CancelFlag& cancel;
    std::uint64_t limit;
    std::uint64_t produced = 0;
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32_z(0, nullptr, 0));
    bool cancelled = false;
    bool too_long = false;
    bool stopped = false;

    bool operator()(std::string_view piece) {
        if (cancel.is_set()) {
            cancelled = true;
            return false;
        }
        // Tested before the sink is called, so it never receives more than the declared size. With
        // limit 100 and 64 produced, a piece of 40 exceeds the 36 left and is dropped whole.
        // `produced` stays within `limit`, so this cannot wrap.
        if (piece.size() > limit - produced) {
            too_long = true;
            return false;
        }
        produced += piece.size();
        crc = static_cast<std::uint32_t>(::crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
        if (!sink(piece)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// The member's compressed bytes, read in pieces with the cancel check before each.
struct MemberInput {
    const ZipArchive::State& state;
    const CancelFlag& cancel;
    std::uint64_t pos;
    std::uint64_t remaining;

    IoResult<std::size_t> operator()(std::span<std::uint8_t> buf) {
        if (cancel.is_set()) return io_fail(IoError::cancelled());
        // Once nothing remains n is 0, which tells the decoders that the input has ended.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), remaining));
        std::string error;
        if (n > 0 && !state.read(pos, buf.data(), n, error)) return damaged(error);
        pos += n;
        remaining -= n;
        return n;
    }
};

IoStatus copy_stored(MemberInput& in, MemberOutput& out) {
    std::vector<std::uint8_t> buf(kChunk);
    for (;;) {
        auto got = in(std::span<std::uint8_t>(buf));
        if (!got) return io_fail(got.error());
        if (*got == 0) return {};
        // Only a placeholder reason; read_entry looks at the flags in `out` before it uses this
        // error.
        if (!out(std::string_view(reinterpret_cast<const char*>(buf.data()), *got))) return io_fail(IoError::stopped());
    }
}

IoStatus inflate_deflate(MemberInput& in, MemberOutput& out) {
    z_stream zs{};
    // A negative window size selects raw deflate, as ZIP members carry no zlib header or checksum.
    if (::inflateInit2(&zs, -MAX_WBITS) != Z_OK) return damaged("the deflate decoder could not start");
    // Frees the decoder on every return below, and is set up only after the start succeeded.
    struct Ender {
        z_stream& zs;
        ~Ender() { ::inflateEnd(&zs); }
    } ender{zs};
    std::vector<std::uint8_t> in_buf(kChunk);
    std::vector<std::uint8_t> out_buf(kChunk);
    for (;;) {
        // Refills only when the last piece is used up. With no input left the loop still calls
        // inflate, which may hold output that did not fit the buffer.
        if (zs.avail_in == 0 && in.remaining > 0) {
            auto got = in(std::span<std::uint8_t>(in_buf));
            if (!got) return io_fail(got.error());
            zs.next_in = in_buf.data();
            zs.avail_in = static_cast<uInt>(*got);
        }
        zs.next_out = out_buf.data();
        zs.avail_out = static_cast<uInt>(out_buf.size());
        const int ret = ::inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = out_buf.size() - zs.avail_out;
        if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR) return damaged(zs.msg != nullptr ? zs.msg : "invalid deflate data");
        if (ret == Z_MEM_ERROR) return damaged("out of memory");
        if (produced > 0 && !out(std::string_view(reinterpret_cast<const char*>(out_buf.data()), produced))) {
            return io_fail(IoError::stopped());
        }
        // Compressed bytes left after the end of the stream are ignored.
        if (ret == Z_STREAM_END) return {};
        // Room left in the output buffer shows that the decoder had nothing more to give, so the
        // stream was cut short. A full buffer may only mean that more is pending, and the loop
        // goes on.
        if (zs.avail_in == 0 && in.remaining == 0 && zs.avail_out > 0) return damaged("unexpected end of data");
        // Z_BUF_ERROR just says that this call made no progress, which is no damage in itself.
        if (ret != Z_OK && ret != Z_BUF_ERROR) return damaged("invalid deflate data");
    }
}

}  // namespace

// The sink gets data before the final size and CRC checks have run, so on an error the caller must
// discard what it received.
IoStatus ZipArchive::read_entry(const ZipEntry& e, const ZipSink& sink, const CancelFlag& cancel) const {
    const State& s = *state_;
    if (e.encrypted) return damaged("encrypted entries cannot be read");
    if (e.method != kZipStored && e.method != kZipDeflate && e.method != kZipDeflate64) {
        return damaged(fmt::format("compression method {} is not supported", e.method));
    }
    if (auto built = s.build_local_offsets(); !built) return damaged(built.error());

    // The member's bytes must lie between its local header and the next entry's (or the
    // central directory): entries that share bytes are refused, so no read unpacks more
    // than the archive holds.
    const auto& offsets = *s.local_offsets;
    // With offsets 0, 500, 500, 900, the entry at 500 is found twice and refused, the one at 0 is
    // bounded by 500, and the one at 900 by the directory's start.
    const auto [first, last] = std::equal_range(offsets.begin(), offsets.end(), e.local_header_offset);
    if (first == last) return damaged("entry is not in the central directory");
    if (last - first > 1) return damaged("entries overlap");
    const std::uint64_t bound = last == offsets.end() ? s.cd_offset : *last;

    std::array<std::uint8_t, kLocalSize> local{};
    std::string error;
    if (bound - e.local_header_offset < kLocalSize) return damaged("entries overlap");
    if (!s.read(e.local_header_offset, local.data(), local.size(), error)) return damaged(error);
    if (le32(local.data()) != kLocalSig) return damaged("bad local header signature");
    // The name and extra lengths come from the local header, as they may differ from the
    // directory's. A header at 500 with lengths 8 and 28 puts the data at 566; if the next header
    // is at 900, at most 334 compressed bytes fit.
    const std::uint64_t data_start = e.local_header_offset + kLocalSize + le16(local.data() + 26) + le16(local.data() + 28);
    if (data_start > bound || e.compressed_size > bound - data_start) return damaged("entries overlap");
    if (e.method == kZipStored && e.compressed_size != e.uncompressed_size) return damaged("stored entry sizes differ");

    if (cancel.is_set()) return io_fail(IoError::cancelled());
    MemberInput in{s, cancel, data_start, e.compressed_size};
    MemberOutput out{sink, cancel, e.uncompressed_size};
    IoStatus done;
    if (e.method == kZipStored) {
        done = copy_stored(in, out);
    } else if (e.method == kZipDeflate) {
        done = inflate_deflate(in, out);
    } else {
        // Passed by reference so that the counts, the CRC and the flags end up in this `out`,
        // where the checks below read them.
        done = inflate_raw(DeflateVariant::Deflate64, std::ref(in), std::ref(out));
    }
    // The order matters: a cancelled, overlong or stopped output also makes the decoder fail, so
    // these causes are tested before its own error is returned.
    if (out.cancelled || (!done && cancel.is_set())) return io_fail(IoError::cancelled());
    if (out.too_long) return damaged("the entry holds more data than its stored size");
    if (out.stopped) return io_fail(IoError::stopped());
    if (!done) return done;
    // Output beyond the declared size was caught above, so a difference here can only mean too
    // little.
    if (out.produced != e.uncompressed_size) return damaged("the entry holds less data than its stored size");
    if (out.crc != e.crc32) return damaged("CRC-32 mismatch");
    return {};
}

}  // namespace quorvel
