// The row of the kind the recovery journals apply: a journal write's report (written, or failed
// and to be rewritten), for the journal entry of its document.
#pragma once

#include "app/kit/message_route.h"

namespace quorvel {

void apply_journal_status_message(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kRecoveryRoutes[] = {
    route_of<msg::JournalStatus>({.name = "JournalStatus", .lookup = drain::Lookup::Journal}, apply_journal_status_message),
};

}  // namespace quorvel
