#include "app/menus/recent_files.h"

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "decompress/unpacked.h"
#include "file/path_compare.h"
#include "file/paths.h"

namespace quorvel {

namespace {

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path p = path.lexically_normal();
    const std::filesystem::path f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

void push_recent_file(std::vector<std::filesystem::path>& list, const std::filesystem::path& path) {
    std::erase_if(list, [&](const std::filesystem::path& p) { return paths_equal(p, path); });
    list.insert(list.begin(), path);
    if (list.size() > kRecentFilesKept) list.resize(kRecentFilesKept);
}

void note_recent_file(App& app, const Document& doc) {
    const auto path = doc.path();
    if (!path || path->empty() || doc.is_unpacked_copy) return;
    // Standard input and downloads are copied into the temporary folders.
    if (inside(*path, unpacked_folder()) || inside(*path, private_temp_base())) return;
    push_recent_file(app.memory.recent_files, std::filesystem::path(display_path(*path)));
    app.session_changed();
}

}  // namespace quorvel
