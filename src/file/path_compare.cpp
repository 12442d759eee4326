/*
 * Brings path texts to one absolute, lexically normal form without a trailing slash, so that equal
 * bytes mean the same path.
 */
#include "file/path_compare.h"

#include <system_error>

namespace quorvel {

namespace fs = std::filesystem;

std::string normalize_path_for_compare(const fs::path& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // A failed call leaves no usable result, so the path is normalised as given.
    if (ec) absolute = path;
    std::string text = absolute.lexically_normal().native();
    // "/a/b/" and "/a/b" name one folder.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool paths_equal(const fs::path& a, const fs::path& b) { return normalize_path_for_compare(a) == normalize_path_for_compare(b); }

}  // namespace quorvel
