// Merging open logs by time from the window: the dialog "Merge logs by time" in which the open
// logs are ticked (or files added), the labels the merge gives each tab, and the task that
// writes merged.log into a temporary folder. The App opens the result as a read-only log tab
// (the Merged outcome) that deletes its file when it closes; the dialog keeps each merged tab's
// inputs and the selectors of their lines while the tab is open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/task_outcome.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "log/merge.h"
#include "log/merge_matchers.h"

namespace quorvel {

// One label per tab title, in order: a title of more than 32 characters is cut to 31 and "…";
// a label met before gets " (2)", " (3)"… until it is unlike every earlier one.
std::vector<std::string> merge_tab_labels(const std::vector<std::string>& titles);

// The task's body: merges `inputs` into `output` (its folder made first) and words the outcome.
// A cancelled or failed merge leaves no file behind.
TaskOutcome merge_task_body(const std::vector<MergeInput>& inputs, const std::filesystem::path& output,
                            const ProgressPair& progress, const CancelFlag& cancel);

class MergeLogsDialog : public Window {
public:
    std::string_view id() const override { return "merge-logs"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void forget_tab(std::uint64_t document_id) override { merged_.drop(document_id); }

    // The MergeLogs command: opens the dialog with every loaded, non-empty log tab ticked.
    void open(App& app);
    // Starts the merge of the ticked tabs in tab order; nothing with fewer than two or while one
    // is still opening.
    void start(App& app);
    // Replaces the ticked tabs.
    void select(std::vector<std::uint64_t> document_ids) { ticked_ = {document_ids.begin(), document_ids.end()}; }
    const std::set<std::uint64_t>& ticked() const { return ticked_; }
    bool is_open() const { return open_; }

    // Keeps a merged tab's inputs (their labels, in order) and one line selector per input.
    void keep_merged_log(const App& app, std::uint64_t document_id, std::vector<std::string> inputs);
    // Those of the tab, or null for a tab that is not a merged log.
    const std::vector<std::string>* merge_sources(std::uint64_t document_id) const;
    const std::vector<MergedFileMatcher>* file_matchers(std::uint64_t document_id) const;

private:
    bool open_ = false;
    struct MergedLog {
        std::vector<std::string> sources;
        std::vector<MergedFileMatcher> matchers;
    };
    TabStates<MergedLog> merged_;
    std::set<std::uint64_t> ticked_;
    struct AddFiles {};
    struct Merge {};
    struct Close {};
    std::optional<std::variant<AddFiles, Merge, Close>> choice_;  // what the last frame chose
    std::vector<std::pair<std::uint64_t, bool>> ticks_;           // (document id, ticked) changed this frame
    bool drawn_ = false;
};

}  // namespace quorvel
