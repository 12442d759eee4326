// The zip archive reader: the central directory (with the ZIP64 records), entry names (code
// page 437 unless the entry says UTF-8), DOS times taken as UTC, and member reads (stored,
// deflate, Deflate64) checked against the stored size and CRC-32.
//
// Everything read from the file is bounds-checked against the file's size before it is used:
// a damaged, truncated or hostile archive gives an error text, never a crash or an allocation
// larger than the file. Error texts are lower-case phrases without a period; callers put them
// into their own message.
//
// A ZipArchive is used by one thread at a time (it caches what it has parsed); move it freely.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "jobs.h"

namespace quorvel {

// Compression methods as stored in the headers.
inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflate = 8;
inline constexpr std::uint16_t kZipDeflate64 = 9;

struct ZipEntry {
    std::string name;                 // UTF-8
    bool is_directory = false;        // the name ends with "/" or "\"
    bool is_symlink = false;          // a Unix symbolic link by its mode in the external attributes
    bool encrypted = false;           // general-purpose flag bit 0
    std::uint16_t method = 0;
    std::uint16_t flags = 0;          // general-purpose flags
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    // The stored DOS date and time as if they were UTC, in 100-ns units since 1601-01-01;
    // none when they do not form a valid date and time.
    std::optional<std::uint64_t> modified;
    std::uint32_t external_attributes = 0;
    std::uint8_t made_by_system = 0;  // upper byte of "version made by" (3: Unix)
};

// Receives unpacked bytes in order; answers false to stop the read.
using ZipSink = std::function<bool(std::string_view)>;

class ZipArchive {
public:
    // Opens a zip file and reads its end records. The error text is the reason (for example
    // "no end of central directory record").
    static std::expected<ZipArchive, std::string> open(const std::filesystem::path& path);
    // The same over bytes held in memory.
    static std::expected<ZipArchive, std::string> open_bytes(std::string bytes);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // The number of entries the end record gives (checked against the central directory's
    // size, so it never exceeds what the file can hold).
    std::uint64_t entry_count() const;

    // Entry i (0-based, below entry_count()) of the central directory, in archive order.
    // Entries are parsed on first use; a damaged entry gives an error.
    std::expected<ZipEntry, std::string> entry(std::uint64_t i) const;

    // The first entry whose decoded name equals `name` byte for byte; a missing member gives
    // the error "“name” is not in the archive".
    std::expected<ZipEntry, std::string> find(std::string_view name) const;

    // Unpacks the entry's bytes into `sink`. Before every read of the member's compressed
    // bytes and before every hand-over to the sink the cancel flag is checked (set:
    // IoError::cancelled()). The unpacked size and the CRC-32 must match the central
    // directory; a damaged member, an encrypted one or a method other than stored, deflate and
    // Deflate64 is an InvalidData error with the reason. When the sink answers false the read
    // ends with IoError::stopped() (the caller knows its own reason).
    IoStatus read_entry(const ZipEntry& entry, const ZipSink& sink, const CancelFlag& cancel) const;

    struct State;

private:
    explicit ZipArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The DOS date and time fields taken as UTC, in 100-ns units since 1601-01-01; none when the
// month, day, hour, minute or seconds are out of range (seconds are stored halved, 0..29).
std::optional<std::uint64_t> dos_time_to_file_time(std::uint16_t dos_date, std::uint16_t dos_time);

}  // namespace quorvel
