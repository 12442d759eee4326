// The panel "search": the search bar's row (pattern, history, options, find and filter buttons,
// the message), the pattern's compile error under it and the replace row under that. The rows
// only record the fields' texts and what was pressed (one choice a frame); the panel carries it
// out after drawing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/find/search/search_state.h"
#include "app/open_request.h"
#include "app/ui/window.h"
#include "state/state_key.h"

namespace quorvel {

struct FindAllJob;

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
    void apply_field_edits();
    void apply_choice(App& app);
    void show_pattern_error(App& app);

    // One choice a frame (a later one in the same frame replaces an earlier one).
    enum class Option : std::uint8_t { Case, Word, Regex, Multiline, Selection, Invert, Fields };
    struct Flip {
        Option option;
    };
    struct Find {
        bool forward = true;
    };
    struct Close {};
    struct FindAll {};
    struct CancelFindAll {};
    struct Filter {};
    struct Mark {};
    struct TimeRange {};   // "Time": opens the time range window
    struct AllColumns {};  // the column label's "×": the filter looks at every column again
    struct Replace {};
    struct ReplaceAll {};
    struct Preview {};
    struct HistoryEntry {
        SearchQuery entry;
    };
    struct ClearHistory {};
    struct SaveSearch {
        std::string name;
    };
    struct RunSaved {
        std::size_t index = 0;
    };
    struct DeleteSaved {
        std::size_t index = 0;
    };
    using Choice = std::variant<Flip, Find, Close, FindAll, CancelFindAll, Filter, Mark, TimeRange, AllColumns, Replace,
                                ReplaceAll, Preview, HistoryEntry, ClearHistory, SaveSearch, RunSaved, DeleteSaved>;

    SearchBarState state_;
    SearchWaits waits_;
    std::optional<Choice> choice_;
    // The fields' texts as the frame leaves them, whether they were typed into, and the history
    // steps Up and Down took in the pattern field.
    std::string pattern_, replacement_;
    bool pattern_edited_ = false, replacement_edited_ = false;
    bool history_up_ = false, history_down_ = false;
    std::string saved_name_;  // the "★" menu's name field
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
