// The "Split file" and "Export lines" windows: they check the user's values and start a task
// that writes new files from a snapshot of the active document, which stays unchanged. Split
// cuts it into numbered parts in a chosen folder; Export lines copies lines a to b, or the lines
// between two times, into one file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/task_outcome.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "text/tree.h"

namespace quorvel {

struct App;

// A count typed by a person: blanks, "_" and "," ignored, an optional "+"; at least 1.
std::optional<std::uint64_t> parse_positive_count(std::string_view text);
// A size in megabytes ("0,5" is half of one) as bytes; none unless above 0.
std::optional<std::uint64_t> parse_part_size(std::string_view text);

// The export job: lines `first` to `last` (1-based, inclusive; the end is taken from the larger
// of the two) of `text` into `target`, compressed when its name asks for it. A first line past
// the end writes nothing and ends with the status text "Line {n} does not exist." (no file to
// offer). `progress` (optional): the
// total is the text's length, done advances while lines are counted and then while writing.
TaskOutcome export_lines_to(const PieceTree& text, std::uint64_t first, std::uint64_t last,
                            const std::filesystem::path& target, const ProgressPair* progress,
                            const CancelFlag& cancel);

struct SplitOptions;

// The splitting task's body: `text` cut into parts as `options` say, and what the task list then
// reports: "Wrote {n} parts to {dir}." with the first part (to open or show in its folder), that
// a part's name is taken (nothing written), another failure as a save failure, or cancelled.
TaskOutcome split_job(const PieceTree& text, const SplitOptions& options, const CancelFlag& cancel,
                      const ProgressPair& progress);

class SplitFileWindow : public Window {
public:
    std::string_view id() const override { return "split-file"; }
    bool shown(const App&) const override { return open_; }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // Each opening starts from the defaults, whatever was typed the time before.
    void open() {
        open_ = true;
        mode_ = 0;
        size_ = "100";
        lines_ = "1000000";
        pack_ = 0;
        repeat_header_ = true;
        error_.reset();
    }

private:
    bool open_ = false;
    std::uint8_t mode_ = 0;  // 0 size in MB, 1 lines
    std::string size_;
    std::string lines_;
    int pack_ = 0;  // 0 none, then gzip, zstd, xz, bzip2
    bool repeat_header_ = true;  // "Repeat the header row in every part" (a table with a header)
    std::optional<std::string> error_;
    struct Go {};
    struct Close {};
    std::optional<std::variant<Go, Close>> choice_;  // what the last frame chose
};

class ExportLinesWindow : public Window {
public:
    std::string_view id() const override { return "export-lines"; }
    bool shown(const App&) const override { return open_; }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // Opens in the line-number form on the lines of the selection (the caret's line when nothing
    // is selected), the two times empty.
    void open(const Document& doc);

private:
    bool open_ = false;
    std::string from_;
    std::string to_;
    std::optional<std::string> error_;
    struct Go {};
    struct Close {};
    std::optional<std::variant<Go, Close>> choice_;  // what the last frame chose
    // "Between times": the two times as typed (either may be empty).
    int mode_ = 0;  // 0 line numbers, 1 between times
    std::string from_time_, to_time_;
    // "From line" takes the keyboard in the next frame drawn, its text selected until it has it.
    bool focus_from_ = false;
    bool select_from_ = false;
};

}  // namespace quorvel
