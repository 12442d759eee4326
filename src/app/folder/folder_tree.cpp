#include "app/folder/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>

#include "app/folder/name_check.h"
#include "error.h"
#include "file/io_message.h"
#include "json/unicode.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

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

// Appends a byte string whose plain byte order is natural_folded_compare's order of folded
// texts, so that sorting compares memory instead of walking digit runs each time: a digit run
// becomes '0' (which stands where any digit would against other bytes), the length of its value
// without leading zeros, those digits, and the run's whole length (the tie-break of "7" before
// "007").
void append_natural_key(std::string_view folded, std::string& key) {
    std::size_t i = 0;
    while (i < folded.size()) {
        if (!is_digit(folded[i])) {
            key += folded[i++];
            continue;
        }
        std::size_t end = i;
        while (end < folded.size() && is_digit(folded[end])) ++end;
        std::size_t start = i;
        while (start + 1 < end && folded[start] == '0') ++start;
        key += '0';
        append_u16(key, end - start);
        key.append(folded.substr(start, end - start));
        append_u16(key, end - i);
        i = end;
    }
}

// Folds every name once and sorts by its natural key with the plain bytes as the tie-break:
// folding or walking digit runs inside the comparison would redo it some forty times per name
// for a large folder. The keys lie in one buffer, not one allocation each.
template <class T, class NameOf>
std::vector<std::string> sort_naturally(std::vector<T>& items, NameOf name_of) {
    std::vector<std::string> folded;
    folded.reserve(items.size());
    for (const T& item : items) folded.push_back(lower_full(name_of(item)));
    struct Keyed {
        std::size_t offset, length, index;
    };
    std::string keys;
    std::size_t key_bytes = 0;
    for (const std::string& f : folded) key_bytes += f.size() + 8;
    keys.reserve(key_bytes);  // a digit run adds at most 5 bytes, a name seldom more than one run
    std::vector<Keyed> order;
    order.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::size_t at = keys.size();
        append_natural_key(folded[k], keys);
        order.push_back(Keyed{at, keys.size() - at, k});
    }
    const auto key_of = [&](const Keyed& k) { return std::string_view(keys).substr(k.offset, k.length); };
    std::sort(order.begin(), order.end(), [&](const Keyed& x, const Keyed& y) {
        if (const int c = key_of(x).compare(key_of(y)); c != 0) return c < 0;
        return name_of(items[x.index]) < name_of(items[y.index]);
    });
    std::vector<T> sorted;
    std::vector<std::string> sorted_folded;
    sorted.reserve(items.size());
    sorted_folded.reserve(items.size());
    for (const Keyed& k : order) {
        sorted.push_back(std::move(items[k.index]));
        sorted_folded.push_back(std::move(folded[k.index]));
    }
    items = std::move(sorted);
    return sorted_folded;
}

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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
        bool appended = false;
        for (const FolderEntry& e : listing.entries) {
            const bool matches =
                needle.empty() || (e.folded.empty() ? lower_full(e.name) : e.folded).find(needle) != std::string::npos;
            FolderRow row{.text = e.name, .path = e.path, .size = e.size, .is_dir = e.is_dir, .depth = depth};
            if (!e.is_dir) {
                if (matches) {
                    rows.push_back(std::move(row));
                    appended = true;
                }
                continue;
            }
            const fs::path key = folder_key(e.path);
            const bool open = expanded.contains(key);
            const std::size_t at = rows.size();
            row.open = open;
            rows.push_back(std::move(row));
            if (needle.empty()) {
                if (open) append(e.path, std::uint16_t(depth + 1));
                appended = true;
                continue;
            }
            // With a filter a collapsed folder read earlier is searched too, and shown open
            // when something inside matched.
            if ((open || listings.contains(key)) && append(e.path, std::uint16_t(depth + 1))) {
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
    std::vector<FolderEntry> folders, files;
    while (const dirent* d = ::readdir(open.dir)) {
        const std::string_view raw = d->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = ascii(raw) ? std::string(raw) : path_to_string_lossy(fs::path(std::string(raw)));
        if (left_out_of_listing(name)) continue;
        bool is_dir = false;
        std::optional<std::uint64_t> size = 0;
        if (d->d_type == DT_DIR) {
            // The entry says what it is and a folder has no size: nothing to read.
            is_dir = true;
        } else if (d->d_type == DT_REG) {
            // Only the rows on screen show a size: it is read when the row is drawn, so that a
            // folder of many files is listed without a lookup per file.
            size.reset();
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
            is_dir = S_ISDIR(st.st_mode);
            if (!is_dir) size = std::uint64_t(st.st_size);
        }
        FolderEntry entry{.name = std::move(name), .path = folder / raw, .size = size, .is_dir = is_dir};
        (is_dir ? folders : files).push_back(std::move(entry));
    }
    const auto name_of = [](const FolderEntry& e) -> const std::string& { return e.name; };
    // The folded names the sort made are kept for the filter, which looks at every name on each
    // keystroke.
    const auto keep_folded = [](std::vector<FolderEntry>& entries, std::vector<std::string> folded) {
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i].folded = std::move(folded[i]);
    };
    keep_folded(folders, sort_naturally(folders, name_of));
    keep_folded(files, sort_naturally(files, name_of));
    FolderListing listing{.entries = std::move(folders)};
    listing.entries.insert(listing.entries.end(), std::make_move_iterator(files.begin()),
                           std::make_move_iterator(files.end()));
    return listing;
}

std::uint64_t file_size_of_row(const FolderRow& row) {
    if (row.size) return *row.size;
    struct stat st {};
    if (::stat(row.path.c_str(), &st) != 0) return 0;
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
                sort_naturally(walk.files, [](const std::string& s) -> const std::string& { return s; });
                return walk;
            }
            walk.files.push_back(rel);
        }
        for (auto& sub : below) stack.push_back(std::move(sub));
    }
    sort_naturally(walk.files, [](const std::string& s) -> const std::string& { return s; });
    return walk;
}

}  // namespace quorvel
