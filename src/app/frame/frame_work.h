// The frame's own work between the drain and the dialogs that no window owns: the
// scripted benchmark and self-test, the sample log being written, a search waiting for its tab,
// the Find All announcement, the split's time link, the table column actions of the frame and the
// table tool windows.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tab_views.h"
#include "app/open_request.h"
#include "jobs.h"
#include "jobs/job_slot.h"

struct ImGuiContext;

namespace quorvel {

struct App;
class Document;
struct FrameContext;

// What the sample log's writer leaves when it ends: none while it runs, else its failure text
// or none for success.
struct SampleLogOutcome {
    bool finished = false;
    std::optional<std::string> error;
};
struct SampleLogJob {
    std::filesystem::path path;
    JobSlot<SampleLogOutcome> result;
    ProgressCounter written;  // bytes written so far, for the welcome page's progress bar
    std::uint64_t target = 0;
};

// A scripted run over the window (the interface benchmark, the self-test): one step a frame.
class ScriptedRun {
public:
    virtual ~ScriptedRun() = default;
    virtual void frame(App& app, FrameContext& ctx) = 0;
};

// A search to run forward once its tab has loaded.
struct PendingFind {
    std::uint64_t document_id = 0;
    OpenSearch search;
};

// What the central view's painters are given: the rectangle and whether the view has the
// keyboard. The painter draws into the central window.
struct CentralArea {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool has_keyboard = true;
};

struct FrameWork {
    std::optional<SampleLogJob> sample_log;
    // Where the sample log goes instead of the temporary folder, and its size (the self-test
    // writes a small one into its own folder).
    std::optional<std::filesystem::path> sample_path_override;
    std::uint64_t sample_size = std::uint64_t(1) << 30;
    std::unique_ptr<ScriptedRun> benchmark;
    std::unique_ptr<ScriptedRun> self_test;
    std::optional<PendingFind> pending_find;
    bool find_all_running = false;  // the active tab's Find All ran in the previous frame
    std::optional<std::chrono::steady_clock::time_point> time_link_started;
};

}  // namespace quorvel
