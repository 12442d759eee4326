// The folder side bar's model, with no toolkit in it: what one folder's listing holds and in
// which order, the flattened rows the panel draws (with the name filter applied), the expanded
// folders kept across restarts, and the walk that collects every file under a folder. The jobs
// that read the disk call `list_folder` and `walk_folder`; everything else works on what they
// returned, so the UI thread never touches the disk for the tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Files collected by one walk of a folder at most, unless the engine settings set another
// limit (folder_walk_limit()).
inline constexpr std::size_t kFolderWalkLimit = 200'000;
std::size_t folder_walk_limit();
// Expanded folders kept in the state file at most.
inline constexpr std::size_t kExpandedFoldersKept = 200;

// One entry of a folder. Its path is the folder's path and `file_name()`: a listing of many
// files keeps its folder once instead of a full path per entry.
struct FolderEntry {
    std::string name;  // the file name as UTF-8 (invalid bytes replaced)
    // 0 for a folder; none for a file whose size the listing did not need to read (a regular
    // file the directory named as one): read when its row is drawn.
    std::optional<std::uint64_t> size = 0;
    bool is_dir = false;
    std::string folded;  // the name in full lower case, for the filter (empty: fold when needed)
    std::string raw;     // the name's bytes on disk when they are not valid UTF-8 (else empty: the name)
    std::string_view file_name() const { return raw.empty() ? std::string_view(name) : std::string_view(raw); }
    bool operator==(const FolderEntry&) const = default;
};

// The entries of one folder in display order, or the sentence saying why it could not be read.
struct FolderListing {
    std::vector<FolderEntry> entries;
    std::optional<std::string> error;
};

struct FolderRow {
    enum class Kind : std::uint8_t { Entry, Reading, Error, Empty };
    Kind kind = Kind::Entry;
    std::string text;  // the entry's name, or the error's sentence
    // An entry's folder, shared by every row of that folder, and its name's bytes on disk when
    // they differ from `text` (see FolderEntry::raw).
    std::shared_ptr<const std::filesystem::path> folder;
    std::string raw;
    std::optional<std::uint64_t> size = 0;  // none: not read yet (file_size_of_row)
    bool is_dir = false;
    std::uint16_t depth = 0;
    bool open = false;  // a folder drawn with its children below it
    // The entry's full path (empty for the other kinds).
    std::filesystem::path path() const;
};

// A path as the tree compares it: made lexically normal, without "." components, repeated
// separators or a trailing separator (no case folding).
std::filesystem::path folder_key(const std::filesystem::path& path);

// The order of names in the tree and in the file list: natural (runs of digits compared by
// value), case-insensitive, ties broken by the plain byte order.
int natural_name_compare(std::string_view a, std::string_view b);

// Whether a listing leaves the name out (".git", "Thumbs.db" and the like, compared exactly).
bool left_out_of_listing(std::string_view name);

// Reads one folder: its entries without the left-out names, folders first, each group in
// natural name order. A link is shown as what it points to (a link to a folder as a folder); a
// link whose target cannot be looked up is a file of the link's own size.
FolderListing list_folder(const std::filesystem::path& folder);

// A row's size in bytes: as listed, else read from the file now (0 when it cannot be).
std::uint64_t file_size_of_row(const FolderRow& row);

// The rows of the tree under `root`: the listings read so far, the folders shown open, and the
// name filter (surrounding white space trimmed, compared in full lower case).
std::vector<FolderRow> build_folder_rows(const std::filesystem::path& root, const std::set<std::filesystem::path>& expanded,
                                         const std::map<std::filesystem::path, FolderListing>& listings,
                                         std::string_view filter);

// The expanded folders to remember: those strictly inside the root, in path order, at most 200.
std::vector<std::filesystem::path> expanded_folders(const std::optional<std::filesystem::path>& root,
                                                    const std::set<std::filesystem::path>& expanded);

// Whether `a` is the path `b` or lies inside it (b is a leading run of a's components).
bool is_same_or_inside(const std::filesystem::path& a, const std::filesystem::path& b);
// Removes the path and everything inside it from the set.
void forget_path(std::set<std::filesystem::path>& paths, const std::filesystem::path& path);

// Every file under `root` as a path relative to it with "/" between parts, depth first, never
// entering links or the usual tool and dependency folders, in natural order; at most `limit`
// files, `truncated` when more were there.
struct FolderWalk {
    std::vector<std::string> files;
    bool truncated = false;
};
FolderWalk walk_folder(const std::filesystem::path& root, std::size_t limit = kFolderWalkLimit);

}  // namespace quorvel
