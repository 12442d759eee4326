// Whether two path texts name the same file as far as the text can tell: the form every "is
// this file already open" question compares (a tab for a path, a save target that is another
// tab's file, a find-in-files hit in an open tab). Purely textual: no file system access.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel {

// The path made absolute against the current folder and lexically normalised ("a/./b/../c"
// becomes "a/c"), as its bytes. Letter case is kept: on this system "Readme" and "README" can
// be two different files, and treating them as one would let a save replace the wrong file.
// An empty path stays empty.
std::string normalize_path_for_compare(const std::filesystem::path& path);

// True when both normalised texts are equal byte for byte.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quorvel
