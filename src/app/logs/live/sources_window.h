// The window "Open container or service log": where the commands run, which kind of log, a
// listing of containers, pods or services to choose from with a filter, how much of the log to
// read, whether to follow it, and the command line it will run. It runs no command while it
// draws: it records what was asked, and `apply` starts a listing or opens the chosen log.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/logs/live/sources_commands.h"
#include "app/logs/live/sources_model.h"
#include "app/ui/window.h"
#include "state/state_key.h"
#include "jobs/job_slot.h"

namespace quorvel {

// The window's choices as one value (window_states.h), written once they differ from the defaults.
inline constexpr StateKey kLogSourcesKey{.key = "log_sources", .after = "json_crumb", .at = 1};

class LogSourcesWindow : public Window {
public:
    std::string_view id() const override { return "log-sources"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;

    // The window shows a listing under way (its spinner turns).
    bool listing_shown_running() const;
    // The command: opens the window; lists at once the first time.
    void show(App& app);
    // Starts a listing of the chosen kind at the typed place (a bad place is shown instead).
    void start_listing(App& app);
    // Opens the window on `kind` with a listing made elsewhere (the self-test's pods without a
    // cluster), as if it had been listed on this computer; runs no command.
    void choose(App& app, LogSourceKind kind, LogListing listing);
    // Opens the selected log in a tab, read once or followed; the refusal's text otherwise.
    std::optional<std::string> open_source(App& app);

    // Whether the window is open, the choices remembered with the session and the refusal shown.
    LogSourcesState& state() { return state_; }
    const LogSourcesState& state() const { return state_; }

    // What the window is editing (the remembered server, kind and program are copied in when it
    // first opens).
    std::string place_text;
    std::string listing_place_text;
    SourceChoice choice;
    std::string filter;
    JobSlot<LogListing> slot;
    std::optional<LogListingRequest> last_request;

private:
    // The remembered server, kind and program, copied in the first time the window opens.
    void load_remembered();
    void draw_server_and_kind();
    void draw_scope(const LogListing& listing);
    void draw_source_list(const LogListing& listing);
    void draw_pod_options(const LogListing& listing);
    void draw_read_options(LogSourceChoices& edited);
    // What the user asked for while the window drew.
    struct List {};   // a listing of the chosen kind at the typed place
    struct Open {};   // the selected log in a tab
    struct Close {};
    std::optional<std::variant<List, Open, Close>> asked_;
    bool typed_ = false;  // the place was edited: one more frame shows it
    bool focus_place_ = false;  // the server field takes the keyboard in the next frame drawn
    LogSourcesState state_;
    std::optional<LogSourceChoices> pending_choices_;
    bool loaded_ = false;
};

}  // namespace quorvel
