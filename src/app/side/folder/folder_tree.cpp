#include "app/side/folder/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>

#include "app/side/folder/name_check.h"
#include "error.h"
#include "file/io_message.h"
#include "json/unicode.h"
#include "settings.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

std::size_t folder_walk_limit() { return engine_settings().folder_walk_limit.value_or(kFolderWalkLimit); }

namespace {

constexpr std::array<std::string_view, 7> kLeftOutOfListing = {".hg", "CVS", ".git", ".svn", ".DS_Store", "Thumbs.db",
                                                               "desktop.ini"};
constexpr std::array<std::string_view, 3> kLeftOutFiles = {".DS_Store", "Thumbs.db", "desktop.ini"};
constexpr std::array<std::string_view, 14> kFoldersNotEntered = {
    ".hg", "CVS", ".vs", ".git", ".svn", "venv", ".venv", ".idea", "target", ".gradle", "__pycache__", ".mypy_cache",
    "node_modules", ".pytest_cache"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Natural order of two texts already folded to lower case: digit runs by value (then by
// length, so "007" follows "7"), other bytes by value.
int natural_folded_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            while (je < b.size() && is_digit(b[je])) ++je;
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            const std::size_t la = ie - is, lb = je - js;
            if (la != lb) return la < lb ? -1 : 1;
            if (const int c = a.substr(is, la).compare(b.substr(js, lb)); c != 0) return c < 0 ? -1 : 1;
            if (ie - i != je - j) return ie - i < je - j ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

void append_u16(std::string& out, std::size_t n) {
    n = std::min<std::size_t>(n, 0xFFFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
}

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Appends a byte string whose plain byte order is natural_folded_compare's order of folded
// texts, so that sorting compares memory instead of walking digit runs each time: a digit run
// becomes '0' (which stands where any digit would against other bytes), the length of its value
// without leading zeros, those digits, and the run's whole length (the tie-break of "7" before
// "007"). `fold` lowers the other bytes on the way (for a text already folded it keeps them).
template <class Fold>
void append_natural_key(std::string_view text, std::string& key, Fold fold) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            key += fold(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        std::size_t start = i;
        while (start + 1 < end && text[start] == '0') ++start;
        key += '0';
        append_u16(key, end - start);
        key.append(text.substr(start, end - start));
        append_u16(key, end - i);
        i = end;
    }
}

// The first bytes of a key as numbers in the same order (a shorter key padded with zero bytes),
// so that most comparisons of the sort compare integers instead of walking the keys' buffer:
// names of one folder often share their first eight bytes ("app-" and a number's length).
constexpr std::size_t kPrefixWords = 3;
using KeyPrefix = std::array<std::uint64_t, kPrefixWords>;

KeyPrefix key_prefix(std::string_view key) {
    KeyPrefix prefix{};
    for (std::size_t w = 0; w < kPrefixWords; ++w) {
        for (std::size_t i = w * 8; i < w * 8 + 8; ++i) {
            prefix[w] <<= 8;
            if (i < key.size()) prefix[w] |= static_cast<unsigned char>(key[i]);
        }
    }
    return prefix;
}

// Sorts by the natural key of each name with the plain bytes as the tie-break, items for which
// `first` holds before the others. Each name is folded once (an ASCII name while its key is
// built, others through the full lower case, handed to `keep_folded`): folding or walking digit
// runs inside the comparison would redo it some forty times per name for a large folder. The keys
// lie in one buffer, not one allocation each.
template <class T, class NameOf, class First, class KeepFolded>
void sort_naturally(std::vector<T>& items, NameOf name_of, First first, KeepFolded keep_folded) {
    struct Keyed {
        KeyPrefix prefix;
        std::size_t offset;
        std::uint32_t length;
        bool later;
        T* item;
    };
    std::string keys;
    std::size_t key_bytes = 0;
    for (const T& item : items) key_bytes += name_of(item).size() + 8;
    keys.reserve(key_bytes);  // a digit run adds at most 5 bytes, a name seldom more than one run
    std::vector<Keyed> order;
    order.reserve(items.size());
    for (T& item : items) {
        const std::size_t at = keys.size();
        const std::string_view name = name_of(item);
        if (ascii(name)) {
            append_natural_key(name, keys, ascii_lower);
        } else {
            std::string folded = lower_full(name);
            append_natural_key(folded, keys, [](char c) { return c; });
            keep_folded(item, std::move(folded));
        }
        const std::string_view key = std::string_view(keys).substr(at);
        order.push_back(Keyed{key_prefix(key), at, static_cast<std::uint32_t>(key.size()), !first(item), &item});
    }
    std::sort(order.begin(), order.end(), [&](const Keyed& x, const Keyed& y) {
        if (x.later != y.later) return y.later;
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        // Equal prefixes: the keys agree on their first bytes, a key that ended within them
        // (padded with zero bytes) being the start of the other one.
        constexpr std::uint32_t skip = kPrefixWords * 8;
        if (x.length != y.length && std::min(x.length, y.length) <= skip) return x.length < y.length;
        if (x.length > skip && y.length > skip) {
            const std::string_view kx = std::string_view(keys).substr(x.offset + skip, x.length - skip);
            const std::string_view ky = std::string_view(keys).substr(y.offset + skip, y.length - skip);
            if (const int c = kx.compare(ky); c != 0) return c < 0;
        }
        return name_of(*x.item) < name_of(*y.item);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const Keyed& k : order) sorted.push_back(std::move(*k.item));
    items = std::move(sorted);
}

// A case-insensitive search of a needle already in lower case in an ASCII name, without
// folding the name into a copy: the full lower case of an ASCII text changes only A to Z.
bool ascii_contains_folded(std::string_view name, std::string_view needle) {
    if (needle.size() > name.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= name.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && ascii_lower(name[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

bool name_matches(const FolderEntry& e, const std::string& needle) {
    if (needle.empty()) return true;
    if (!e.folded.empty()) return e.folded.find(needle) != std::string::npos;
    if (ascii(e.name)) return ascii_contains_folded(e.name, needle);
    return lower_full(e.name).find(needle) != std::string::npos;
}

struct OpenDir {
    DIR* dir = nullptr;
    explicit OpenDir(const fs::path& path) : dir(::opendir(path.c_str())) {}
    ~OpenDir() {
        if (dir) ::closedir(dir);
    }
    OpenDir(const OpenDir&) = delete;
    OpenDir& operator=(const OpenDir&) = delete;
};

// The rows one folder adds (the rules of the filter are in build_folder_rows).
struct RowBuilder {
    const std::set<fs::path>& expanded;
    const std::map<fs::path, FolderListing>& listings;
    const std::string& needle;
    std::vector<FolderRow> rows;

    bool append(const fs::path& folder, std::uint16_t depth) {
        const auto found = listings.find(folder_key(folder));
        if (found == listings.end()) {
            if (needle.empty()) rows.push_back(FolderRow{.kind = FolderRow::Kind::Reading, .depth = depth});
            return false;
        }
        const FolderListing& listing = found->second;
        if (listing.error) {
            rows.push_back(FolderRow{.kind = FolderRow::Kind::Error, .text = *listing.error, .depth = depth});
            return false;
        }
        if (listing.entries.empty() && needle.empty()) {
            rows.push_back(FolderRow{.kind = FolderRow::Kind::Empty, .depth = depth});
        }
        const auto shared_folder = std::make_shared<const fs::path>(found->first);
        bool appended = false;
        for (const FolderEntry& e : listing.entries) {
            const bool matches = name_matches(e, needle);
            if (!e.is_dir) {
                if (matches) {
                    rows.push_back(FolderRow{.text = e.name, .folder = shared_folder, .raw = e.raw, .size = e.size,
                                             .depth = depth});
                    appended = true;
                }
                continue;
            }
            // The folder is a key already and a name holds no separator: the child's key is the two joined.
            const fs::path key = found->first / e.file_name();
            const bool open = expanded.contains(key);
            const std::size_t at = rows.size();
            rows.push_back(FolderRow{.text = e.name, .folder = shared_folder, .raw = e.raw, .size = e.size,
                                     .is_dir = true, .depth = depth, .open = open});
            if (needle.empty()) {
                if (open) append(key, std::uint16_t(depth + 1));
                appended = true;
                continue;
            }
            // With a filter a collapsed folder read earlier is searched too, and shown open
            // when something inside matched.
            if ((open || listings.contains(key)) && append(key, std::uint16_t(depth + 1))) {
                rows[at].open = true;
                appended = true;
            } else if (matches) {
                appended = true;
            } else {
                rows.resize(at);
            }
        }
        return appended;
    }
};

}  // namespace

fs::path folder_key(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

int natural_name_compare(std::string_view a, std::string_view b) {
    if (const int c = natural_folded_compare(lower_full(a), lower_full(b)); c != 0) return c;
    return sign(a.compare(b));
}

bool left_out_of_listing(std::string_view name) { return one_of(kLeftOutOfListing, name); }

FolderListing list_folder(const fs::path& folder) {
    OpenDir open(folder);
    if (!open.dir) return FolderListing{.error = io_error_message(IoError::from_errno(errno), folder)};
    const int fd = ::dirfd(open.dir);
    // The names are read into one buffer and sorted as small records; the entries are made once,
    // in their final order, so that a folder of many files is not moved around while growing
    // and sorting.
    struct Read {
        std::size_t offset;
        std::uint32_t length;
        bool is_dir;
        std::optional<std::uint64_t> size;
    };
    std::string names;
    std::vector<Read> read;
    while (const dirent* d = ::readdir(open.dir)) {
        const std::string_view raw = d->d_name;
        if (raw == "." || raw == "..") continue;
        if (left_out_of_listing(raw)) continue;  // names that are valid UTF-8 are their own display name
        Read r{.offset = names.size(), .length = static_cast<std::uint32_t>(raw.size()), .is_dir = false, .size = 0};
        if (d->d_type == DT_DIR) {
            // The entry says what it is and a folder has no size: nothing to read.
            r.is_dir = true;
        } else if (d->d_type == DT_REG) {
            // Only the rows on screen show a size: it is read when the row is drawn, so that a
            // folder of many files is listed without a lookup per file.
            r.size.reset();
        } else {
            struct stat st {};
            // A link is what it points to; a dangling one stays a file of the link's own size.
            const bool link = d->d_type == DT_LNK;
            if (::fstatat(fd, d->d_name, &st, link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
                if (!link || ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since: skipped
            } else if (S_ISLNK(st.st_mode)) {
                // The entry did not tell its kind (DT_UNKNOWN) and it is a link.
                struct stat target {};
                if (::fstatat(fd, d->d_name, &target, 0) == 0) st = target;
            }
            r.is_dir = S_ISDIR(st.st_mode);
            if (!r.is_dir) r.size = std::uint64_t(st.st_size);
        }
        names.append(raw);
        read.push_back(r);
    }
    const auto raw_of = [&](const Read& r) { return std::string_view(names).substr(r.offset, r.length); };
    // A name that is not ASCII may be shown with its invalid bytes replaced (and it is that name
    // that is sorted, filtered and compared against the left-out names) and has a folded form
    // unlike itself: both are kept aside, for the few names that need them.
    struct Unusual {
        std::string lossy;  // empty: the raw name is valid UTF-8
        std::string folded;
    };
    std::vector<Unusual> unusual;
    std::vector<std::uint32_t> unusual_of(read.size(), UINT32_MAX);
    std::vector<std::uint32_t> items;
    items.reserve(read.size());
    for (std::uint32_t i = 0; i < read.size(); ++i) {
        const std::string_view raw = raw_of(read[i]);
        if (!ascii(raw)) {
            std::string name = path_to_string_lossy(fs::path(std::string(raw)));
            if (left_out_of_listing(name)) continue;
            unusual_of[i] = static_cast<std::uint32_t>(unusual.size());
            unusual.push_back(Unusual{name == raw ? std::string() : std::move(name), {}});
        }
        items.push_back(i);
    }
    const auto name_of = [&](std::uint32_t i) -> std::string_view {
        const std::uint32_t u = unusual_of[i];
        return u == UINT32_MAX || unusual[u].lossy.empty() ? raw_of(read[i]) : std::string_view(unusual[u].lossy);
    };
    // Folders first. The folded names the sort made are kept for the filter, which looks at every
    // name on each keystroke (an ASCII name is searched without one).
    sort_naturally(
        items, name_of, [&](std::uint32_t i) { return read[i].is_dir; },
        [&](std::uint32_t i, std::string folded) {
            if (folded != name_of(i)) unusual[unusual_of[i]].folded = std::move(folded);
        });
    FolderListing listing;
    listing.entries.reserve(items.size());
    for (const std::uint32_t i : items) {
        const Read& r = read[i];
        FolderEntry& e = listing.entries.emplace_back();
        e.name = name_of(i);
        if (const std::uint32_t u = unusual_of[i]; u != UINT32_MAX) {
            if (!unusual[u].lossy.empty()) e.raw = raw_of(r);
            e.folded = std::move(unusual[u].folded);
        }
        e.size = r.size;
        e.is_dir = r.is_dir;
    }
    return listing;
}

fs::path FolderRow::path() const {
    if (!folder) return {};
    return *folder / (raw.empty() ? text : raw);
}

std::uint64_t file_size_of_row(const FolderRow& row) {
    if (row.size) return *row.size;
    struct stat st {};
    if (::stat(row.path().c_str(), &st) != 0) return 0;
    return std::uint64_t(st.st_size);
}

std::vector<FolderRow> build_folder_rows(const fs::path& root, const std::set<fs::path>& expanded,
                                         const std::map<fs::path, FolderListing>& listings, std::string_view filter) {
    const std::string needle = lower_full(trim_white_space(filter));
    RowBuilder builder{expanded, listings, needle, {}};
    if (const auto top = listings.find(folder_key(root)); top != listings.end() && needle.empty())
        builder.rows.reserve(top->second.entries.size() + 1);
    builder.append(root, 0);
    return std::move(builder.rows);
}

std::vector<fs::path> expanded_folders(const std::optional<fs::path>& root, const std::set<fs::path>& expanded) {
    std::vector<fs::path> kept;
    if (!root) return kept;
    const fs::path top = folder_key(*root);
    for (const fs::path& p : expanded) {
        const fs::path key = folder_key(p);
        if (key != top && is_same_or_inside(key, top)) kept.push_back(p);
    }
    std::sort(kept.begin(), kept.end(), [](const fs::path& a, const fs::path& b) { return folder_key(a) < folder_key(b); });
    if (kept.size() > kExpandedFoldersKept) kept.resize(kExpandedFoldersKept);
    return kept;
}

bool is_same_or_inside(const fs::path& a, const fs::path& b) {
    const fs::path inner = folder_key(a), outer = folder_key(b);
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

void forget_path(std::set<fs::path>& paths, const fs::path& path) {
    std::erase_if(paths, [&](const fs::path& p) { return is_same_or_inside(p, path); });
}

FolderWalk walk_folder(const fs::path& root, std::size_t limit) {
    const auto as_view = [](const std::string& s) -> std::string_view { return s; };
    const auto always = [](const std::string&) { return true; };
    const auto ignore_folded = [](std::string&, std::string) {};
    FolderWalk walk;
    std::vector<std::pair<fs::path, std::string>> stack{{root, std::string()}};
    while (!stack.empty()) {
        auto [folder, relative] = std::move(stack.back());
        stack.pop_back();
        OpenDir open(folder);
        if (!open.dir) continue;
        const int fd = ::dirfd(open.dir);
        std::vector<std::pair<fs::path, std::string>> below;
        while (const dirent* d = ::readdir(open.dir)) {
            const std::string_view raw = d->d_name;
            if (raw == "." || raw == "..") continue;
            const std::string name = path_to_string_lossy(fs::path(std::string(raw)));
            const std::string rel = relative.empty() ? name : relative + "/" + name;
            struct stat st {};
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                // A link counts as a file when it leads to one; links to folders are never
                // entered, so a loop of links cannot keep the walk going.
                struct stat target {};
                if (::fstatat(fd, d->d_name, &target, 0) != 0 || S_ISDIR(target.st_mode)) continue;
            } else if (S_ISDIR(st.st_mode)) {
                if (!one_of(kFoldersNotEntered, name)) below.emplace_back(folder / raw, rel);
                continue;
            }
            if (one_of(kLeftOutFiles, name)) continue;
            if (walk.files.size() >= limit) {
                walk.truncated = true;
                sort_naturally(walk.files, as_view, always, ignore_folded);
                return walk;
            }
            walk.files.push_back(rel);
        }
        for (auto& sub : below) stack.push_back(std::move(sub));
    }
    sort_naturally(walk.files, as_view, always, ignore_folded);
    return walk;
}

}  // namespace quorvel
