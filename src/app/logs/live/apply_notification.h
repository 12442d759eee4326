// The alerts apply a click on an alert's desktop notification: it shows the tab and line the
// alerts window noted for it and raises the main window; its route is in the folder's record
// (module.h).
#pragma once

#include "app/app_message.h"

namespace quorvel {

struct App;
class Document;

void apply_notification_clicked(App& app, Document* doc, AppMessage& message);

}  // namespace quorvel
