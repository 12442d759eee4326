// The panel "results": the matches of the active tab's Find All run, one row per match (its
// line number, a little text before it, the match highlighted, a little text after it), under a
// first row with the run's count, progress or time, and whether the document changed since. A
// click on a row selects its match; "Copy lines" and "Save lines…" take every line of the
// document that holds a match; "Top values…" and "Save matches…" count or save the matched texts.
// It holds each tab's run; the run of a tab that goes is stopped with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "search/find_all_job.h"
#include "search/query.h"

namespace quorvel {

// The tab's run (`run`): none until its first Find All, replaced whole by each new one.
class ResultsPanel : public Panel, public TabRuns<FindAllJob> {
public:
    std::string_view id() const override { return "results"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void forget_tab(std::uint64_t document_id) override { drop_run(document_id); }

private:
    struct Select {
        MatchSpan span;
    };
    enum class LinesAction : std::uint8_t { Copy, Save, TopValues, SaveMatches };
    struct Close {};
    // What the last frame chose, carried out after it.
    std::optional<std::variant<Select, LinesAction, Close>> choice_;
    bool stale_ = false;
    bool running_ = false;
};

}  // namespace quorvel
