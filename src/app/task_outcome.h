// What a generic task (a row of the status bar's task list) reports when it ends: done, with
// the text for the status bar and the file it wrote; cancelled; failed, with the text for the
// error window; or it downloaded a file that opens in a tab of its own as a read-only
// temporary copy, or held a download back to ask about its free space first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace quorvel {

struct TaskOutcome {
    struct Done {
        std::string message;
        std::optional<std::filesystem::path> target;  // the file written
    };
    struct Cancelled {};
    struct Failed {
        std::string text;
    };
    struct OpenDownloaded {
        std::filesystem::path path;
        std::string name;  // the tab's name
        std::uint64_t size = 0;
    };
    // A whole download that stopped before its body to ask the free-space question first.
    struct DownloadHeld {
        std::string address;
        std::string name;
        std::optional<std::uint64_t> size;
        std::uint64_t free = 0;
        std::filesystem::path folder;
    };
    std::variant<Done, Cancelled, Failed, OpenDownloaded, DownloadHeld> value;
};

}  // namespace quorvel
