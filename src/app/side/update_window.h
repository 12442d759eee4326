// The update window (a modal with the id "update"): the question about automatic checks, a
// running check, the offer of a newer release with its notes, the download, the prompt to
// restart, "up to date" and failures, all following the App's one update state. The window
// records what was pressed; `apply` carries it out, starting the check and download jobs.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/side/update_commands.h"
#include "app/ui/window.h"
#include "app/update_state.h"

namespace quorvel {

struct App;

namespace update_action {
struct UpdateNow {};
struct Dismiss {};
struct SkipVersion {};
struct CancelDownload {};
struct RestartNow {};
struct SetAutoCheck {
    bool on = false;
};
struct OpenUrl {
    std::string url;
};
struct CopyText {
    std::string text;
};
}  // namespace update_action
using UpdateAction = std::variant<update_action::UpdateNow, update_action::Dismiss, update_action::SkipVersion,
                                  update_action::CancelDownload, update_action::RestartNow, update_action::SetAutoCheck,
                                  update_action::OpenUrl, update_action::CopyText>;

class UpdateWindow : public Window {
public:
    std::string_view id() const override { return "update"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    UpdateRecord& record() { return record_; }
    const UpdateRecord& record() const { return record_; }

private:
    UpdateRecord record_;  // the one update state the window follows, and the checks' bookkeeping
    std::optional<UpdateAction> action_;
    bool dismissed_ = false;                // Escape this frame
    std::optional<bool> auto_check_;        // the check box's new value
};

// The update state and the checks' bookkeeping, which the update window keeps.
UpdateRecord& update_record(App& app);
const UpdateRecord& update_record(const App& app);

// Carries out one action of the window (also what tests drive).
void apply_update_action(App& app, const UpdateAction& action);

// Starts a check on the `update-check` thread; `asked` puts the window into Checking.
void start_update_check(App& app, bool asked);
// The automatic check of a start: at most once a day, only when the user allowed it.
void start_automatic_update_check(App& app);
// The question about automatic checks, put by itself at the start of a run until it is answered:
// not on the first start (the welcome page has the window then), not over files the start was
// asked to open, and not again in a run where it was put off or another state holds the window.
void put_update_question(App& app, bool earlier_start, bool files_asked);
// At the window's exit: starts the new program when the user chose "Restart now".
void finish_update_at_exit(App& app);

}  // namespace quorvel
