// A release offered by an update check: where its page is, its notes, and how this copy of the
// program would install it. The check reads the release feed (the code-hosting site's record of
// the latest release, over HTTPS), picks the file for this platform and this kind of copy, and
// never proposes to change a copy that a package manager owns.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/update_state.h"
#include "remote/settings.h"
#include "update/download.h"
#include "update/notes_markdown.h"
#include "version.h"

namespace quorvel {

namespace install_plan {
// The program file (the executable, or the AppImage) is replaced by the release's file.
struct ReplaceFile {
    ReleaseAsset asset;
    std::filesystem::path target;
};
// A package manager owns this copy: the user updates it there.
struct PackageManager {
    std::uint8_t owner = 5;  // 5: a .deb package
};
struct NoDownload {};
}  // namespace install_plan
using InstallPlan = std::variant<install_plan::ReplaceFile, install_plan::PackageManager, install_plan::NoDownload>;

struct UpdateReleaseData {
    std::string page_url;
    std::vector<NotesEntry> notes;
    InstallPlan plan;
};

// How this copy of the program is installed.
struct ThisCopy {
    std::filesystem::path program;              // the running executable
    std::optional<std::filesystem::path> appimage;  // $APPIMAGE when it runs from one
    bool package_owned = false;                 // a Debian package owns the program file
    static ThisCopy of_running_program();
};

// The release record of the feed (JSON: tag_name, html_url, body, assets with name,
// browser_download_url, size and digest "sha256:…"), its plan chosen for `copy`; an error text
// for a record that cannot be read.
std::expected<UpdateRelease, std::string> read_release_record(std::string_view json, const ThisCopy& copy);

// Asks `feed_url` for the latest release: none when it is not newer than `running`.
UpdateCheckResult check_for_update(const std::string& feed_url, const Version& running, const ThisCopy& copy,
                                   const RemoteSettings& settings);

// The notice and command shown to a copy a package manager owns.
struct PackageNotice {
    std::string notice;  // translated
    std::string command;
};
PackageNotice package_manager_notice(std::uint8_t owner);

// The address of the feed unless QUORVEL_UPDATE_FEED names another.
inline constexpr std::string_view kDefaultUpdateFeed = "https://api.github.com/repos/quorvel/quorvel/releases/latest";

}  // namespace quorvel
