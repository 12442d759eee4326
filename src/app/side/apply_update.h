// The update window's state machine applies the update check's and the update download's results
// (AppMessage::UpdateDownloaded), moving the update record on; its route is in the folder's
// record (module.h).
#pragma once

#include "app/app_message.h"

namespace quorvel {

struct App;
class Document;

void apply_update_result(App& app, Document* doc, AppMessage& message);

}  // namespace quorvel
