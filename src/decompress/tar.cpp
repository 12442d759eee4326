#include "decompress/tar.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "utf8.h"

namespace quorvel {

namespace {

constexpr std::size_t kFeedBuffer = 1'048'576;
constexpr std::uint64_t kUnixEpochAsFileTime = 116'444'736'000'000'000ULL;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000ULL;

IoError oversized_member() {
    return IoError{IoErrorKind::InvalidData, "a member's sparse map does not fit its size", 0};
}

// Whether every region of the entry's sparse map lies inside its stated size. A map that
// reaches past it would have the holes up to its regions filled with zeros, gigabytes of them
// for a tiny archive.
bool sparse_map_fits(struct archive_entry* e, std::uint64_t size) {
    const int regions = archive_entry_sparse_reset(e);
    for (int i = 0; i < regions; ++i) {
        la_int64_t offset = 0;
        la_int64_t length = 0;
        if (archive_entry_sparse_next(e, &offset, &length) != ARCHIVE_OK) return false;
        if (offset < 0 || length < 0) return false;
        const auto start = static_cast<std::uint64_t>(offset);
        if (start > size || static_cast<std::uint64_t>(length) > size - start) return false;
    }
    return true;
}

IoError archive_error(struct archive* a, std::string_view fallback) {
    const char* text = archive_error_string(a);
    return IoError{IoErrorKind::InvalidData, text && *text ? std::string(text) : std::string(fallback), 0};
}

}  // namespace

std::optional<std::uint64_t> tar_time_to_file_time(std::int64_t seconds) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    if (seconds >= 0) {
        const auto s = static_cast<std::uint64_t>(seconds);
        if (s > (kMax - kUnixEpochAsFileTime) / kFileTimeUnitsPerSecond) return std::nullopt;
        return s * kFileTimeUnitsPerSecond + kUnixEpochAsFileTime;
    }
    // Before 1970 but not before 1601.
    const std::uint64_t back = static_cast<std::uint64_t>(-(seconds + 1)) + 1;
    if (back > kUnixEpochAsFileTime / kFileTimeUnitsPerSecond) return std::nullopt;
    return kUnixEpochAsFileTime - back * kFileTimeUnitsPerSecond;
}

struct TarReader::State {
    struct archive* a = nullptr;
    std::unique_ptr<ByteReader> input;
    std::vector<std::uint8_t> feed;
    // The input's own error (a decoding error, "cancelled"): reported instead of the archive
    // library's summary of it.
    std::optional<IoError> input_error;
    // Bytes of the current entry not yet handed out.
    std::uint64_t remaining = 0;

    ~State() {
        if (a) archive_read_free(a);
    }

    static la_ssize_t read_callback(struct archive* a, void* client, const void** buffer) {
        auto* self = static_cast<State*>(client);
        for (;;) {
            auto n = self->input->read(self->feed);
            if (n) {
                *buffer = self->feed.data();
                return static_cast<la_ssize_t>(*n);
            }
            if (n.error().kind == IoErrorKind::Interrupted) continue;
            self->input_error = n.error();
            archive_set_error(a, EIO, "%s", n.error().message.c_str());
            return -1;
        }
    }

    IoError failure(std::string_view fallback) const {
        if (input_error) return *input_error;
        return archive_error(a, fallback);
    }
};

TarReader::TarReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TarReader::TarReader(TarReader&&) noexcept = default;
TarReader& TarReader::operator=(TarReader&&) noexcept = default;
TarReader::~TarReader() = default;

IoResult<TarReader> TarReader::open(std::unique_ptr<ByteReader> input) {
    auto state = std::make_unique<State>();
    state->input = std::move(input);
    state->feed.resize(kFeedBuffer);
    state->a = archive_read_new();
    if (!state->a) return io_fail(IoError::other("out of memory"));
    // Only the tar formats, and no filters: decompression is ours, so progress and the cancel
    // check stay on every read of the compressed input.
    if (archive_read_support_format_tar(state->a) != ARCHIVE_OK) {
        return io_fail(archive_error(state->a, "tar support is missing"));
    }
    if (archive_read_open(state->a, state.get(), nullptr, &State::read_callback, nullptr) != ARCHIVE_OK) {
        return io_fail(state->failure("the tar archive cannot be read"));
    }
    return TarReader(std::move(state));
}

IoResult<std::optional<TarEntry>> TarReader::next_file() {
    for (;;) {
        struct archive_entry* e = nullptr;
        const int rc = archive_read_next_header(state_->a, &e);
        if (rc == ARCHIVE_EOF) return std::optional<TarEntry>();
        // A warning still comes with a usable entry. Anything else is a damaged archive; the
        // library's offer to retry (it would scan on for the next header that looks valid) is
        // refused, so damaged members are reported instead of silently left out.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return io_fail(state_->failure("the tar archive is damaged"));
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr) continue;

        const char* name = archive_entry_pathname_utf8(e);
        if (!name) name = archive_entry_pathname(e);
        if (!name) return io_fail(IoError{IoErrorKind::InvalidData, "a member's path cannot be read", 0});
        TarEntry entry;
        entry.path = name;
        if (!utf8::is_valid(entry.path)) {
            return io_fail(IoError{IoErrorKind::InvalidData, "a member's path is not valid text", 0});
        }
        const la_int64_t size = archive_entry_size(e);
        entry.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        if (!sparse_map_fits(e, entry.size)) return io_fail(oversized_member());
        state_->remaining = entry.size;
        if (archive_entry_mtime_is_set(e)) entry.modified = tar_time_to_file_time(archive_entry_mtime(e));
        return std::optional<TarEntry>(std::move(entry));
    }
}

IoResult<std::size_t> TarReader::read_data(std::span<std::uint8_t> buf) {
    if (buf.empty()) return 0;
    // Never more than the member's stated size, whatever its map says.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), state_->remaining + 1));
    const la_ssize_t n = archive_read_data(state_->a, buf.data(), want);
    if (n < 0) return io_fail(state_->failure("the tar archive is damaged"));
    if (static_cast<std::uint64_t>(n) > state_->remaining) return io_fail(oversized_member());
    state_->remaining -= static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
}

}  // namespace quorvel
