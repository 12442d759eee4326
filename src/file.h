// Byte sources: the read-only bytes of one opened file, of any size, however they are fetched
// (memory-mapped windows, a read thread with a block cache, positional reads, or nothing for an
// empty file), and the views that range reads hand out. A source never changes its length after
// it was opened: a file that grows or is replaced is opened again as a new source.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"

namespace quorvel {

// A file time: 100-nanosecond units since 1601-01-01 UTC (the scale the recovery journal and
// the session records store).
using FileTime = std::uint64_t;

// The file time of a POSIX timestamp.
FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds);

// The reader under a worker-kind source: fills the whole buffer from `offset` or fails.
// Implementations must allow concurrent calls with independent offsets (the "chunk-loader"
// thread and direct readers call at the same time).
class ReadAt {
public:
    virtual ~ReadAt() = default;
    virtual IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

// The positional read loop over an open descriptor: reads until `buffer` is full. A read of
// 0 bytes fails with kind UnexpectedEof "file shrank while open"; other failures are returned
// as the system reports them.
IoStatus pread_exact(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

// The local-file reader: owns the descriptor and closes it when dropped.
class LocalFileReader final : public ReadAt {
public:
    explicit LocalFileReader(int fd) : fd_(fd) {}
    ~LocalFileReader() override;
    LocalFileReader(const LocalFileReader&) = delete;
    LocalFileReader& operator=(const LocalFileReader&) = delete;
    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    int fd_;
};

class MapWindow;

// A buffer for one read of a long range: not zeroed, since the read fills every byte, and on a
// 64-byte boundary, since the kernel copies into a buffer that starts 16 bytes past a 32-byte
// boundary at about half the speed on some processors, and a heap block may start there. Not
// page-aligned: the padding would put every such buffer past the C library's adaptive mmap
// threshold, and each read would map, fault in and unmap fresh pages.
struct ReadBufferFree {
    void operator()(std::uint8_t* bytes) const noexcept;
};
using ReadBuffer = std::unique_ptr<std::uint8_t[], ReadBufferFree>;
ReadBuffer make_read_buffer(std::size_t size);

// The result of a range read. Whatever it borrows it keeps alive: a mapped window, an
// add-buffer chunk, or its own copy. Cheap to move.
class ByteView {
public:
    enum class Form { Borrowed, Owned, Window };

    ByteView() = default;  // an empty borrowed view
    // Bytes owned elsewhere; `keep_alive` (may be empty for static or outliving storage) holds
    // their owner for as long as the view lives.
    static ByteView borrowed(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep_alive = {});
    static ByteView owned(std::vector<std::uint8_t> bytes);
    // Owned bytes in a read buffer, for reads that fill every byte themselves: a vector would
    // zero all of a long buffer first, only for the read to write it again.
    static ByteView owned(ReadBuffer bytes, std::size_t size);
    // `length` bytes at `offset` inside a shared mapped window.
    static ByteView window(std::shared_ptr<const MapWindow> window, std::size_t offset, std::size_t length);

    Form form() const { return form_; }
    std::span<const std::uint8_t> as_slice() const { return {data(), size_}; }
    std::string_view as_chars() const { return {reinterpret_cast<const char*>(data()), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Owned as a vector: moved out; an owned buffer, borrowed and window: copied.
    std::vector<std::uint8_t> into_vec() &&;

private:
    // An owned buffer is held by keep_ and seen through ptr_, like borrowed bytes.
    const std::uint8_t* data() const { return form_ == Form::Owned && !keep_ ? owned_.data() : ptr_; }

    Form form_ = Form::Borrowed;
    const std::uint8_t* ptr_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> owned_;
    std::shared_ptr<const void> keep_;
};

// A read either gives bytes or answers "unavailable" (no detail: the bytes are not at hand, or
// the read failed and its error was dropped).
using MaybeView = std::optional<ByteView>;

// Sizes of the mapped windows. The defaults are the program's; tests shrink them (the step must
// be a multiple of the page size) so that windows, overlaps and eviction show on small files.
struct MapLayout {
    std::uint64_t window_step = 268'435'456;    // 256 MiB between window starts
    std::uint64_t window_length = 301'989'888;  // 288 MiB per window: 32 MiB overlap
    std::size_t max_windows = 6;                // windows kept in the cache
};

// One read-only mapping of the file, shared by reference count; unmapped when the last holder
// (the cache or a view) lets go.
class MapWindow {
public:
    ~MapWindow();
    MapWindow(const MapWindow&) = delete;
    MapWindow& operator=(const MapWindow&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t length() const { return length_; }
    std::uint64_t file_offset() const { return file_offset_; }
    // Lowest file offset whose page was lost to a truncation while mapped (UINT64_MAX: none).
    std::uint64_t lost_from() const;

private:
    friend IoResult<std::shared_ptr<const MapWindow>> map_window(const class MappedFile& file, std::uint64_t n);
    MapWindow() = default;
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    std::uint64_t file_offset_ = 0;
    int guard_slot_ = -1;
    std::shared_ptr<std::atomic<std::uint64_t>> lost_;  // shared with the fault guard
};

// The payload of a mapped source: the open file and up to `max_windows` cached windows.
class MappedFile {
public:
    // Takes ownership of `fd`.
    MappedFile(int fd, std::uint64_t size, MapLayout layout = {});
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    const MapLayout& layout() const { return layout_; }

    // [a, b) with a <= b <= size: a window view when the range ends inside the window that holds
    // a, else an owned copy read positionally. The view's pages are faulted in here, so that a
    // truncation by another program shows now: a range reaching into bytes it took away fails
    // with "file shrank while open" (kind UnexpectedEof) instead of reading zeros later.
    IoResult<ByteView> read_range(std::uint64_t a, std::uint64_t b) const;
    // Positional read loop on the file, not through the windows.
    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

    // Window numbers currently cached, in cache order (inspection for tests and diagnostics).
    std::vector<std::uint64_t> cached_windows() const;

private:
    friend IoResult<std::shared_ptr<const MapWindow>> map_window(const MappedFile& file, std::uint64_t n);
    struct Entry {
        std::shared_ptr<const MapWindow> window;
        std::uint64_t number;
        std::uint64_t last_use;
    };
    IoResult<ByteView> checked_view(std::shared_ptr<const MapWindow> w, std::uint64_t a, std::uint64_t b) const;

    int fd_;
    std::uint64_t size_;
    MapLayout layout_;
    mutable std::mutex windows_mutex_;
    mutable std::vector<Entry> windows_;
    mutable std::atomic<std::uint64_t> clock_{0};
};

// Window n of `file`: from n * step for min(length, size - n * step) bytes, cached (the least
// recently used of a full cache is dropped; views that hold it stay valid).
IoResult<std::shared_ptr<const MapWindow>> map_window(const MappedFile& file, std::uint64_t n);

// Random-access input of the comparison engines.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    virtual std::uint64_t len() const = 0;
    bool is_empty() const { return len() == 0; }
    // True when the buffer was filled; the error is dropped.
    virtual bool read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;
};

class ReadWorker;
class RequestSender;

enum class SourceKind { Empty, Mapped, Worker };

class ByteSource;
using SharedSource = std::shared_ptr<const ByteSource>;

// Knobs for tests (and the few callers that need them); every field left empty takes the
// program's default. The force flags, when given, win over the installed EngineSettings.
struct SourceTuning {
    MapLayout map;
    std::optional<std::uint64_t> block_size;      // default 64 KiB local, 256 KiB remote
    std::optional<std::uint64_t> cache_capacity;  // in blocks; default 64 MiB / block_size
    std::optional<std::uint64_t> max_run;         // blocks per worker read; default 16
    std::optional<std::uint64_t> direct_limit;    // direct reads this long bypass the cache; 1 MiB
    std::optional<bool> force_chunked;            // default: EngineSettings::force_chunked
    std::optional<bool> force_pread;              // default: EngineSettings::force_pread
    std::optional<bool> remote_drive;             // default: is_remote_drive(path)
};

class ByteSource final {
public:
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // A worker-kind source over a remote reader (256 KiB blocks, remote); size 0 gives an
    // empty source and drops the reader.
    static SharedSource from_remote_reader(std::unique_ptr<ReadAt> reader, std::uint64_t size,
                                           std::optional<FileTime> modified);
    static SharedSource from_remote_reader(std::unique_ptr<ReadAt> reader, std::uint64_t size,
                                           std::optional<FileTime> modified, const SourceTuning& tuning);
    // An empty source without a path (a document with no file yet).
    static SharedSource empty();

    SourceKind kind() const { return kind_; }
    // "empty", "mmap", "chunked" or "pread", as the status bar names the kind.
    std::string_view kind_name() const;
    bool is_empty_kind() const { return kind_ == SourceKind::Empty; }
    bool is_mapped() const { return kind_ == SourceKind::Mapped; }
    bool is_worker() const { return kind_ == SourceKind::Worker; }
    // Worker kind whose reads all happen in the caller's thread.
    bool is_positional() const;
    // Worker kind over a remote reader.
    bool is_remote() const;
    // Worker kind that queues block requests (the user interface's reads may be "unavailable").
    bool is_chunked() const { return is_worker() && !is_positional(); }

    const MappedFile* mapped() const { return mapped_.get(); }
    // Thread-safe shared state of the worker kind (null for other kinds).
    ReadWorker* worker() const { return worker_.get(); }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    const std::optional<FileTime>& modified() const { return modified_; }

    // [a, min(b, size)). direct clear: read_cached. direct set: empty view for an empty range,
    // a mapped view, or the worker's direct read (owned); never waits for another thread.
    MaybeView read_range(std::uint64_t a, std::uint64_t b, bool direct) const;
    // The user interface's read: never blocks on I/O for a chunked source; missing blocks are
    // requested and the answer is "unavailable" at once.
    MaybeView read_cached(std::uint64_t a, std::uint64_t b) const;
    // Fills `buffer` from `offset`, bypassing the block cache and the windows.
    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // Worker kind: replaces the notifier called after each loaded batch; other kinds drop it.
    void set_notifier(RepaintNotifier callback) const;

private:
    friend IoResult<SharedSource> open_source(const std::filesystem::path&, bool, const SourceTuning&);
    ByteSource();
    MaybeView read_mapped(std::uint64_t a, std::uint64_t b) const;
    MaybeView read_worker_direct(std::uint64_t a, std::uint64_t b) const;

    SourceKind kind_ = SourceKind::Empty;
    std::unique_ptr<MappedFile> mapped_;
    std::unique_ptr<RequestSender> sender_;
    std::shared_ptr<ReadWorker> worker_;
    std::optional<std::filesystem::path> path_;
    std::uint64_t size_ = 0;
    std::optional<FileTime> modified_;
};

// Opens a local file: empty, mapped, or a worker (chunked when `chunked` is asked for, on a
// remote or removable drive, when chunked reads are forced (EngineSettings, QUORVEL_FORCE_CHUNKED),
// or when the first window cannot be mapped; positional reads when they are forced
// (QUORVEL_FORCE_PREAD)). A folder gives the error
// "path is a directory" (kind Other).
IoResult<SharedSource> open_source(const std::filesystem::path& path, bool chunked);
IoResult<SharedSource> open_source(const std::filesystem::path& path, bool chunked, const SourceTuning& tuning);

// A source seen as a ByteInput: len is its size; a read is true when
// ByteSource::read_exact_at succeeded.
class SourceInput final : public ByteInput {
public:
    explicit SourceInput(SharedSource source) : source_(std::move(source)) {}
    std::uint64_t len() const override { return source_->size(); }
    bool read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    const SharedSource& source() const { return source_; }

private:
    SharedSource source_;
};

}  // namespace quorvel
