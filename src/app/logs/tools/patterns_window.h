// The "Message patterns" window: the message templates of the active tab with their line
// counts and levels, most lines or rarest first, over the whole document or only the lines its
// filter kept. A click on a template filters the tab to its lines (through the filter panel's
// own start, with the template's regular expression); the row menu also hides them, goes to the
// first one or copies the template; the list is exported as CSV. Each tab keeps its last run;
// a run made for an older version of the text stays shown as stale and its rows do not filter.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/logs/tools/patterns_job.h"
#include "app/ui/window.h"

namespace quorvel {

// Filters the active tab to the lines of `template_text` (the kept lines when `hide` is off, the
// others when on): the search bar takes the template's regular expression, case-sensitive, and
// the filter starts from it.
void filter_pattern_lines(App& app, std::string_view template_text, bool hide);

// The start offsets of the lines the tab's filter kept as hits (not its context lines), when
// that filter has finished for the tab's current version.
std::optional<std::vector<std::uint64_t>> finished_filter_hits(const App& app, const Document& doc);

class PatternsWindow : public Window {
public:
    std::string_view id() const override { return "patterns"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The Patterns command: opens the window and mines the active tab unless its last run
    // already answers the window's choices for the current text.
    void show(App& app);
    // Starts a run for the active tab, cancelling the one it had.
    void start(App& app);

    const PatternsRun* run_of(std::uint64_t document_id) const;
    bool any_running() const;
    bool open() const { return open_; }
    void close() { open_ = false; }
    bool rarest_first() const { return rarest_first_; }
    bool only_filtered() const { return only_filtered_; }
    void set_rarest_first(bool on) { rarest_first_ = on; }
    void set_only_filtered(bool on) { only_filtered_ = on; }
    // Writes the active tab's list in the order shown to `target` as a "Saving" task.
    void export_to(App& app, const std::filesystem::path& target);

private:
    struct FilterTemplate {
        std::string template_text;
        bool hide = false;
    };
    struct GoTo {
        std::uint64_t offset = 0;
    };
    struct ExportCsv {};
    struct RunAgain {};
    struct Cancel {};
    struct Close {};
    struct Copy {
        std::string text;
    };
    using Choice = std::variant<Close, Cancel, Copy, FilterTemplate, GoTo, ExportCsv, RunAgain>;
    // The options as the window's controls leave them.
    struct Edited {
        bool rarest_first = false;
        bool only_filtered = false;
    };

    // The rows in display order, rebuilt when the document, the list's length or the order change.
    struct ListCache {
        std::uint64_t document_id = 0;
        std::size_t length = 0;
        bool rarest_first = false;
        std::vector<std::uint32_t> order;
        bool built = false;
    };

    void draw_body(const App& app, const Document& doc, const PatternsRun& run);
    void draw_rows(const App& app, const Document& doc, const std::vector<MessagePattern>& list, bool stale);
    void export_dialog(App& app);

    std::map<std::uint64_t, PatternsRun> runs_;
    bool open_ = false;
    bool rarest_first_ = false;
    bool only_filtered_ = false;
    ListCache cache_;
    std::optional<MessagePattern> menu_row_;  // the row whose menu is open

    // What the last frame recorded: the choice made, and the options (none when not drawn).
    std::optional<Choice> choice_;
    std::optional<Edited> edited_;
};

}  // namespace quorvel
