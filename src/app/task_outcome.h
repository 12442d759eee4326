// What a generic task (a row of the status bar's task list) reports when it ends: it was
// cancelled, it failed with a text for the notice window, or it downloaded a file that opens in
// a tab of its own as a read-only temporary copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace quorvel {

struct TaskOutcome {
    struct Cancelled {};
    struct Failed {
        std::string text;
    };
    struct OpenDownloaded {
        std::filesystem::path path;
        std::string name;  // the tab's name
        std::uint64_t size = 0;
    };
    std::variant<Cancelled, Failed, OpenDownloaded> value;
};

}  // namespace quorvel
