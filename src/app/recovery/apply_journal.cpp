/*
 * Passes a journal report to the App; std::get throws on another message kind.
 */
#include "app/recovery/apply_journal.h"

#include "app/app.h"

namespace quorvel {

void apply_journal_status_message(App& app, Document*, AppMessage& message) {
    app.apply_journal_status(std::get<msg::JournalStatus>(message));
}

}  // namespace quorvel
