// The update dialog's state and what the update check and download report. The check and the
// download run on worker threads and answer through AppMessage::UpdateDownloaded; the drain
// moves the state (Hidden, Asking, Checking, Available, Downloading, Ready, UpToDate, Failed).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "jobs.h"

namespace quorvel {

using VersionTriple = std::array<std::uint64_t, 3>;

struct UpdateReleaseData;  // the update engine's own data of a release

// A release that an update check found.
struct UpdateRelease {
    VersionTriple version{};
    std::shared_ptr<const UpdateReleaseData> data;
};

// A downloaded and checked update, ready to be installed: its kind and what installing it needs.
struct PreparedUpdate {
    std::uint8_t kind = 0;  // 1: the program file was replaced in place
    std::filesystem::path file;
    VersionTriple version{};
};

// The result of an update check: an error text, or a release (none: up to date).
struct UpdateCheckResult {
    std::variant<std::optional<UpdateRelease>, std::string> value;
};
// The result of a download: the prepared installation, or an error text.
struct UpdateDownloadResult {
    std::variant<std::shared_ptr<PreparedUpdate>, std::string> value;
};
struct UpdateResult {
    std::variant<UpdateCheckResult, UpdateDownloadResult> value;
};

struct UpdateState {
    struct Hidden {};
    struct Asking {};
    struct Checking {};
    struct Available {
        UpdateRelease release;
    };
    struct Downloading {
        UpdateRelease release;
        ProgressCounter done, total;
        CancelFlag cancel;
    };
    struct Ready {};
    struct UpToDate {};
    struct Failed {
        std::string message;
        std::string title;
    };
    std::variant<Hidden, Asking, Checking, Available, Downloading, Ready, UpToDate, Failed> value;

    template <class S>
    bool is() const {
        return std::holds_alternative<S>(value);
    }
};

// The App's record of updates: the dialog's state and the checks' bookkeeping. The time of the
// last successful check and the skipped version are settings (AppSettings).
struct UpdateRecord {
    UpdateState state;
    bool check_running = false;
    std::optional<std::chrono::steady_clock::time_point> retry_at;  // one hour after a failed check
    std::shared_ptr<PreparedUpdate> ready;                          // what the Ready state installs
    bool question_put_off = false;   // the question about automatic checks was dismissed this run
    bool restart_requested = false;  // "Restart now": the new program starts when the window closes
    std::string feed;                // the release feed's address (QUORVEL_UPDATE_FEED or the default)
    // The program file an update replaces instead of the running one (tests and the self-test
    // update a copy, never the program that runs them).
    std::optional<std::filesystem::path> program_override;
};

inline constexpr std::chrono::seconds kUpdateRetryAfter{3600};

}  // namespace quorvel
