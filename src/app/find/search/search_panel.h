// The panel "search": the search bar's row (pattern, history, options, find and filter buttons,
// the message), the pattern's compile error under it and the replace row under that. The rows
// only record what was pressed; the panel carries it out after drawing, in a fixed order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/find/search/search_state.h"
#include "app/open_request.h"
#include "app/ui/window.h"
#include "state/state_key.h"

namespace quorvel {

struct FindAllJob;

// What the controls of one frame asked for.
struct SearchBarRequests {
    enum class Direction : std::uint8_t { None, Forward, Backward } direction = Direction::None;
    bool close = false;
    bool find_all = false;
    bool filter = false;
    bool mark = false;
    bool cancel = false;
    bool replace = false, replace_all = false, preview = false;
    bool time_range = false;     // "Time": opens the time range window
    bool all_columns = false;    // the column label's "×": the filter looks at every column again
};

// The search bar's options, replacement text and compiled query (the search panel's own);
// read-only from a read-only App.
SearchBarState& search_bar_state(App& app);
const SearchBarState& search_bar_state(const App& app);

// A search to run forward once its tab has loaded (asked at launch).
struct PendingFind {
    std::uint64_t document_id = 0;
    OpenSearch search;
};

// What the search feature waits on from frame to frame (the tabs' upkeep settles it,
// frame/upkeep.h): a launch's search waiting for its tab, whether the active tab's Find All
// ran in the previous frame, and the runs whose end was announced (each once, also a run that
// ended before a frame saw it running).
struct SearchWaits {
    std::optional<PendingFind> pending_find;
    bool find_all_running = false;
    std::vector<std::weak_ptr<FindAllJob>> find_all_announced;
};
SearchWaits& search_waits(App& app);

// The search bar's recent queries, newest first.
inline constexpr StateKey kSearchHistoryKey{.key = "find", .after = "key", .list = true, .kept = kStateFindKept};

class SearchPanel : public Panel {
public:
    std::string_view id() const override { return "search"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // The result of a find next or previous that ran on a worker.
    bool take(App& app, Document* doc, AppMessage& message) override;
    // The remembered searches.
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;

    SearchBarState& state() { return state_; }
    const SearchBarState& state() const { return state_; }
    SearchWaits& waits() { return waits_; }

private:
    void draw_pattern_field(bool was_refocus);
    void draw_history_menu();
    bool draw_option_bar(const App& app);
    void draw_saved_searches(const App& app, bool open);
    void draw_replace_row();
    void apply_requests(App& app);

    SearchBarState state_;
    SearchWaits waits_;
    SearchBarRequests requests_;
    std::string pattern_, replacement_;
    bool pattern_edited_ = false, replacement_edited_ = false;
    // Options flipped this frame.
    bool flip_case_ = false, flip_word_ = false, flip_regex_ = false, flip_multiline_ = false;
    bool flip_selection_ = false, flip_invert_ = false, flip_fields_ = false;
    bool history_up_ = false, history_down_ = false;
    std::optional<std::string> history_choice_;
    bool clear_history_ = false;
    // The "★" menu: the name field, and what it asked for this frame.
    std::string saved_name_;
    std::optional<std::string> save_name_;
    std::optional<std::size_t> run_saved_, delete_saved_;
    bool bar_settling_ = false;  // the "⋯" menu opened this frame and is still measuring itself
    bool refocus_ = false;       // Enter was pressed in the field: it takes the keyboard again
    bool focus_taken_ = false;   // the one-shot focus request was served
    bool field_active_ = false;  // the field had the keyboard at the end of the last frame
    // Opened with a text in it: the text is selected when the field takes the keyboard, so what
    // is typed replaces it.
    bool select_on_focus_ = false;
    // The field takes the keyboard back after a history entry was chosen: typing goes on after
    // the entry instead of replacing it.
    bool refocus_after_history_ = false;
    std::string error_;          // the pattern's compile error, shown under the row
};

}  // namespace quorvel
