/*
 * Opens a file or a remote reader as a source of fixed size and serves its byte ranges from mapped
 * windows or a read worker. The kind is settled once, at opening, and later reads dispatch on it.
 * A mapped read finds or maps the window holding its first byte, faults the pages in and returns a
 * view sharing that window, or copies with pread when the range runs past it. Because such views
 * share ownership, evicting a window or dropping the source leaves them valid.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "file/paths.h"
#include "file/read_worker.h"
#include "platform/mapping_guard.h"
#include "settings.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kLocalBlockSize = 65'536;
constexpr std::uint64_t kRemoteBlockSize = 262'144;
// Larger than any real file offset, so "nothing lost" needs no separate flag beside the atomic.
constexpr std::uint64_t kNoLoss = std::numeric_limits<std::uint64_t>::max();

IoError shrank() { return IoError::eof("file shrank while open"); }

ReadWorkerTuning worker_tuning(const SourceTuning& t) {
    return ReadWorkerTuning{t.cache_capacity, t.max_run, t.direct_limit};
}

}  // namespace

// The constant is the distance from 1601 to 1970 in 100 ns units. One second and 250 ns give
// 10'000'000 + 2 + the constant: the remaining 50 ns are cut off. Times before 1601 come out
// negative and become 0, since FileTime is unsigned.
FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::int64_t kUnixEpochIn1601 = 116'444'736'000'000'000;
    const std::int64_t ticks = seconds * 10'000'000 + nanoseconds / 100 + kUnixEpochIn1601;
    return ticks < 0 ? 0 : static_cast<FileTime>(ticks);
}

// pread may return fewer bytes than asked, so the loop goes on from `done` until the buffer is
// full. An empty buffer succeeds without a system call. After a failure the front of the buffer
// may already be overwritten.
IoStatus pread_exact(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            // A signal interrupted the call before it read anything; `done` is unchanged, so the
            // same request is repeated.
            if (errno == EINTR) continue;
            return io_fail(IoError::from_errno(errno));
        }
        if (n == 0) return io_fail(shrank());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

LocalFileReader::~LocalFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

IoStatus LocalFileReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return pread_exact(fd_, offset, buffer);
}

// ---- ByteView ----

ByteView ByteView::borrowed(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> keep_alive) {
    ByteView v;
    v.form_ = Form::Borrowed;
    v.ptr_ = bytes.data();
    v.size_ = bytes.size();
    v.keep_ = std::move(keep_alive);
    return v;
}

ByteView ByteView::owned(std::vector<std::uint8_t> bytes) {
    ByteView v;
    // ptr_ stays null in this form, and data() asks owned_ each time. A stored pointer would go
    // wrong when the view is copied, because the copy's vector has its own storage.
    v.form_ = Form::Owned;
    v.size_ = bytes.size();
    v.owned_ = std::move(bytes);
    return v;
}

namespace {
constexpr std::align_val_t kReadBufferAlignment{64};
}

// Memory from the aligned operator new[] must go back through the delete that takes the same
// alignment, so the default deleter of unique_ptr would not do.
void ReadBufferFree::operator()(std::uint8_t* bytes) const noexcept { ::operator delete[](bytes, kReadBufferAlignment); }

ReadBuffer make_read_buffer(std::size_t size) {
    return ReadBuffer(static_cast<std::uint8_t*>(::operator new[](size, kReadBufferAlignment)));
}

ByteView ByteView::owned(ReadBuffer bytes, std::size_t size) {
    ByteView v;
    v.form_ = Form::Owned;
    v.ptr_ = bytes.get();
    v.size_ = size;
    // The shared pointer takes over the buffer's deleter along with the buffer. A set keep_ is
    // also what tells this form from the vector form in data() and into_vec(). ptr_ had to be read
    // earlier, as the move empties `bytes`.
    v.keep_ = std::shared_ptr<const void>(std::move(bytes));
    return v;
}

ByteView ByteView::window(std::shared_ptr<const MapWindow> window, std::size_t offset, std::size_t length) {
    ByteView v;
    v.form_ = Form::Window;
    v.ptr_ = window->data() + offset;
    v.size_ = length;
    v.keep_ = std::move(window);
    return v;
}

// Only the vector form can give its storage away; a read buffer has another allocator and deleter,
// so it is copied like borrowed and mapped bytes. The size is cleared so that the emptied view
// does not claim bytes it no longer has.
std::vector<std::uint8_t> ByteView::into_vec() && {
    if (form_ == Form::Owned && !keep_) {
        size_ = 0;
        return std::move(owned_);
    }
    return std::vector<std::uint8_t>(ptr_, ptr_ + size_);
}

// ---- mapped windows ----

MapWindow::~MapWindow() {
    // The guard goes before the mapping: once unmapped, the address range may be reused by an
    // unrelated mapping, which the slot must not cover. lost_ is a member and so outlives this
    // body, keeping the guard's counter valid until the slot is released.
    platform::unguard_mapping(guard_slot_);
    if (data_ != nullptr && length_ > 0) ::munmap(const_cast<std::uint8_t*>(data_), length_);
}

std::uint64_t MapWindow::lost_from() const { return lost_ ? lost_->load(std::memory_order_relaxed) : kNoLoss; }

MappedFile::MappedFile(int fd, std::uint64_t size, MapLayout layout) : fd_(fd), size_(size), layout_(layout) {
    // Eviction in map_window picks a victim from a full list, and a limit of 0 would make an empty
    // list count as full. A window shorter than the step would leave gaps between windows that no
    // mapping covers.
    if (layout_.max_windows == 0) layout_.max_windows = 1;
    if (layout_.window_length < layout_.window_step) layout_.window_length = layout_.window_step;
}

MappedFile::~MappedFile() {
    {
        std::lock_guard lock(windows_mutex_);
        // This drops only the cache's references. Views still held elsewhere keep their windows,
        // and a mapping stays usable after its descriptor is closed.
        windows_.clear();
    }
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::uint64_t> MappedFile::cached_windows() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::uint64_t> out;
    for (const Entry& e : windows_) out.push_back(e.number);
    return out;
}

// The lock is held across the lookup and the mmap, so two threads asking for the same new window
// map it once. The stamp orders uses for eviction.
IoResult<std::shared_ptr<const MapWindow>> map_window(const MappedFile& file, std::uint64_t n) {
    const std::uint64_t stamp = file.clock_.fetch_add(1, std::memory_order_relaxed);
    // A window pushed out of the cache is unmapped once the lock is released (it is declared
    // first, so it goes last): unmapping a window whose pages are in takes about ten
    // milliseconds, and every read of the file waits for this lock. A document kept open, whose
    // walk of the whole file pushes out a window at every step, stalled all the walk's threads.
    std::shared_ptr<const MapWindow> evicted;
    std::lock_guard lock(file.windows_mutex_);
    for (MappedFile::Entry& e : file.windows_) {
        if (e.number == n) {
            e.last_use = stamp;
            return e.window;
        }
    }
    const std::uint64_t step = file.layout_.window_step;
    // The division comes first so that n * step cannot overflow. The product then refuses a window
    // starting at the end: for a file of exactly one step, n = 1 passes the first test and fails
    // the second. With the default layout and a 300 MiB file, window 1 starts at 256 MiB and is 44
    // MiB long.
    if (n > file.size_ / step || n * step >= file.size_) return io_fail(IoError::from_errno(EINVAL));
    const std::uint64_t offset = n * step;
    const std::uint64_t length = std::min(file.layout_.window_length, file.size_ - offset);
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd_, static_cast<off_t>(offset));
    if (p == MAP_FAILED) return io_fail(IoError::from_errno(errno));

    // Allocated on its own so that its address, which the guard receives, stays the same when
    // ownership moves into the window.
    auto lost = std::make_shared<std::atomic<std::uint64_t>>(kNoLoss);
    const int slot = platform::guard_mapping(p, length, offset, lost.get());
    if (slot < 0) {
        // An unguarded window could bring the process down on a truncation; refuse it, so the
        // open falls back to the read worker and later reads answer "unavailable".
        ::munmap(p, length);
        return io_fail(IoError::other("too many mapped windows"));
    }
    std::shared_ptr<MapWindow> window(new MapWindow());
    window->data_ = static_cast<const std::uint8_t*>(p);
    window->length_ = length;
    window->file_offset_ = offset;
    window->lost_ = std::move(lost);
    window->guard_slot_ = slot;

    auto& list = file.windows_;
    if (list.size() >= file.layout_.max_windows) {
        // Finds the entry with the smallest stamp; for stamps 7, 3, 9 that is index 1. The last
        // entry then fills the gap, so the list's order says nothing about age.
        std::size_t victim = 0;
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i].last_use < list[victim].last_use) victim = i;
        }
        evicted = std::move(list[victim].window);
        list[victim] = std::move(list.back());
        list.pop_back();
    }
    list.push_back({window, n, stamp});
    return std::shared_ptr<const MapWindow>(std::move(window));
}

// [a, b) must lie inside `w`; the caller checks this.
IoResult<ByteView> MappedFile::checked_view(std::shared_ptr<const MapWindow> w, std::uint64_t a,
                                            std::uint64_t b) const {
    const std::size_t offset = static_cast<std::size_t>(a - w->file_offset());
    const std::size_t length = static_cast<std::size_t>(b - a);
    // Fault the pages in here, so that bytes a truncation took away are noticed by this read
    // and not handed out as zeros.
    platform::touch_pages(w->data() + offset, length);
    // Read only after the pages were touched, since touching is what brings a loss to light.
    const std::uint64_t lost = w->lost_from();
    if (lost != kNoLoss) {
        if (b > lost) return io_fail(shrank());
        // A recorded loss works in whole pages, but a file can end inside one, and the rest of
        // that page reads as zeros without a fault. With 4096-byte pages and a file cut to 5000
        // bytes, the loss starts at 8192; a read of [4096, 6000) passes the test above and is
        // refused here because 5000 < 6000.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < b) return io_fail(shrank());
    }
    return ByteView::window(std::move(w), offset, length);
}

IoResult<ByteView> MappedFile::read_range(std::uint64_t a, std::uint64_t b) const {
    if (b > size_) b = size_;
    if (a >= b) return ByteView();
    const std::uint64_t step = layout_.window_step;
    const std::uint64_t window_start = a - a % step;
    // The window is chosen by `a` alone, and the overlap lets ranges cross a step boundary. With
    // the defaults, 250 to 280 MiB fits window 0, which ends at 288 MiB; 250 to 300 MiB does not
    // and is copied below.
    if (b <= window_start + layout_.window_length) {
        auto window = map_window(*this, a / step);
        if (!window) return io_fail(window.error());
        return checked_view(std::move(*window), a, b);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(b - a));
    if (auto r = pread_exact(fd_, a, bytes); !r) return io_fail(r.error());
    return ByteView::owned(std::move(bytes));
}

IoStatus MappedFile::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return pread_exact(fd_, offset, buffer);
}

// ---- ByteSource ----

ByteSource::ByteSource() = default;
ByteSource::~ByteSource() {
    // Closing the channel first lets the thread finish its batch and end.
    sender_.reset();
    worker_.reset();
}

SharedSource ByteSource::empty() { return SharedSource(new ByteSource()); }

SharedSource ByteSource::from_remote_reader(std::unique_ptr<ReadAt> reader, std::uint64_t size,
                                            std::optional<FileTime> modified) {
    return from_remote_reader(std::move(reader), size, modified, SourceTuning{});
}

SharedSource ByteSource::from_remote_reader(std::unique_ptr<ReadAt> reader, std::uint64_t size,
                                            std::optional<FileTime> modified, const SourceTuning& tuning) {
    std::shared_ptr<ByteSource> source(new ByteSource());
    source->size_ = size;
    source->modified_ = modified;
    // No worker is started for an empty source, so worker_ and sender_ stay null and the kind
    // remains Empty.
    if (size == 0) return source;
    auto started = start_read_worker(std::move(reader), size, tuning.block_size.value_or(kRemoteBlockSize),
                                     /*remote=*/true, /*positional=*/false, worker_tuning(tuning));
    source->kind_ = SourceKind::Worker;
    source->sender_ = std::move(started.sender);
    source->worker_ = std::move(started.state);
    return source;
}

bool ByteSource::is_positional() const { return worker_ && worker_->positional(); }
bool ByteSource::is_remote() const { return worker_ && worker_->remote(); }

std::string_view ByteSource::kind_name() const {
    switch (kind_) {
    case SourceKind::Empty: return "empty";
    case SourceKind::Mapped: return "mmap";
    case SourceKind::Worker: return is_positional() ? "pread" : "chunked";
    }
    return "empty";
}

MaybeView ByteSource::read_mapped(std::uint64_t a, std::uint64_t b) const {
    auto r = mapped_->read_range(a, b);
    // The reason for the failure is dropped here; callers that need it use read_exact_at.
    if (!r) return std::nullopt;
    return std::move(*r);
}

MaybeView ByteSource::read_worker_direct(std::uint64_t a, std::uint64_t b) const {
    auto r = worker_->read_direct_view(a, b);
    if (!r) return std::nullopt;
    return std::move(*r);
}

MaybeView ByteSource::read_range(std::uint64_t a, std::uint64_t b, bool direct) const {
    if (!direct) return read_cached(a, b);
    b = std::min(b, size_);
    // An empty or inverted range is answered with an empty view, which is distinct from nullopt,
    // the sign for "unavailable".
    if (kind_ == SourceKind::Empty || a >= b) return ByteView();
    if (kind_ == SourceKind::Mapped) return read_mapped(a, b);
    return read_worker_direct(a, b);
}

MaybeView ByteSource::read_cached(std::uint64_t a, std::uint64_t b) const {
    b = std::min(b, size_);
    if (kind_ == SourceKind::Empty || a >= b) return ByteView();
    if (kind_ == SourceKind::Mapped) return read_mapped(a, b);
    // Positional workers read in the calling thread, so this path may wait for the disk; only the
    // chunked path below uses the request queue.
    if (worker_->positional()) return read_worker_direct(a, b);
    auto r = worker_->read_chunked(a, b, *sender_);
    if (!r) return std::nullopt;
    return ByteView::owned(std::move(*r));
}

IoStatus ByteSource::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    // Comparing against the remaining size avoids overflow in offset + length. With size 100,
    // offset 90 and a 20-byte buffer, 10 < 20 fails before anything is read, so there is no
    // partial fill.
    if (offset > size_ || size_ - offset < buffer.size()) return io_fail(IoError::eof("read past end of source"));
    switch (kind_) {
    // The size is 0 here, so only an empty buffer at offset 0 gets past the check above.
    case SourceKind::Empty: return {};
    case SourceKind::Worker: return worker_->read_exact_uncached(offset, buffer);
    case SourceKind::Mapped: return mapped_->read_exact_at(offset, buffer);
    }
    return {};
}

void ByteSource::set_notifier(RepaintNotifier callback) const {
    if (worker_) worker_->set_notifier(std::move(callback));
}

bool SourceInput::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return source_->read_exact_at(offset, buffer).has_value();
}

// ---- opening ----

IoResult<SharedSource> open_source(const std::filesystem::path& path, bool chunked) {
    return open_source(path, chunked, SourceTuning{});
}

// The descriptor has one owner at a time: this function closes it on the early returns and once a
// mapping succeeds; otherwise the LocalFileReader takes it over.
IoResult<SharedSource> open_source(const std::filesystem::path& path, bool chunked_requested,
                                   const SourceTuning& tuning) {
    // Other programs may go on writing, renaming or deleting the file: POSIX lets them.
    // O_NONBLOCK keeps a named pipe from blocking the open until a writer comes; it changes
    // nothing for reads of regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return io_fail(IoError::from_errno(err));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return io_fail(IoError::other("path is a directory"));
    }

    std::shared_ptr<ByteSource> source(new ByteSource());
    source->path_ = path;
    source->size_ = static_cast<std::uint64_t>(st.st_size);
    source->modified_ = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
    // Nothing to map or read, but the source keeps its path and modification time.
    if (source->size_ == 0) {
        ::close(fd);
        return SharedSource(std::move(source));
    }

    const EngineSettings settings = engine_settings();
    // Chunked reading stands unless the request, the force flag and the drive check all decline
    // it. It also outranks force_pread, which is looked at only when `chunked` is false.
    bool chunked = true;
    if (!chunked_requested) {
        const bool force_chunked = tuning.force_chunked.value_or(settings.force_chunked);
        if (!force_chunked) chunked = tuning.remote_drive.value_or(is_remote_drive(path));
    }
    const bool force_pread = tuning.force_pread.value_or(settings.force_pread);
    bool positional = false;
    if (!chunked) {
        if (force_pread) {
            positional = true;
        } else {
            // The mapping keeps its own descriptor so that the original stays free for the
            // worker when the first window cannot be mapped.
            const int map_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (map_fd >= 0) {
                auto mapped = std::make_unique<MappedFile>(map_fd, source->size_, tuning.map);
                // Mapping the first window now shows whether the file can be mapped at all, and
                // leaves that window cached for the first read. On failure `mapped` closes its
                // duplicate descriptor, and the code falls through to the worker with `positional`
                // still false, which means chunked reads.
                if (map_window(*mapped, 0)) {
                    ::close(fd);
                    source->kind_ = SourceKind::Mapped;
                    source->mapped_ = std::move(mapped);
                    return SharedSource(std::move(source));
                }
            }
        }
    }
    auto started = start_read_worker(std::make_unique<LocalFileReader>(fd), source->size_,
                                     tuning.block_size.value_or(kLocalBlockSize), /*remote=*/false, positional,
                                     worker_tuning(tuning));
    source->kind_ = SourceKind::Worker;
    source->sender_ = std::move(started.sender);
    source->worker_ = std::move(started.state);
    return SharedSource(std::move(source));
}

}  // namespace quorvel
