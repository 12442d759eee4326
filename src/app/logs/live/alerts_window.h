// Alerts on new lines: the rules each tab has, the scans of the lines added to it, the list of
// lines that matched, and their announcement as a desktop notification and/or a beep, at most
// one every 10 seconds for everything that matched meanwhile in all tabs. The window "Alerts on
// new lines" edits the active tab's rules and lists its matched lines; the per-frame pass
// (`poll`) runs whether the window shows or not. A click on the notification is applied by the
// drain (it goes to the window's `notice_target`); the tab's unseen count clears once the window
// has the focus on that tab.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/logs/live/alert_notices.h"
#include "app/logs/live/alert_scan.h"
#include "app/ui/window.h"
#include "app/window_states.h"
#include "state/state_key.h"
#include "jobs/job_slot.h"
#include "search/query.h"

namespace quorvel {

inline constexpr std::size_t kRecentAlertRules = 12;

// What an alert scan's slot holds.
struct AlertScanSlot {
    enum class State : std::uint8_t { Running, Failed, Done } state = State::Running;
    AlertScan scan;
};

// The alerts of one tab, from its first rule to its last.
struct TabAlerts {
    std::vector<SearchQuery> rules;
    std::deque<AlertHit> hits;  // oldest first, at most 500
    AlertMatchers matchers = std::make_shared<const std::vector<Matcher>>();
    std::uint64_t scan_offset = 0;
    // The length the last scan saw: a scan that stopped before an unfinished last line is not
    // run again until the text grows or shrinks.
    std::optional<std::uint64_t> scanned_length;
    struct Running {
        JobSlot<AlertScanSlot> slot;
        CancelFlag cancel;
    };
    std::optional<Running> scan;
    std::uint64_t matched = 0;
    std::uint64_t unseen = 0;
};

// What the window shows: whether it is open, the pattern being typed, the three switches of the
// announcement and the refusal of the last rule added.
struct AlertsWindowState {
    bool open = false;
    std::string pattern_text;
    AlertSwitches switches;
    std::optional<std::string> error;
};

// The label of a rule in lists: “text” or /text/, then "  Aa" when case-sensitive and "  ab|"
// for whole words.
std::string alert_rule_label(const SearchQuery& rule);

// The switches as three digits, then the recent patterns one a line ("{flags}|{pattern}").
inline constexpr StateKey kAlertOptionsKey{.key = "alert_options", .after = "json_crumb", .at = 2};
inline constexpr StateKey kAlertPatternsKey{.key = "alert", .after = "json_crumb", .at = 3, .list = true};

class AlertsDialog : public Window {
public:
    using Clock = std::chrono::steady_clock;

    std::string_view id() const override { return "alerts"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;

    // Adds a rule to the active tab; the refusal's text otherwise.
    std::expected<void, std::string> start_alerts(App& app, SearchQuery query);
    // Removes the active tab's rule at `index`; the last one ends the tab's alerts.
    void remove_alert(App& app, std::size_t index);
    // Opens the window (the Alerts command).
    void open(App& app);
    // The frame's pass: collects scans, starts new ones, announces. Answers how long the pending
    // notices still wait, when they do. `clock` is read when notices are due and again once a
    // notification has been handed over: the call can block a while (the first one connects to
    // the session bus), and the 10 seconds count from when it was sent.
    std::optional<Clock::duration> poll(App& app, bool focused, const std::function<Clock::time_point()>& clock);
    // The same with the time standing at `now`.
    std::optional<Clock::duration> poll(App& app, bool focused, Clock::time_point now);

    const TabAlerts* tab_alerts(std::uint64_t document_id) const;
    // The tab's matched lines count as seen (a click on the notification went to them).
    void mark_seen(std::uint64_t document_id);
    const std::vector<AlertNotice>& pending() const { return pending_; }
    std::optional<Clock::time_point> last_notice() const { return last_notice_; }
    AlertsWindowState& state() { return state_; }
    const AlertsWindowState& state() const { return state_; }
    bool is_open() const { return state_.open; }
    // The rules added last, newest first (at most kRecentAlertRules), remembered with the session.
    const std::vector<AlertPattern>& recent() const { return recent_; }
    // Where a click on the last notification goes.
    std::optional<NoticeTarget>& notice_target() { return notice_target_; }

    // The rule being typed: the pattern is the state's `pattern_text`, the flags are here.
    SearchQuery editor_flags{.case_sensitive = true};

private:
    // What the user chose while the window drew.
    struct Follow {};
    struct Remove {
        std::size_t index = 0;
    };
    struct Add {
        SearchQuery rule;
    };
    struct Clear {};
    struct Jump {
        std::uint64_t offset = 0;
    };
    struct Close {};
    using Choice = std::optional<std::variant<Follow, Remove, Add, Clear, Jump, Close>>;
    // What the fields hold after the frame, whatever was chosen in it.
    struct Edits {
        std::optional<std::string> pattern;     // the field's text as typed
        std::optional<AlertSwitches> switches;  // the three check boxes
    };

    TabAlerts* find_alerts(std::uint64_t document_id);
    void announce(App& app, bool focused, const std::function<Clock::time_point()>& clock);
    void apply_choice(App& app, const Choice& choice, const Edits& edits);

    AlertsWindowState state_;
    std::vector<AlertPattern> recent_;
    std::map<std::uint64_t, TabAlerts> tabs_;
    std::vector<AlertNotice> pending_;
    std::optional<Clock::time_point> last_notice_;
    std::optional<NoticeTarget> notice_target_;
    bool click_handler_installed_ = false;
    bool focus_pattern_ = false;  // the pattern field takes the keyboard in the next frame drawn
    bool notified_ = false;  // a notification was shown since the last rule went

    Choice choice_;  // what the last frame chose
    Edits edits_;
};

}  // namespace quorvel
