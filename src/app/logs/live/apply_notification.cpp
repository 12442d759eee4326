/*
 * Brings the user to the matched line an alert announced, found by document id since tabs may have
 * moved or closed.
 */
#include "app/logs/live/apply_notification.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/live/alerts_window.h"

namespace quorvel {

void apply_notification_clicked(App& app, Document*, AppMessage&) {
    AlertsDialog& alerts = app.windows.find<AlertsDialog>();
    const std::optional<NoticeTarget> target = alerts.notice_target();
    if (!target) return;
    if (const auto index = app.tab_index_of(target->document_id)) {
        app.active_tab = *index;
        Document& doc = *app.tabs[*index];
        // An offset at or past the end, as after the text shrank, leaves the view where it was.
        if (target->offset < doc.text_length()) doc.jump_to_offset(target->offset);
        // Seen also when the window system keeps the focus elsewhere.
        alerts.mark_seen(target->document_id);
    }
    if (app.services.raise_window) app.services.raise_window(false);
}

}  // namespace quorvel
