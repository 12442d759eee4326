// A tar reader over any ByteReader (the plain bytes of a file, or a decoder of a compressed
// one): walks the regular-file entries in order and reads their bytes. Only the data is handed
// out; nothing is ever written to the disk by the archive library, so entry paths and links in
// the archive cannot reach the file system. Formats: ustar, GNU (long names, sparse) and pax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "decompress/reader.h"
#include "error.h"

namespace quorvel {

struct TarEntry {
    std::string path;                       // as text (UTF-8)
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // 100-ns units since 1601-01-01 UTC
};

// The file-time value of a tar header's modification time in seconds since 1970; none when
// it lies outside the 64-bit file-time range.
std::optional<std::uint64_t> tar_time_to_file_time(std::int64_t seconds);

class TarReader {
public:
    static IoResult<TarReader> open(std::unique_ptr<ByteReader> input);

    TarReader(TarReader&&) noexcept;
    TarReader& operator=(TarReader&&) noexcept;
    ~TarReader();

    // The next regular-file entry (other kinds are skipped), or none at the end of the archive.
    // A path that is not valid text fails.
    IoResult<std::optional<TarEntry>> next_file();
    // Bytes of the current entry; 0 at its end.
    IoResult<std::size_t> read_data(std::span<std::uint8_t> buf);

    struct State;

private:
    explicit TarReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvel
