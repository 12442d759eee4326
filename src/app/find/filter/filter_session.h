// A tab's filter as a named session keeps it: what the filter feature hands the session when it
// is saved, and the run it starts again from that record once the tab's text has loaded.
#pragma once

#include <cstdint>
#include <optional>

#include "state/named_session.h"

namespace quorvel {

struct App;
class Document;

// The tab's filter as a session keeps it: the main condition (or the level set of a level
// filter) and the narrowing terms; none without a filter.
std::optional<SessionFilter> session_filter(const App& app, std::uint64_t document_id);

// Runs a saved filter on a loaded tab, with the App's context settings. A condition that no
// longer compiles drops the filter (a term: only that term), as a restored search would.
void start_session_filter(App& app, Document& doc, const SessionFilter& saved);

}  // namespace quorvel
