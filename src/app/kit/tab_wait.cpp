/*
 * Looks the tab up afresh by document id; a tab still loading counts as found, so callers test
 * readiness themselves.
 */
#include "app/kit/tab_wait.h"

#include "app/document/document.h"

namespace quorvel {

std::optional<std::size_t> tab_still_loading_or_loaded(const App& app, std::uint64_t document_id) {
    const std::optional<std::size_t> index = app.tab_index_of(document_id);
    if (!index || app.tabs[*index]->load_state.phase == LoadPhase::Failed) return std::nullopt;
    return index;
}

}  // namespace quorvel
