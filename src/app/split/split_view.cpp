/*
 * Switches a document's second pane on and off; the pane's presence is itself the on state that
 * the menu check reads.
 */
#include "app/split/split_view.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"

namespace quorvel {

void toggle_split_view(Document& doc) {
    if (doc.second_pane) {
        doc.second_pane.reset();
        return;
    }
    // Only these three values are copied, so later scrolling or wrapping in one pane need not
    // follow the other.
    SecondPane pane;
    pane.view_top = doc.view_top();
    pane.wrap = doc.wrap;
    pane.view.hscroll = doc.view.hscroll;
    doc.second_pane = std::move(pane);
}

void run_split_view(CommandContext& c, Command) {
    if (Document* doc = c.app.active_document()) {
        toggle_split_view(*doc);
        notify(c.app.repaint);
    }
}

bool split_view_on(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->second_pane.has_value();
}

}  // namespace quorvel
