// The status bar along the bottom of the window: where the caret is and what the active tab is
// (position, selection, size, encoding, line breaks, read mode, indexing) on the left and at the
// right edge, the App's running work and the last status message, and the menus through which
// the person acts on what it shows. What it shows comes from status_facts.h and status_items.h;
// this window only places the items and records what was clicked.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/status.h"
#include "app/status_bar/json_crumb.h"
#include "app/status_bar/status_facts.h"
#include "app/status_bar/status_items.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "state/state_key.h"

struct ImGuiContext;

namespace quorvel {

// The fields the status bar shows ("1,0,1,…"), also carried by a settings file.
inline constexpr StateKey kStatusFieldsKey{.key = "status", .after = "level_bar", .settings = true};

class StatusBar : public Panel {
public:
    std::string_view id() const override { return "status"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // The fields the bar shows are remembered in the state file.
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;
    // A closed tab's breadcrumb goes, its jobs stopped.
    void forget_tab(std::uint64_t document_id) override;

    // The breadcrumb of each tab whose JSON path was wanted (the frame's JSON path step starts
    // its jobs, the drain applies their results).
    TabStates<JsonCrumbState>& json_crumbs() { return json_crumbs_; }
    const TabStates<JsonCrumbState>& json_crumbs() const { return json_crumbs_; }

    // Which of the bar's seven optional fields it shows (chosen from its parts menu).
    using Fields = StatusFields;
    const Fields& fields() const { return fields_; }
    void set_fields(const Fields& fields) { fields_ = fields; }

    // The delay of the next frame the bar needs without input (a message that is to disappear,
    // unpacking progress), as asked for by the last frame drawn.
    std::optional<std::chrono::milliseconds> repaint_after() const { return repaint_after_; }
    // Whether what the bar drew this frame is already out of date: a window drawn after it (a
    // kept line clicked in the filter panel, a result row, the central view) moved the caret,
    // changed the text or set a message. The frame then asks for one more frame, so the bar
    // follows every change without waiting for input. Asked once at the end of each frame; a
    // frame that did not draw the bar (zen mode) is never behind.
    bool take_behind(const App& app);

private:
    void draw_item(const StatusItem& item);
    void draw_menu_of(const StatusItem& item);
    void draw_parts_menu();

    Fields fields_{true, true, true, true, false, false, false};
    TabStates<JsonCrumbState> json_crumbs_;
    StatusFacts facts_;
    // What the drawn facts were gathered from: the active tab and where its caret was.
    struct Shown {
        std::uint64_t document = 0;  // 0: no tab
        bool ready = false;
        std::uint64_t version = 0, caret = 0, anchor = 0;
        std::size_t cursors = 0;
        std::optional<std::chrono::steady_clock::time_point> message_set_at;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    static Shown shown_of(const App& app);
    Shown shown_;
    bool drawn_ = false;  // in this frame, until take_behind
    std::optional<std::chrono::milliseconds> repaint_after_;
    bool dark_ = true;
    // What was clicked this frame, carried out in apply(): the status-bar kinds of UiAction, and
    // the bar's own small buttons (one click a frame; a later one replaces an earlier one).
    std::vector<UiAction> actions_;
    struct CancelTask {
        std::uint64_t task = 0;
    };
    struct CancelUnpack {};
    struct CancelDiskOp {};
    struct DismissMessage {};
    struct ShowInFolder {};     // the message's file in the file manager
    struct OpenMessageFile {};  // the message's file opened (in a tab or its own program)
    struct FollowId {
        std::string id;  // an id chip: the lines with that id
    };
    using Click = std::variant<CancelTask, CancelUnpack, CancelDiskOp, DismissMessage, ShowInFolder, OpenMessageFile,
                               FollowId>;
    std::optional<Click> click_;
    // Carries out a small button's click (all but FollowId, which comes after the actions).
    static void apply_click(App& app, const Click& click);
    // Not a click: the message's time is over (seen while gathering what the bar shows).
    bool drop_message_ = false;
    bool need_frame_ = false;  // a menu is appearing
    // The announcement screen readers are given: taken from the App in apply(), numbered so
    // that the same words said again are a new message, shown as long as a status message and
    // no longer than the message it came with.
    struct Announced {
        std::string text;
        std::uint64_t number = 0;
        std::chrono::steady_clock::time_point at;
        std::optional<std::chrono::steady_clock::time_point> message_set_at;
    };
    std::optional<Announced> announced_;
    std::uint64_t announcements_ = 0;  // numbers given so far
    // The announcement to read in this frame, if any.
    std::optional<Announced> announcement_now(const App& app, std::chrono::steady_clock::time_point now) const;
};

// Sets the accessibility node `id` to a polite live status text while the toolkit builds an
// accessibility tree this frame; nothing otherwise. `number` tells one message from the next
// (a new number is read again even in the same words).
void announce_to_screen_reader(ImGuiContext* ui, std::string_view id, std::string_view text, std::uint64_t number = 0);

}  // namespace quorvel
