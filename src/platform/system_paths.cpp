/*
 * Answers from the current environment on each call and caches nothing, so a changed TMPDIR or
 * PATH takes effect at once.
 */
#include "platform/system_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvel::platform {

namespace fs = std::filesystem;

fs::path system_temp_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return fs::path(tmpdir);
    return fs::path("/tmp");
}

std::optional<fs::path> find_program(std::string_view name) {
    const char* path_env = std::getenv("PATH");
    const std::string_view path = path_env ? path_env : "";
    std::size_t from = 0;
    // The <= lets a trailing colon count: for "/bin:" from reaches 5, the size, and the last,
    // empty entry becomes ".".
    while (from <= path.size()) {
        std::size_t to = path.find(':', from);
        if (to == std::string_view::npos) to = path.size();
        const fs::path dir = to == from ? fs::path(".") : fs::path(path.substr(from, to - from));
        const fs::path candidate = dir / name;
        std::error_code ec;
        // Folders usually pass X_OK too, hence the regular file test.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return std::nullopt;
}

}  // namespace quorvel::platform
