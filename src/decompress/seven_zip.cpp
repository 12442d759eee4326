/*
 * Reads the regular files of a 7z archive through libarchive, which gets the file's bytes from
 * callbacks defined here. open() sets up the handle and callbacks, next_file() moves to an entry,
 * and read_data() then returns that entry's content until it gives 0. These calls share one State
 * with the descriptor, read buffer, cancel flag and progress. A failing read callback stores its
 * cause there, so the caller gets that cause instead of the library's text.
 */
#include "decompress/seven_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "decompress/decompress.h"
#include "utf8.h"

namespace quorvel {

namespace {

constexpr std::size_t kReadBuffer = 1'048'576;

IoError damaged(struct archive* a, std::string_view fallback) {
    const char* text = archive_error_string(a);
    return IoError{IoErrorKind::InvalidData,
                   damaged_archive_message("7z", text && *text ? std::string_view(text) : fallback), 0};
}

}  // namespace

// The library keeps the raw address of this object as its callback data, so it must stay where it
// is on the heap; moving a reader moves only the pointer to it.
struct SevenZipReader::State {
    struct archive* a = nullptr;
    int fd = -1;
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(0);
    std::vector<std::uint8_t> buffer;
    std::optional<IoError> input_error;  // the file's own error (or "cancelled"), told instead

    ~State() {
        if (a) archive_read_free(a);
        if (fd >= 0) ::close(fd);
    }

    static la_ssize_t read_callback(struct archive* a, void* client, const void** out) {
        auto* self = static_cast<State*>(client);
        if (self->cancel.is_set()) {
            self->input_error = IoError::cancelled();
            archive_set_error(a, ECANCELED, "cancelled");
            return -1;
        }
        for (;;) {
            const ssize_t n = ::read(self->fd, self->buffer.data(), self->buffer.size());
            if (n >= 0) {
                self->progress.done.add(static_cast<std::uint64_t>(n));
                *out = self->buffer.data();
                // At the end of the file n is 0, which is also how the library is told that the
                // input has ended.
                return n;
            }
            if (errno == EINTR) continue;
            self->input_error = IoError::from_errno(errno);
            archive_set_error(a, errno, "%s", self->input_error->message.c_str());
            return -1;
        }
    }

    static la_int64_t seek_callback(struct archive*, void* client, la_int64_t offset, int whence) {
        auto* self = static_cast<State*>(client);
        const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence);
        // Progress follows the file position, so bytes read again after a seek back are not
        // counted twice: a seek to 900 and a read of 100 leave done at 1000.
        if (at >= 0) self->progress.done.store(static_cast<std::uint64_t>(at));
        return at < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(at);
    }

    static la_int64_t skip_callback(struct archive* a, void* client, la_int64_t request) {
        const la_int64_t before = ::lseek(static_cast<State*>(client)->fd, 0, SEEK_CUR);
        const la_int64_t after = seek_callback(a, client, request, SEEK_CUR);
        // The library expects the distance moved: from 1000, a request of 500 ends at 1500 and
        // gives 500. On failure, 0 means nothing was skipped, and the library reads through the
        // bytes instead.
        return before < 0 || after < 0 ? 0 : after - before;
    }

    IoError failure(std::string_view fallback) const {
        if (input_error) return *input_error;
        return damaged(a, fallback);
    }
};

// The special members are defined here because the header only declares State, and unique_ptr
// needs the full type to delete it.
SevenZipReader::SevenZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
SevenZipReader::SevenZipReader(SevenZipReader&&) noexcept = default;
SevenZipReader& SevenZipReader::operator=(SevenZipReader&&) noexcept = default;
SevenZipReader::~SevenZipReader() = default;

IoResult<SevenZipReader> SevenZipReader::open(const std::filesystem::path& path, const CancelFlag& cancel,
                                              const ProgressPair& progress) {
    auto state = std::make_unique<State>();
    state->cancel = cancel;
    state->progress = progress;
    state->buffer.resize(kReadBuffer);
    state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (state->fd < 0) return io_fail(IoError::from_errno(errno));
    struct stat st{};
    if (::fstat(state->fd, &st) == 0) progress.total.store(static_cast<std::uint64_t>(st.st_size));
    state->a = archive_read_new();
    if (!state->a) return io_fail(IoError::other("out of memory"));
    // Only the 7z format: nothing else is recognised behind the name.
    if (archive_read_support_format_7zip(state->a) != ARCHIVE_OK) return io_fail(damaged(state->a, "7z support is missing"));
    archive_read_set_seek_callback(state->a, &State::seek_callback);
    archive_read_set_read_callback(state->a, &State::read_callback);
    archive_read_set_skip_callback(state->a, &State::skip_callback);
    archive_read_set_callback_data(state->a, state.get());
    // Opening already reads input, so the callbacks and their data must be set before it; a cancel
    // flag set early comes back from here as cancelled.
    if (archive_read_open1(state->a) != ARCHIVE_OK) return io_fail(state->failure("the 7z archive cannot be read"));
    return SevenZipReader(std::move(state));
}

IoResult<std::optional<TarEntry>> SevenZipReader::next_file() {
    for (;;) {
        struct archive_entry* e = nullptr;
        const int rc = archive_read_next_header(state_->a, &e);
        if (rc == ARCHIVE_EOF) return std::optional<TarEntry>();
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return io_fail(state_->failure("the 7z archive is damaged"));
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr) continue;
        const char* name = archive_entry_pathname_utf8(e);
        // Without a UTF-8 form the stored name is taken as it is, and the validity check below
        // decides whether it can be used.
        if (!name) name = archive_entry_pathname(e);
        if (!name) return io_fail(IoError{IoErrorKind::InvalidData, "a member's path cannot be read", 0});
        TarEntry entry;
        entry.path = name;
        if (!utf8::is_valid(entry.path)) {
            return io_fail(IoError{IoErrorKind::InvalidData, "a member's path is not valid text", 0});
        }
        const la_int64_t size = archive_entry_size(e);
        entry.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        // An mtime of 1 becomes 116444736010000000; modified stays empty when the time is missing
        // or out of range.
        if (archive_entry_mtime_is_set(e)) entry.modified = tar_time_to_file_time(archive_entry_mtime(e));
        return std::optional<TarEntry>(std::move(entry));
    }
}

IoResult<std::size_t> SevenZipReader::read_data(std::span<std::uint8_t> buf) {
    if (buf.empty()) return 0;
    // Checked here too, since the library can serve decoded bytes it already holds without calling
    // read_callback.
    if (state_->cancel.is_set()) return io_fail(IoError::cancelled());
    const la_ssize_t n = archive_read_data(state_->a, buf.data(), buf.size());
    if (n < 0) return io_fail(state_->failure("the 7z archive is damaged"));
    return static_cast<std::size_t>(n);
}

}  // namespace quorvel
