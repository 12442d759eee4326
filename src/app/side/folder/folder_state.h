// What the folder side bar keeps: the part remembered with the session (the open folder,
// whether it is shown, the expanded folders), the listings read so far, the folders being read, the name filter, the rows last built, the rows drawn with their
// places, the file list of the open folder and the moves to the trash still running. Only the UI
// thread touches it; jobs hold nothing of it but the sending ends of its channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/side/folder/folder_tree.h"
#include "app/ui/window.h"
#include "jobs/channel.h"

namespace quorvel {

// The folder side bar: its root, whether it shows, and the folders shown expanded.
inline constexpr std::size_t kExpandedFoldersRestored = 200;
struct FolderSideBar {
    std::optional<std::filesystem::path> root;
    bool shown = false;
    std::set<std::filesystem::path> expanded;
};

using FolderListingMessage = std::pair<std::filesystem::path, FolderListing>;

// The outcome of one move to the trash: none for moved, else the system's sentence.
struct TrashOutcome {
    std::filesystem::path path;
    std::optional<std::string> error;
};

// Every file under the open folder, for quick open.
struct FolderFiles {
    struct Walked {
        std::filesystem::path root;
        FolderWalk walk;
    };
    std::optional<MessageReceiver<Walked>> job;  // the running walk's answer
    std::vector<std::string> files;
    std::optional<std::filesystem::path> root;
    std::optional<std::chrono::steady_clock::time_point> listed_at;
    std::uint64_t generation = 0;
    bool truncated = false;
};

// A list of the same root younger than this is not read again unless forced.
inline constexpr std::chrono::seconds kFileListReuse{15};

struct FolderTree {
    FolderTree() {
        auto [s, r] = make_channel<FolderListingMessage>();
        listing_sender = std::move(s);
        listing_receiver = std::move(r);
        auto [ts, tr] = make_channel<TrashOutcome>();
        trash_sender = std::move(ts);
        trash_receiver = std::move(tr);
    }
    MessageSender<FolderListingMessage> listing_sender;
    MessageReceiver<FolderListingMessage> listing_receiver;
    std::string filter;
    std::vector<FolderRow> rows;
    std::vector<std::pair<std::filesystem::path, PanelRect>> rows_on_screen;
    std::map<std::filesystem::path, FolderListing> listings;  // by folder_key
    std::set<std::filesystem::path> loading;                  // by folder_key
    bool dirty = true;
    MessageSender<TrashOutcome> trash_sender;
    MessageReceiver<TrashOutcome> trash_receiver;
    std::size_t trash_in_flight = 0;
    FolderFiles files;
    // The window had the keyboard in the frame before: coming back to it reads the folders
    // again. True at first, so the first frame (the folders are being read already) never does.
    bool had_focus = true;
};

}  // namespace quorvel
