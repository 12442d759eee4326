#include "recovery/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "file/file_writer.h"
#include "file/leftovers.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFirstLine = "quorvel-journal 1";
constexpr std::uint64_t kUnixEpochIn1601 = 116'444'736'000'000'000ULL;

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits with at most one leading '+', within `max`.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string escape_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else {
            std::size_t j = i;
            const char32_t cp = utf8::next(text, j);
            if (cp == utf8::kReplacement && j - i == 1) {
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
            } else {
                out.append(text.substr(i, j - i));
            }
            i = j;
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reverse of escape_value; a backslash that starts no known escape stays as it is.
std::string unescape_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\') {
            out += '\\';
            ++i;
        } else if (next == 'n') {
            out += '\n';
            ++i;
        } else if (next == 'r') {
            out += '\r';
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            out += '\\';
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::vector<std::string_view> journal_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Applies one `name=value` line; false when its value refuses the journal.
bool read_field(JournalHeader& h, std::string_view name, std::string_view value) {
    constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
    if (name == "title") {
        h.title = unescape_value(value);
    } else if (name == "path") {
        h.path = fs::path(unescape_value(value));
    } else if (name == "len" || name == "add") {
        const auto n = parse_number(value, kMax64);
        if (!n) return false;
        (name == "len" ? h.len : h.add) = *n;
    } else if (name == "mtime") {
        const auto dot = value.find('.');
        if (dot == std::string_view::npos) return false;
        const auto seconds = parse_number(value.substr(0, dot), kMax64);
        const auto nanos = parse_number(value.substr(dot + 1), std::numeric_limits<std::uint32_t>::max());
        if (!seconds || !nanos) return false;
        const std::uint64_t carry = *nanos / 1'000'000'000;
        if (*seconds > kMax64 - carry) return false;
        h.mtime = JournalTime{*seconds + carry, static_cast<std::uint32_t>(*nanos % 1'000'000'000)};
    } else if (name == "owner") {
        // Only a stamp of the grammar counts; any other text is as good as none.
        if (parse_owner_stamp(value)) h.owner_stamp = std::string(value);
    } else if (name == "codec") {
        const auto parts = split(value, '|');
        if (parts.size() < 3) return false;
        const auto kind = encoding_from_name(parts[0]);
        const auto start = parse_number(parts[2], kMax64);
        if (!kind || !start) return false;
        h.encoding = Encoding{*start, *kind, parts[1] == "cr"};
    }
    return true;
}

bool read_piece(JournalHeader& h, std::string_view line) {
    const auto parts = split(line, ' ');
    if (parts.size() < 3 || (parts[0] != "a" && parts[0] != "o")) return false;
    const auto start = parse_number(parts[1], std::numeric_limits<std::uint64_t>::max());
    const auto length = parse_number(parts[2], std::numeric_limits<std::uint64_t>::max());
    if (!start || !length) return false;
    h.pieces.push_back(JournalPiece{*start, parts[0] == "a", *length});
    return true;
}

IoError errno_error() { return IoError::from_errno(errno); }

IoStatus fsync_fd(int fd) {
    if (::fsync(fd) != 0) return io_fail(errno_error());
    return {};
}

// Forces a rename in the folder to the disk; a folder that cannot be opened is left as it is.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// A journal file this user owns, opened without following a link and without waiting on a
// FIFO or device put under its name; the descriptor and its status.
std::optional<std::pair<platform::OwnedFd, struct stat>> open_own_file(const fs::path& path, int flags) {
    platform::OwnedFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EACCES;
        return std::nullopt;
    }
    return std::pair{std::move(fd), st};
}

// Up to `limit` bytes from the start of an open file; none when a read fails.
std::optional<std::string> read_up_to(int fd, std::uint64_t limit) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    auto opened = open_own_file(path, O_RDONLY);
    if (!opened) return std::nullopt;
    return read_up_to(opened->first.fd, static_cast<std::uint64_t>(opened->second.st_size));
}

// The first `add` bytes of the journal's `.add` file, which must be this user's and hold them;
// none for a claim beyond what is ever journaled, so a damaged header never makes the reader
// take more than that.
std::optional<std::string> read_add_bytes(const fs::path& folder, const JournalHeader& journal) {
    if (journal.add > kJournalAddLimit) return std::nullopt;
    auto opened = open_own_file(journal_add_path(folder, journal.journal_key), O_RDONLY);
    if (!opened || static_cast<std::uint64_t>(opened->second.st_size) < journal.add) return std::nullopt;
    auto bytes = read_up_to(opened->first.fd, journal.add);
    if (!bytes || bytes->size() < journal.add) return std::nullopt;
    return bytes;
}

// The `.add` file for a write: an append goes to the existing file; a whole write creates it
// exclusively, or empties the one this journal wrote before. A file of another user, or a link,
// under the name is never written to.
std::optional<platform::OwnedFd> open_add_for_write(const fs::path& path, bool append) {
    if (append) {
        auto opened = open_own_file(path, O_WRONLY | O_APPEND);
        if (!opened) return std::nullopt;
        return std::move(opened->first);
    }
    platform::OwnedFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (created.valid()) return created;
    if (errno != EEXIST) return std::nullopt;
    auto opened = open_own_file(path, O_WRONLY);
    if (!opened) return std::nullopt;
    if (::ftruncate(opened->first.fd, 0) != 0) return std::nullopt;
    return std::move(opened->first);
}

// The names of the folder's entries; empty when it cannot be listed.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// The key of a journal file name ending in `suffix`, when it is of the grammar.
std::optional<std::string_view> key_of(std::string_view name, std::string_view suffix) {
    if (!name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    if (!is_journal_key(name)) return std::nullopt;
    return name;
}

bool owned_regular_file(const fs::path& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

std::string journal_key(std::uint64_t pid, std::uint64_t document_id) { return fmt::format("{}-{}", pid, document_id); }

std::string journal_key(std::string_view owner, std::uint64_t document_id) {
    return fmt::format("{}-{}", owner, document_id);
}

fs::path journal_pieces_path(const fs::path& folder, std::string_view key) {
    return folder / (std::string(key) + ".pieces");
}

fs::path journal_add_path(const fs::path& folder, std::string_view key) { return folder / (std::string(key) + ".add"); }

std::string_view journal_owner(std::string_view key) { return key.substr(0, key.find('-')); }

bool is_journal_owner(std::string_view owner) {
    const auto dot = owner.find('.');
    if (dot == std::string_view::npos) return all_digits(owner);
    return all_digits(owner.substr(0, dot)) && all_digits(owner.substr(dot + 1));
}

bool is_journal_key(std::string_view key) {
    const auto dash = key.find('-');
    if (dash == std::string_view::npos) return false;
    return is_journal_owner(key.substr(0, dash)) && all_digits(key.substr(dash + 1));
}

std::optional<fs::path> recovery_folder_from_environment(const std::optional<fs::path>& state_file) {
    // An empty value is taken as unset: it would name whatever folder the program runs in.
    if (const char* dir = std::getenv("QUORVEL_RECOVERY_DIR"); dir && *dir) return fs::path(dir);
    if (state_file && state_file->has_parent_path()) return state_file->parent_path() / "recovery";
    return std::nullopt;
}

std::set<long> journal_owner_pids(const fs::path& folder) {
    std::set<long> pids;
    for (const std::string& name : folder_names(folder)) {
        const auto key = key_of(name, ".pieces");
        if (!key || !is_journal_key(*key)) continue;
        // An owner "<pid>.<ns>" is a journal an earlier run of that pid set aside.
        const std::string_view owner = journal_owner(*key);
        const std::string_view digits = owner.substr(0, owner.find('.'));
        long pid = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (ec == std::errc() && end == digits.data() + digits.size()) pids.insert(pid);
    }
    return pids;
}

std::optional<JournalTime> journal_time_of(FileTime time) {
    if (time < kUnixEpochIn1601) return std::nullopt;
    const FileTime since = time - kUnixEpochIn1601;
    return JournalTime{since / 10'000'000, static_cast<std::uint32_t>(since % 10'000'000) * 100};
}

std::string journal_header_text(const JournalHeader& h) {
    std::string text;
    text += kFirstLine;
    text += '\n';
    text += "title=" + escape_value(h.title) + "\n";
    if (h.path) text += "path=" + escape_value(h.path->native()) + "\n";
    text += fmt::format("len={}\n", h.len);
    if (h.mtime) text += fmt::format("mtime={}.{:09}\n", h.mtime->seconds, h.mtime->nanoseconds);
    text += fmt::format("codec={}|{}|{}\n", encoding_name(h.encoding.kind), h.encoding.cr_only ? "cr" : "lf",
                        h.encoding.content_start);
    if (h.owner_stamp) text += "owner=" + *h.owner_stamp + "\n";
    text += fmt::format("add={}\n", h.add);
    for (const JournalPiece& p : h.pieces) text += fmt::format("{} {} {}\n", p.from_add ? 'a' : 'o', p.offset, p.len);
    return text;
}

std::optional<JournalHeader> read_journal(std::string_view key, std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::vector<std::string_view> lines = journal_lines(text);
    if (lines.empty() || lines[0] != kFirstLine) return std::nullopt;
    JournalHeader h;
    h.journal_key = std::string(key);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto eq = line.find('=');
        const bool ok = eq == std::string_view::npos ? read_piece(h, line)
                                                     : read_field(h, line.substr(0, eq), line.substr(eq + 1));
        if (!ok) return std::nullopt;
    }
    return h;
}

IoStatus write_journal(const fs::path& folder, const JournalHeader& header, bool append, std::string_view bytes,
                       const CancelFlag& stop) {
    const fs::path add_path = journal_add_path(folder, header.journal_key);
    const fs::path pieces_path = journal_pieces_path(folder, header.journal_key);
    const fs::path temp_path = pieces_path.string() + ".tmp";

    std::optional<platform::OwnedFd> opened_add = open_add_for_write(add_path, append);
    if (!opened_add) return io_fail(errno_error());
    platform::OwnedFd add = std::move(*opened_add);

    auto failed = [&](IoError error) -> IoStatus {
        ::unlink(temp_path.c_str());
        return io_fail(std::move(error));
    };

    if (auto written = write_all_fd(add.fd, bytes); !written) return failed(written.error());
    if (auto synced = fsync_fd(add.fd); !synced) return failed(synced.error());

    {
        // Made anew, so that no file planted under the temporary name becomes the piece list.
        (void)::unlink(temp_path.c_str());
        platform::OwnedFd temp(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!temp.valid()) return failed(errno_error());
        if (auto written = write_all_fd(temp.fd, journal_header_text(header)); !written) return failed(written.error());
        if (auto synced = fsync_fd(temp.fd); !synced) return failed(synced.error());
        if (::close(std::exchange(temp.fd, -1)) != 0) return failed(errno_error());
    }

    if (stop.is_set()) return failed(IoError::other(std::string(kJournalDropped)));
    if (::rename(temp_path.c_str(), pieces_path.c_str()) != 0) return failed(errno_error());
    sync_folder(folder);
    return {};
}

IoStatus remove_journal_files(const fs::path& folder, std::string_view key) {
    // The piece list goes first: without it the journal is no longer offered, and its `.add`
    // file is only a leftover. A piece list that stays keeps its `.add` file, so that a journal
    // is never left half removed, offered with its text gone.
    if (::unlink(journal_pieces_path(folder, key).c_str()) != 0 && errno != ENOENT) return io_fail(errno_error());
    if (::unlink(journal_add_path(folder, key).c_str()) != 0) return io_fail(errno_error());
    return {};
}

std::optional<platform::OwnedFd> take_process_lock(const fs::path& folder, std::string_view owner, bool* created) {
    const fs::path path = folder / (std::string(owner) + ".lock");
    bool made = false;
    // A lock file removed by another process between the open and the lock (a start-up scan that
    // found it free a moment before) is locked in vain: the lock is taken again on the new file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        platform::OwnedFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid() && errno == ENOENT) {
            fd = platform::OwnedFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!fd.valid() && errno == EEXIST) continue;
            made = made || fd.valid();
        }
        if (!fd.valid() || ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
        struct stat locked {}, named {};
        if (::fstat(fd.fd, &locked) != 0) return std::nullopt;
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != locked.st_dev || named.st_ino != locked.st_ino) continue;
        if (created) *created = made;
        return fd;
    }
    return std::nullopt;
}

std::optional<platform::OwnedFd> take_process_lock(const fs::path& folder, std::uint64_t pid) {
    return take_process_lock(folder, std::to_string(pid));
}

bool process_lock_is_free(const fs::path& folder, std::string_view owner) {
    const fs::path path = folder / (std::string(owner) + ".lock");
    platform::OwnedFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return errno == ENOENT;
    // Granted: the owner has ended; closing the descriptor gives the lock back at once.
    return ::flock(fd.fd, LOCK_EX | LOCK_NB) == 0;
}

void remove_process_lock(const fs::path& folder, std::string_view owner, const platform::OwnedFd& held) {
    const fs::path path = folder / (std::string(owner) + ".lock");
    struct stat locked {}, named {};
    if (!held.valid() || ::fstat(held.fd, &locked) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) (void)::unlink(path.c_str());
}

namespace {

// Whether the stamp is of the writer that journals as `owner`: its pid for `<pid>`, its pid and
// nanoseconds for `<pid>.<nanoseconds>`. Journals set aside under a new owner keep the stamp of
// their ended writer, which then says nothing.
bool stamp_names_owner(std::string_view stamp, std::string_view owner) {
    const auto dot = owner.find('.');
    if (dot == std::string_view::npos) return stamp.starts_with(std::string(owner) + "-");
    const std::string start = std::string(owner.substr(0, dot)) + "-" + std::string(owner.substr(dot + 1)) + ".";
    return stamp.starts_with(start);
}

// Whether the writer of a journal of `owner` stamped `stamp` may still run, when no lock file tells.
bool stamp_may_run(std::string_view owner, const std::optional<std::string>& stamp, std::string_view own_stamp) {
    if (!stamp || !stamp_names_owner(*stamp, owner)) return false;
    if (*stamp == own_stamp) return true;
    const std::optional<LeftoverOwner> writer = parse_owner_stamp(*stamp);
    if (!writer) return false;
    // This pid in this namespace of this boot, but not this process: one that had it before.
    if (writer->pid == static_cast<long>(::getpid()) && writer->machine == this_machine_tag()) return false;
    return !owner_ended(*writer);
}

}  // namespace

bool journal_owner_may_run(const fs::path& folder, std::string_view owner, const std::optional<std::string>& stamp,
                           std::string_view own_stamp) {
    const fs::path path = folder / (std::string(owner) + ".lock");
    platform::OwnedFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd.valid()) return ::flock(fd.fd, LOCK_EX | LOCK_NB) != 0;
    if (errno != ENOENT) return true;
    return stamp_may_run(owner, stamp, own_stamp);
}

bool clean_recovery_folder(const fs::path& folder, std::uint64_t own_pid, std::uint64_t now_nanoseconds,
                           bool lock_was_made, std::string_view own_stamp) {
    const std::string prefix = fmt::format("{}-", own_pid);
    std::vector<std::string> names;
    for (std::string& name : folder_names(folder)) {
        if (!name.starts_with(prefix)) continue;
        if (!key_of(name, ".add") && !key_of(name, ".pieces") && !key_of(name, ".pieces.tmp")) continue;
        names.push_back(std::move(name));
    }
    // The lock was there to take: their writer has ended. A lock file that was missing tells
    // nothing; the stamps in the piece lists do.
    for (const std::string& name : names) {
        const auto key = key_of(name, ".pieces");
        if (!lock_was_made || !key) continue;
        const auto text = read_whole_file(folder / name);
        const auto journal = text ? read_journal(*key, *text) : std::nullopt;
        if (journal && stamp_may_run(std::to_string(own_pid), journal->owner_stamp, own_stamp)) return false;
    }
    for (const std::string& name : names) {
        const std::string renamed = fmt::format("{}.{}-{}", own_pid, now_nanoseconds, name.substr(prefix.size()));
        (void)::rename((folder / name).c_str(), (folder / renamed).c_str());
    }
    return true;
}

std::vector<RecoveredJournal> scan_orphan_journals(const fs::path& folder, std::string_view own,
                                                   const std::set<std::string>& skip_keys, std::string_view own_stamp) {
    std::vector<RecoveredJournal> found;
    for (const std::string& name : folder_names(folder)) {
        const auto key = key_of(name, ".pieces");
        if (!key) continue;
        const std::string_view owner = journal_owner(*key);
        if (owner == own || skip_keys.contains(std::string(*key)) || !process_lock_is_free(folder, owner)) continue;
        struct stat st {};
        const fs::path path = folder / name;
        if (!owned_regular_file(path, st)) continue;
        const auto text = read_whole_file(path);
        if (!text || !utf8::is_valid(*text)) continue;
        auto journal = read_journal(*key, *text);
        if (!journal || journal_owner_may_run(folder, owner, journal->owner_stamp, own_stamp)) continue;
        journal->saved = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
        found.push_back(std::move(*journal));
    }

    for (const std::string& name : folder_names(folder)) {
        std::optional<std::string_view> stem;
        std::string_view owner;
        if (name.ends_with(".lock")) {
            owner = std::string_view(name).substr(0, name.size() - 5);
            if (!is_journal_owner(owner)) continue;
            const std::string prefix = std::string(owner) + "-";
            const bool listed = std::any_of(found.begin(), found.end(),
                                            [&](const RecoveredJournal& j) { return j.journal_key.starts_with(prefix); });
            if (owner == own || listed || !process_lock_is_free(folder, owner)) continue;
        } else {
            stem = key_of(name, ".add");
            if (!stem) stem = key_of(name, ".pieces.tmp");
            if (!stem) continue;
            owner = journal_owner(*stem);
            struct stat st {};
            if (owner == own || !process_lock_is_free(folder, owner)) continue;
            if (::lstat(journal_pieces_path(folder, *stem).c_str(), &st) == 0) continue;
        }
        struct stat st {};
        if (owned_regular_file(folder / name, st)) (void)::unlink((folder / name).c_str());
    }

    std::sort(found.begin(), found.end(),
              [](const RecoveredJournal& a, const RecoveredJournal& b) { return a.journal_key < b.journal_key; });
    return found;
}

bool journal_matches_file(const JournalHeader& journal) {
    if (!journal.path) return true;
    struct stat st {};
    if (::stat(journal.path->c_str(), &st) != 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) != journal.len) return false;
    if (!journal.mtime) return true;
    const auto now = journal_time_of(file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)));
    return now && *now == *journal.mtime;
}

std::optional<PieceTree> journal_rebuild_text(const fs::path& folder, const JournalHeader& journal,
                                              SharedSource source, SharedLineIndex line_index) {
    auto bytes = read_add_bytes(folder, journal);
    if (!bytes) return std::nullopt;
    if (!source) source = ByteSource::empty();
    if (!line_index) line_index = LineIndex::from_blocks(source->size(), {0});
    return PieceTree::restore_pieces(std::move(source), std::move(line_index), journal.encoding, journal.pieces,
                                     std::move(*bytes));
}

std::optional<std::string> journal_typed_text(const fs::path& folder, const JournalHeader& journal) {
    const auto bytes = read_add_bytes(folder, journal);
    if (!bytes) return std::nullopt;
    const std::string separator = journal.encoding.encode("\n");
    std::string out;
    for (const JournalPiece& p : journal.pieces) {
        if (!p.from_add) continue;
        if (p.offset > std::numeric_limits<std::uint64_t>::max() - p.len || p.offset + p.len > bytes->size())
            return std::nullopt;
        out.append(*bytes, p.offset, p.len);
        if (!out.ends_with(separator)) out += separator;
    }
    return out;
}

}  // namespace quorvel
