// A 7z reader over a file: walks the regular-file entries in order and reads their bytes. The
// format keeps its index at the end of the file, so the file is read with seeks. Like the tar
// reader, only data is handed out; the archive library never writes to the disk, so entry paths
// and links cannot reach the file system. Progress counts archive bytes read; the cancel flag is
// checked before every read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "decompress/tar.h"  // TarEntry
#include "error.h"
#include "jobs.h"

namespace quorvel {

class SevenZipReader {
public:
    static IoResult<SevenZipReader> open(const std::filesystem::path& path, const CancelFlag& cancel,
                                         const ProgressPair& progress);

    SevenZipReader(SevenZipReader&&) noexcept;
    SevenZipReader& operator=(SevenZipReader&&) noexcept;
    ~SevenZipReader();

    // The next regular-file entry (folders, links and other kinds are skipped), or none at the end.
    IoResult<std::optional<TarEntry>> next_file();
    // Bytes of the current entry; 0 at its end.
    IoResult<std::size_t> read_data(std::span<std::uint8_t> buf);

    struct State;

private:
    explicit SevenZipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvel
