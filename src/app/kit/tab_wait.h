// A request that waits for its tab to load (a search asked at launch, a comparison waiting for its
// second file): kept until the tab is ready, dropped when the tab closes or cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "app/app.h"

namespace quorvel {

// The tab that a request waiting for a load is for: none when it is closed or could not be read
// (the request is then dropped).
std::optional<std::size_t> tab_still_loading_or_loaded(const App& app, std::uint64_t document_id);

// A request (with its tab's `document_id`) waiting for its tab: dropped when the tab is closed or
// could not be read; once `ready(doc)` holds, taken out with its tab made active.
template <class Pending, class Ready>
std::optional<Pending> take_when_tab_ready(App& app, std::optional<Pending>& pending, Ready ready) {
    if (!pending) return std::nullopt;
    const std::optional<std::size_t> index = tab_still_loading_or_loaded(app, pending->document_id);
    if (!index) {
        pending.reset();
        return std::nullopt;
    }
    if (!ready(*app.tabs[*index])) return std::nullopt;
    std::optional<Pending> taken = std::move(pending);
    pending.reset();
    app.active_tab = *index;
    return taken;
}

}  // namespace quorvel
