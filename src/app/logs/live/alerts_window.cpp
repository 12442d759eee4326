/*
 * Watches tabs for added lines that match their alert rules, announces the hits and draws the
 * window where the rules are edited. Each tab with rules has an entry in `tabs_`. `poll` starts a
 * scan on a worker thread, picks its outcome out of a shared slot in a later call, and turns hits
 * into notices that stay in `pending_` until `announce` may take them. The window works in two
 * steps: `draw` records a choice and edits, and `apply` then changes the state and the app.
 */
#include "app/logs/live/alerts_window.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/logs/live/window_signals.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "platform/notify.h"
#include "state/session_state.h"

namespace quorvel {

namespace {

// The members are filled by position here, so this line depends on their order in `AlertPattern`.
AlertPattern pattern_of(const SearchQuery& q) { return {q.pattern, q.regex, q.case_sensitive, q.whole_word}; }
SearchQuery query_of(const AlertPattern& p) {
    return {.pattern = p.pattern, .regex = p.regex, .case_sensitive = p.case_sensitive, .whole_word = p.whole_word};
}

// The tab's rules compiled for its encoding; a rule that does not compile has no entry.
AlertMatchers compile_rules(const std::vector<SearchQuery>& rules, const Encoding& encoding) {
    // Builds a new list instead of changing the old one, because a running scan shares the old
    // list and reads it on another thread.
    auto matchers = std::make_shared<std::vector<Matcher>>();
    for (const SearchQuery& rule : rules) {
        if (auto m = Matcher::compile(rule, encoding)) matchers->push_back(std::move(*m));
    }
    return matchers;
}

// Keeps the newest rule first and without duplicates: using B again turns A, B, C into B, A, C.
// Beyond `kRecentAlertRules` the oldest drops off.
void remember_rule(std::vector<AlertPattern>& recent, const SearchQuery& rule) {
    const AlertPattern p = pattern_of(rule);
    std::erase(recent, p);
    recent.insert(recent.begin(), p);
    if (recent.size() > kRecentAlertRules) recent.resize(kRecentAlertRules);
}

// The worker gets a text snapshot, the matchers, the offset and its own handles to the slot and
// the cancel flag. It refers to neither the `TabAlerts` nor the `Document`, so both may go away
// while it runs.
void start_scan(TabAlerts& alerts, const Document& doc, const RepaintNotifier& repaint) {
    TabAlerts::Running running;
    alerts.scan = running;
    spawn_worker(thread_names::alerts, [slot = running.slot, cancel = running.cancel, text = doc.tree.snapshot(),
                                        matchers = alerts.matchers, start = alerts.scan_offset, repaint] {
        std::optional<AlertScan> scan = scan_alert_lines(text, *matchers, start, kAlertHitsKept, cancel);
        AlertScanSlot outcome;
        if (scan) {
            outcome.state = AlertScanSlot::State::Done;
            outcome.scan = std::move(*scan);
        } else {
            // None stands for a cancelled scan as well as a failed read. The code that cancels
            // also erases the tab's entry, so only a failed read is seen by `poll`.
            outcome.state = AlertScanSlot::State::Failed;
        }
        // The outcome is stored before the repaint is asked for, so the frame this wakes finds it.
        slot.set(std::move(outcome));
        notify(repaint);
    });
}

}  // namespace

// A regex `ERROR|FATAL` with matching case reads `/ERROR|FATAL/  Aa`; plain text stands in curly
// quotes instead of slashes.
std::string alert_rule_label(const SearchQuery& rule) {
    std::string label = rule.regex ? "/" + rule.pattern + "/" : "\u201c" + rule.pattern + "\u201d";
    if (rule.case_sensitive) label += "  Aa";
    if (rule.whole_word) label += "  ab|";
    return label;
}

TabAlerts* AlertsDialog::find_alerts(std::uint64_t document_id) {
    auto it = tabs_.find(document_id);
    return it == tabs_.end() ? nullptr : &it->second;
}

const TabAlerts* AlertsDialog::tab_alerts(std::uint64_t document_id) const {
    auto it = tabs_.find(document_id);
    return it == tabs_.end() ? nullptr : &it->second;
}

void AlertsDialog::mark_seen(std::uint64_t document_id) {
    if (TabAlerts* alerts = find_alerts(document_id)) alerts->unseen = 0;
}

// All checks come before the first change, so an error leaves the rules and the recent list as
// they were. Adding a rule the tab already has succeeds and only moves it to the front of the
// recent ones.
std::expected<void, std::string> AlertsDialog::start_alerts(App& app, SearchQuery query) {
    while (!query.pattern.empty() && (query.pattern.back() == '\n' || query.pattern.back() == '\r')) query.pattern.pop_back();
    // Trailing line breaks are gone by now, so a pattern made only of them counts as empty.
    if (query.pattern.empty()) return std::unexpected(std::string(translate("Type a pattern first.")));
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return std::unexpected(std::string(translate("Open a log first.")));
    const Encoding& encoding = doc->tree.encoding();
    // Compiled here for the error message alone; `compile_rules` leaves out a bad rule without
    // telling.
    if (auto compiled = Matcher::compile(query, encoding); !compiled) return std::unexpected(compiled.error());

    // An existing entry is left alone, so a second rule keeps the tab's hits and goes on from its
    // scan offset.
    auto [it, created] = tabs_.try_emplace(doc->id());
    TabAlerts& alerts = it->second;
    // The lines already there never alert.
    if (created) alerts.scan_offset = doc->text_length();
    if (std::find(alerts.rules.begin(), alerts.rules.end(), query) == alerts.rules.end()) {
        alerts.rules.push_back(query);
        // A scan already running keeps the matchers it started with; the new rule takes part from
        // the next scan on.
        alerts.matchers = compile_rules(alerts.rules, encoding);
    }
    remember_rule(recent_, query);

    if (!click_handler_installed_) {
        click_handler_installed_ = true;
        // The handler holds copies of the sender and the repaint callback, not the dialog or the
        // app, and leaves the jump to whoever receives the message.
        platform::set_notification_click_handler([sender = app.message_sender, repaint = app.repaint] {
            sender.send(msg::NotificationClicked{});
            notify(repaint);
        });
    }
    app.session_changed();
    return {};
}

// Works on the active tab. An index past the end removes nothing, and taking away the last rule
// drops the whole entry with its hits and counts.
void AlertsDialog::remove_alert(App& app, std::size_t index) {
    Document* doc = app.active_document();
    if (!doc) return;
    TabAlerts* alerts = find_alerts(doc->id());
    if (!alerts) return;
    if (index < alerts->rules.size()) {
        alerts->rules.erase(alerts->rules.begin() + static_cast<std::ptrdiff_t>(index));
        alerts->matchers = compile_rules(alerts->rules, doc->tree.encoding());
    }
    if (!alerts->rules.empty()) return;
    // The flag has to be set before the erase, which takes away the tab's handle to the scan.
    if (alerts->scan) alerts->scan->cancel.set();
    tabs_.erase(doc->id());
}

void AlertsDialog::open(App& app) {
    state_.open = true;
    state_.error.reset();
    // What is typed right after the command is a pattern, not an edit of the tab behind.
    focus_pattern_ = true;
    if (const Document* doc = app.active_document()) {
        if (TabAlerts* alerts = find_alerts(doc->id())) alerts->unseen = 0;
    }
}

std::optional<AlertsDialog::Clock::duration> AlertsDialog::poll(App& app, bool focused, Clock::time_point now) {
    // A fixed time becomes a clock that gives the same answer at each reading, so both overloads
    // share one body.
    return poll(app, focused, [now] { return now; });
}

// In order: drops closed tabs, collects finished scans, starts new ones and announces what is due.
// A returned duration is how long the pending notices still have to wait; none means that nothing
// waits.
std::optional<AlertsDialog::Clock::duration> AlertsDialog::poll(App& app, bool focused,
                                                                const std::function<Clock::time_point()>& clock) {
    // A closed tab's alerts end with it; its running scan is never read.
    for (auto it = tabs_.begin(); it != tabs_.end();) {
        if (app.find_tab(it->first)) {
            ++it;
            continue;
        }
        if (it->second.scan) it->second.scan->cancel.set();
        it = tabs_.erase(it);
    }

    const Document* active = app.active_document();
    std::vector<AlertNotice> fresh;
    for (const auto& tab : app.tabs) {
        TabAlerts* alerts = find_alerts(tab->id());
        if (!alerts) continue;
        // Matches in the tab the user has in front, in a focused window, do not count as unseen.
        const bool looked_at = focused && active == tab.get();
        if (alerts->scan) {
            const AlertScanSlot slot = alerts->scan->slot.get();
            // Leaving the tab here also keeps a second scan from starting, so a tab has at most
            // one at a time.
            if (slot.state == AlertScanSlot::State::Running) continue;
            // `slot` is a copy and can still be read after the running record is dropped. Dropping
            // it lets the next scan start further down.
            alerts->scan.reset();
            // A failed scan is run again over the same range in the next frame.
            if (slot.state == AlertScanSlot::State::Failed) alerts->scanned_length.reset();
            if (slot.state == AlertScanSlot::State::Done) {
                const AlertScan& scan = slot.scan;
                alerts->scan_offset = scan.next_offset;
                // Counts every match, while the list keeps the last `kAlertHitsKept`: 700 matches
                // add 700 here and leave 500 hits.
                alerts->matched += scan.matched;
                if (!looked_at) alerts->unseen += scan.matched;
                alerts->hits.insert(alerts->hits.end(), scan.hits.begin(), scan.hits.end());
                while (alerts->hits.size() > kAlertHitsKept) alerts->hits.pop_front();
                if (!scan.hits.empty()) {
                    // The last three members are all 64-bit numbers, so a swapped order would
                    // still compile. The line count is that of all matches, the text and offset
                    // those of the first kept hit.
                    fresh.push_back({tab->name, scan.hits.front().text, tab->id(), scan.matched, scan.hits.front().line_start});
                }
            }
        }
        if (looked_at) alerts->unseen = 0;
        if (tab->modified() || !tab->ready() || alerts->scan || alerts->matchers->empty()) continue;
        const std::uint64_t length = tab->text_length();
        // A text shorter than the offset was cut or replaced, so all of it counts as new: with an
        // offset of 5000 and a length of 1200, the scan starts again at 0.
        if (length < alerts->scan_offset) {
            alerts->scan_offset = 0;
            alerts->scanned_length.reset();
        }
        // The second test covers an unfinished last line. With 120 bytes and the last line
        // starting at 100, the offset stops at 100; without the remembered length of 120, the same
        // 20 bytes would be scanned again at each call.
        if (length == alerts->scan_offset || alerts->scanned_length == length) continue;
        alerts->scanned_length = length;
        start_scan(*alerts, *tab, app.repaint);
    }

    // When the last entry is gone, a notification shown earlier has no alerts behind it and is
    // taken back.
    if (tabs_.empty() && notified_) {
        notified_ = false;
        platform::withdraw_notification();
    }
    if (!focused && !fresh.empty()) request_window_attention();
    merge_notices(pending_, fresh);
    if (pending_.empty()) return std::nullopt;
    // During the gap the notices stay in `pending_`, where later ones are merged into them.
    if (auto wait = notice_wait(last_notice_, clock())) return wait;
    announce(app, focused, clock);
    return std::nullopt;
}

// Needs a non-empty `pending_`, since the first notice is read below; `poll` returns earlier when
// it is empty.
void AlertsDialog::announce(App&, bool focused, const std::function<Clock::time_point()>& clock) {
    const std::vector<AlertNotice> notices = std::exchange(pending_, {});
    const AlertSwitches& options = state_.switches;
    // The notices are already taken out, so they are dropped, not postponed. `last_notice_` stays
    // as it was, so they do not delay the next announcement.
    if (focused && options.only_unfocused) return;
    const Announcement text = compose_announcement(notices);
    notice_target_ = NoticeTarget{notices.front().document_id, notices.front().first_offset};
    if (options.notification) {
        const bool shown = platform::show_notification(text.title, text.body, options.sound);
        notified_ = notified_ || shown;
        // A notification that was not shown cannot play its sound, so a beep stands in for it.
        if (!shown && options.sound) platform::beep();
    } else if (options.sound) {
        platform::beep();
    }
    // Read again after the notification call, so the gap counts from its end and not from the
    // start of the pass.
    last_notice_ = clock();
}

void AlertsDialog::remember(const App&, SessionState& state) const {
    const AlertSwitches& s = state_.switches;
    // One digit per switch, in the order notification, sound, only in the background: "101" has
    // only the sound off. `read_alert_options` gets the same string back, so the order must hold.
    state.lines.set(kAlertOptionsKey, std::optional(std::string{s.notification ? '1' : '0', s.sound ? '1' : '0', s.only_unfocused ? '1' : '0'}));
    std::vector<std::string> patterns;
    for (const AlertPattern& p : recent_) patterns.push_back(alert_pattern_record(p));
    state.lines.set(kAlertPatternsKey, std::move(patterns));
}

void AlertsDialog::restore(App&, const SessionState& state) {
    if (const auto options = state.lines.value(kAlertOptionsKey.key)) read_alert_options(*options, state_.switches);
    // Without saved patterns the current list stays. A record that does not parse is skipped, and
    // the saved order, newest first, is kept.
    if (const auto patterns = state.lines.values(kAlertPatternsKey.key); !patterns.empty()) {
        recent_.clear();
        for (const std::string& text : patterns) {
            if (auto alert = parse_alert_pattern(text)) recent_.push_back(std::move(*alert));
        }
    }
}

bool AlertsDialog::shown(const App&) const { return state_.open; }

void AlertsDialog::draw(const App& app, WindowFrame&) {
    choice_.reset();
    edits_ = {};
    ToolWindow frame("alerts", translate("Alerts on new lines"), ToolWindowOptions{});
    if (!frame.visible()) {
        // A collapsed window has no body, yet its close box still has to be answered.
        if (frame.closed()) choice_ = Close{};
        return;
    }
    const bool dark = is_dark(UiTheme(app.settings.theme));
    const Document* doc = app.active_document();
    if (!doc) {
        ImGui::TextDisabled("%s", translate("Open a log first."));
        note_item("alerts/no-tab", true, translate("Open a log first."));
        if (frame.closed()) choice_ = Close{};
        return;
    }
    const TabAlerts* alerts = tab_alerts(doc->id());

    // A long file name wraps at the window's measured width instead of widening the window
    // past the main one.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 40);
    outside_text(doc->name);
    ImGui::PopTextWrapPos();
    if (doc->follow) {
        same_line_if_room(ImGui::CalcTextSize(translate("FOLLOW")).x);
        ImGui::TextColored(ImColor(pack_abgr(role_text_colour(ColourRole::Good, dark))), "%s",
                           translate("FOLLOW"));
        note_item("alerts/following", true, translate("FOLLOW"));
    }
    if (!doc->follow && !doc->unpack_job) {
        ImGui::TextColored(ImColor(pack_abgr(role_text_colour(ColourRole::Warning, dark))), "%s",
                           translate("Alerts look at the lines added while the file is followed."));
        ImGui::SameLine();
        if (ImGui::Button(translate("Follow it"))) choice_ = Follow{};
        note_item("alerts/follow");
    }
    measure_at_least(ImVec2(ImGui::GetFontSize() * 40, 0));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 40);
    ImGui::TextDisabled("%s", translate("A line added from now on that matches one of the patterns is shown below, "
                                        "counted on the tab, and announced."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4));

    if (alerts) {
        for (std::size_t i = 0; i < alerts->rules.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            const std::string label = alert_rule_label(alerts->rules[i]);
            outside_text(label);
            note_item("alerts/rule/" + std::to_string(i), true, label);
            ImGui::SameLine();
            if (ImGui::SmallButton("\u00d7")) choice_ = Remove{i};
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Remove this pattern"));
            note_item("alerts/remove/" + std::to_string(i));
            ImGui::PopID();
        }
    }

    // The field edits a copy that goes out through `edits_`; `state_` keeps the old text until
    // `apply`.
    std::string pattern = state_.pattern_text;
    ImGui::SetNextItemWidth(240);
    // The request is used up here, so the field takes the keyboard once after opening and not in
    // every frame.
    if (std::exchange(focus_pattern_, false)) take_keyboard_here();
    text_field("##alert-pattern", pattern, "ERROR|FATAL");
    // Both tests are needed: the field also loses its focus through a click elsewhere, which must
    // not add a rule. They ask about the last item, so they come straight after the field.
    const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    note_item("alerts/pattern", true, pattern);
    if (ImGui::IsItemActive()) note_item("alerts/pattern-active");
    edits_.pattern = pattern;
    if (entered) choice_ = Add{SearchQuery{pattern, editor_flags.regex, editor_flags.case_sensitive, editor_flags.whole_word}};
    const auto toggle = [](const char* text, const char* tip, bool& flag, std::string_view name) {
        ImGui::SameLine();
        if (flag) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
        if (ImGui::Button(text)) flag = !flag;
        if (flag) ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        note_item(name, true, flag ? "on" : "off");
    };
    toggle(".*", translate("Regular expression"), editor_flags.regex, "alerts/regex");
    toggle("Aa", translate("Match case"), editor_flags.case_sensitive, "alerts/case");
    toggle("ab|", translate("Whole words"), editor_flags.whole_word, "alerts/word");
    ImGui::SameLine();
    if (ImGui::Button(translate("Add")))
        choice_ = Add{SearchQuery{pattern, editor_flags.regex, editor_flags.case_sensitive, editor_flags.whole_word}};
    note_item("alerts/add");
    if (!recent_.empty()) {
        ImGui::SameLine();
        if (ImGui::Button(translate("Recent"))) ImGui::OpenPopup("alerts-recent");
        note_item("alerts/recent");
        if (ImGui::BeginPopup("alerts-recent")) {
            for (std::size_t i = 0; i < recent_.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                const SearchQuery rule = query_of(recent_[i]);
                if (ImGui::Selectable(outside_label(alert_rule_label(rule), "recent").c_str())) {
                    choice_ = Add{rule};
                    ImGui::CloseCurrentPopup();
                }
                note_item("alerts/recent/" + std::to_string(i), true, alert_rule_label(rule));
                ImGui::PopID();
            }
            ImGui::EndPopup();
        }
    }
    if (state_.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_PlotHistogram));
        outside_text(*state_.error);
        ImGui::PopStyleColor();
        note_item("alerts/error", true, *state_.error);
    }

    AlertSwitches switches = state_.switches;
    ImGui::Checkbox(translate("System notification"), &switches.notification);
    note_item("alerts/notification", true, switches.notification ? "on" : "off");
    ImGui::SameLine();
    ImGui::Checkbox(translate("Sound"), &switches.sound);
    note_item("alerts/sound", true, switches.sound ? "on" : "off");
    ImGui::SameLine();
    ImGui::Checkbox(translate("Only when Pendrasolve is in the background"), &switches.only_unfocused);
    note_item("alerts/background", true, switches.only_unfocused ? "on" : "off");
    edits_.switches = switches;
    ImGui::Separator();

    if (alerts) {
        const std::string count = translate_format("{n} lines matched", {{"n", group_thousands(alerts->matched)}});
        ImGui::TextUnformatted(count.c_str());
        note_item("alerts/matched", true, count);
        if (alerts->hits.size() < alerts->matched) {
            ImGui::SameLine();
            const std::string listed =
                translate_format("(the last {n} are listed)", {{"n", group_thousands(alerts->hits.size())}});
            ImGui::TextDisabled("%s", listed.c_str());
        }
        if (alerts->matched > 0) {
            ImGui::SameLine();
            if (ImGui::Button(translate("Clear"))) choice_ = Clear{};
            note_item("alerts/clear");
        }
        // The window grows with its rules; the hits scroll in a list of their own.
        if (ImGui::BeginChild("alert-hits", ImVec2(ImGui::GetFontSize() * 40, list_rows_height(10)))) {
            clipped_list(alerts->hits.size(), [&](std::size_t i) {
                const AlertHit& hit = alerts->hits[i];
                ImGui::PushID(static_cast<int>(i));
                if (outside_row(hit.text, false)) choice_ = Jump{hit.line_start};
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Click: go to the line"));
                note_item("alerts/hit/" + std::to_string(i), true, hit.text);
                ImGui::PopID();
            });
        }
        // EndChild is due even when BeginChild returned false, so it stands outside the condition.
        ImGui::EndChild();
    }
    // `choice_` holds a single value, so closing gives way to a pick made in the same frame.
    if (frame.closed() && !choice_) choice_ = Close{};
}

void AlertsDialog::apply(App& app) {
    // Both records are emptied even when the window is not open, so nothing is left over for a
    // later frame.
    const Choice choice = std::exchange(choice_, std::nullopt);
    const Edits edits = std::exchange(edits_, {});
    if (state_.open) apply_choice(app, choice, edits);
    // The frame that drew the choice shows the state before it: one more frame shows its effect.
    if (choice) notify(app.repaint);
}

void AlertsDialog::apply_choice(App& app, const Choice& choice, const Edits& edits) {
    if (chosen<Close>(choice)) state_.open = false;
    // Stored before the rule is added: a success then clears the field, while a failure leaves the
    // typed text beside its error.
    if (edits.pattern) state_.pattern_text = *edits.pattern;
    // `draw` reports the switches whenever it draws them, so the comparison limits session changes
    // to real ones.
    if (edits.switches && *edits.switches != state_.switches) {
        state_.switches = *edits.switches;
        app.session_changed();
    }
    if (const Add* add = chosen<Add>(choice)) {
        if (auto added = start_alerts(app, add->rule)) {
            state_.pattern_text.clear();
            state_.error.reset();
        } else {
            state_.error = added.error();
        }
    }
    if (const Remove* remove = chosen<Remove>(choice)) remove_alert(app, remove->index);
    Document* doc = app.active_document();
    if (!doc) return;
    if (chosen<Follow>(choice)) {
        doc->follow = true;
        app.session_changed();
    }
    // Looked up anew because `remove_alert` may just have erased the entry.
    if (TabAlerts* alerts = find_alerts(doc->id())) {
        if (chosen<Clear>(choice)) {
            // The rules and the scan offset stay, so cleared lines are not found again.
            alerts->hits.clear();
            alerts->matched = 0;
        }
        // Reached with or without a choice, so the active tab has nothing unseen while this window
        // is open.
        alerts->unseen = 0;
    }
    // The text may have become shorter since the hit was recorded; a hit at 5000 in a text of 1200
    // bytes is ignored.
    if (const Jump* jump = chosen<Jump>(choice); jump && jump->offset < doc->text_length()) doc->jump_to_offset(jump->offset);
}

}  // namespace quorvel
