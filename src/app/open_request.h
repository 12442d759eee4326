// What a launch asks the window to open: files, folders and remote addresses (each optionally
// at a line), an optional search, a standard-input capture file and the follow switch. Made by
// the command line or by a second launch's hand-off, applied by the App.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct FileTarget {
    std::string path;                   // as given, minus a :LINE or :LINE:COLUMN suffix
    std::optional<std::uint64_t> line;  // 1-based line to go to
    bool operator==(const FileTarget&) const = default;
};

// The search of an open request. The command line always asks for a case-sensitive search that
// is not whole-word; a hand-off carries all three switches. Never multi-line.
struct OpenSearch {
    std::string text;
    bool regex = false;
    bool case_sensitive = true;
    bool whole_word = false;
    bool operator==(const OpenSearch&) const = default;
};

struct OpenRequest {
    std::vector<FileTarget> files;
    std::optional<OpenSearch> find;
    std::optional<std::string> stdin_file;  // set only by start-up, never by a hand-off
    bool follow = false;
    bool operator==(const OpenRequest&) const = default;
};

}  // namespace quorvel
