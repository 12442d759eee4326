// The highlighting checkpoints of long source tabs, kept for each tab by the code view: the
// frame starts the `hl-index` job of the active tab over a snapshot when its text or language
// changed (stopping the stale job), the painters and the HTML copy read the list while it fits
// the tab's version and language, and a tab's job is stopped when the tab closes. The due rules
// are pure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/document/tab_views.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "view/highlight/language.h"

namespace quorvel {

// Highlighting checkpoints are built only for texts longer than this (smaller ones are
// highlighted from their start).
inline constexpr std::uint64_t kHighlightIndexMinLength = 65'536;

// The highlighting checkpoints of a long source tab and what they are built for. `started` is
// false while no highlighter can build them: the list then stays empty and nothing pretends to
// have highlighted the far parts of the file.
struct HighlightIndexJob {
    std::shared_ptr<HighlightCheckpoints> checkpoints = std::make_shared<HighlightCheckpoints>();
    ProgressCounter progress;
    CancelFlag cancel;
    std::uint64_t version = 0;
    Language language;
    bool started = false;
};

// The language the highlighting checkpoints are built for, or none when the tab gets none:
// highlighting off, a language that carries no state from line to line, not shown as text, not
// loaded, or at most 64 KiB long.
std::optional<Language> highlight_index_language(const Document& doc, bool syntax_on);
// Whether that language's checkpoints are missing (no `job`) or stale (another version or
// language).
bool highlight_index_due(const Document& doc, const HighlightIndexJob* job, bool syntax_on);

// Each tab's checkpoint job; a window that draws nothing, found by its type.
class HighlightIndexes : public StateHolder {
public:
    std::string_view id() const override { return "highlight-index"; }
    void forget_tab(std::uint64_t document_id) override { jobs_.drop(document_id); }

    // The tab's job, none before its first.
    const HighlightIndexJob* job(std::uint64_t document_id) const { return jobs_.find(document_id); }
    // Starts the tab's checkpoints when they are due, stopping the job they replace.
    void keep_up(const App& app, const Document& doc);

private:
    TabStates<HighlightIndexJob> jobs_;
};

// The tab's checkpoints when they were built for its current version and `language`, else null.
const HighlightCheckpoints* highlight_checkpoints(const App& app, const Document& doc, const Language& language);

}  // namespace quorvel
