// The lasting notice above the text while the recovery journal cannot be written (the panel
// "journal-notice"): it names the error and the disk, and stays until a journal write succeeds,
// since a crash meanwhile would lose every edit the user believes is backed up.
#pragma once

#include <optional>
#include <string>

#include "app/ui/window.h"

namespace quorvel {

struct App;

// The notice's text while journals fail; none otherwise.
const std::optional<std::string>& journal_notice(const App& app);
inline bool journal_notice_shown(const App& app) { return journal_notice(app).has_value(); }

class JournalNoticePanel : public Panel {
public:
    std::string_view id() const override { return "journal-notice"; }
    bool shown(const App& app) const override { return journal_notice_shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App&) override {}
};

}  // namespace quorvel
