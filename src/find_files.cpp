#include "find_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "file.h"
#include "file/read_worker.h"
#include "index.h"
#include "text/edit.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The text of a file-name component: valid UTF-8 kept, every invalid byte one U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(utf8::next(text, i));
    return out;
}

char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// Sort keys: the components as text joined by NUL, which sorts below every character and never
// occurs in a name, so comparing keys byte by byte compares component by component, each in
// code-point order (UTF-8 bytes order like their code points).
void append_component(std::string& key, std::string_view component) {
    key.push_back('\0');
    key += lossy_utf8(component);
}

std::string path_key(const fs::path& path) {
    std::string key;
    for (const fs::path& part : path) append_component(key, part.native());
    return key;
}

struct PendingFolder {
    fs::path path;
    std::string key;
};

struct FoundFile {
    std::string key;
    fs::path path;
};

enum class EntryType { Skip, Folder, File };

// What an entry is, never following a symbolic link; entries whose type cannot be had are
// skipped.
EntryType entry_type(int dir_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return EntryType::Folder;
        case DT_REG: return EntryType::File;
        case DT_UNKNOWN: break;
        default: return EntryType::Skip;  // links, pipes, sockets, devices
    }
    struct stat st {};
    if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Skip;
    if (S_ISDIR(st.st_mode)) return EntryType::Folder;
    if (S_ISREG(st.st_mode)) return EntryType::File;
    return EntryType::Skip;
}

bool passes_patterns(const std::vector<std::string>& patterns, std::string_view name) {
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, name); });
}

// The first n bytes straight from the file (never through a block cache).
IoResult<std::string> read_sample(const ByteSource& source, std::uint64_t n) {
    if (n == 0 || source.is_empty_kind()) return std::string();
    if (source.is_mapped()) {
        auto view = source.mapped()->read_range(0, n);
        if (!view) return io_fail(view.error());
        return std::string(view->as_chars());
    }
    auto bytes = source.worker()->read_direct(0, n);
    if (!bytes) return io_fail(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

bool glob_match(std::string_view pattern_text, std::string_view name_text) {
    const std::u32string pattern = code_points(pattern_text);
    const std::u32string name = code_points(name_text);
    std::size_t p = 0;
    std::size_t n = 0;
    std::optional<std::size_t> star;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
            ++p;
            ++n;
        } else if (star) {
            // Let the last star take one more character and try again from there.
            p = *star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

bool folder_path_less(const fs::path& a, const fs::path& b) { return path_key(a) < path_key(b); }

IoResult<std::vector<fs::path>> collect_folder_files(const fs::path& root, const std::vector<std::string>& patterns,
                                                     bool recurse, const CancelFlag& cancel, std::size_t max_files) {
    std::vector<FoundFile> found;
    std::vector<PendingFolder> stack;
    stack.push_back({root, path_key(root)});
    bool at_root = true;
    while (!stack.empty() && !cancel.is_set() && found.size() < max_files) {
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        // A subfolder that was replaced by a link since it was listed is not followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (at_root ? 0 : O_NOFOLLOW);
        const int fd = ::open(folder.path.c_str(), flags);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            if (at_root) return io_fail(IoError::from_errno(err));
            continue;
        }
        at_root = false;
        while (found.size() < max_files) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) break;  // the end, or a folder that cannot be read further
            const std::string_view raw = entry->d_name;
            if (raw == "." || raw == "..") continue;
            const EntryType type = entry_type(::dirfd(dir), *entry);
            if (type == EntryType::Skip) continue;
            const std::string name = lossy_utf8(raw);
            if (type == EntryType::Folder) {
                if (recurse && !name.starts_with('.')) stack.push_back({folder.path / raw, folder.key + '\0' + name});
                continue;
            }
            if (passes_patterns(patterns, name)) found.push_back({folder.key + '\0' + name, folder.path / raw});
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const FoundFile& x, const FoundFile& y) { return x.key < y.key; });
    std::vector<fs::path> files;
    files.reserve(found.size());
    for (FoundFile& f : found) files.push_back(std::move(f.path));
    return files;
}

namespace {

// The encoding and line breaks of `sample` (the first bytes of a file of `size` bytes).
FileForSearch guess_from_sample(std::string_view sample, std::uint64_t size) {
    const bool whole = sample.size() == size;
    const DetectedEncoding detected = detect_encoding(sample, whole);
    FileForSearch file;
    file.guess = sniff_encoding(sample, whole, detected.kind, detected.bom_len);
    file.binary = file.guess.binary;
    return file;
}

// All of a regular file of `size` bytes (fewer when it shrank meanwhile).
IoResult<std::string> read_whole(int fd, std::uint64_t size) {
    std::string bytes;
    int error = 0;
    bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, data + got, n - got, static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error = errno;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    });
    if (error != 0) return io_fail(IoError::from_errno(error));
    return bytes;
}

// A file no longer than the sample is read whole with one read and searched in memory: mapping
// and unmapping each of thousands of small files costs more than reading them, above all while
// several threads search (every unmapping interrupts the processors the others run on).
std::optional<IoResult<FileForSearch>> open_small_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kSearchSampleBytes) {
        ::close(fd);
        return std::nullopt;
    }
    IoResult<std::string> bytes = read_whole(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    if (!bytes) return io_fail(bytes.error());
    FileForSearch file = guess_from_sample(*bytes, bytes->size());
    if (file.binary) return file;
    // One piece over the bytes, taken over as they are: offsets are the file's own.
    const std::uint64_t n = bytes->size();
    std::vector<SavedPiece> pieces;
    if (n > 0) pieces.push_back(SavedPiece{0, true, n});
    std::optional<PieceTree> text = PieceTree::restore_pieces(nullptr, LineIndex::from_blocks(0, {}), file.guess.encoding,
                                                              pieces, std::move(*bytes));
    if (!text) return std::nullopt;  // cannot happen for one piece over the bytes; opened as any other file
    file.text = text->snapshot();
    return file;
}

}  // namespace

IoResult<FileForSearch> open_file_for_search(const fs::path& path) {
    if (std::optional<IoResult<FileForSearch>> small = open_small_file(path)) return std::move(*small);
    auto source = open_source(path, false);
    if (!source) return io_fail(source.error());
    const std::uint64_t size = (*source)->size();
    const std::uint64_t n = std::min(size, kSearchSampleBytes);
    auto sample = read_sample(**source, n);
    if (!sample) return io_fail(sample.error());
    FileForSearch file = guess_from_sample(*sample, size);
    if (file.binary) return file;
    // Searching needs no line numbers: the index stays empty and no indexer runs.
    auto index = LineIndex::from_blocks(size, {});
    file.text = PieceTree::open(*source, index, file.guess.encoding).snapshot();
    return file;
}

SearchStatus search_file_text(const PieceTree& text, const SearchQuery& query, const CancelFlag& cancel,
                              const ProgressPair* progress, const WindowSink& sink, std::string* error,
                              const SearchLimits& limits) {
    auto matcher = Matcher::compile(query, text.encoding());
    if (!matcher) {
        if (error) *error = matcher.error();
        return SearchStatus::PatternFailed;
    }
    return search_local(text, *matcher, 0, text.len(), cancel, progress, sink, limits, error);
}

}  // namespace quorvel
