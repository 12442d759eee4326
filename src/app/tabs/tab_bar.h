// The tab bar along the top of the window: one tab per document, its name shown whole with
// " *" while it has unsaved changes. A click asks for a tab, the close box or the middle button
// closes an unpinned one, the secondary button opens the tab's menu; all are carried out after the bar is
// drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/window.h"

namespace quorvel {

class Document;

// A closed tab that can be reopened.
struct ClosedTab {
    std::filesystem::path path;
    std::optional<std::string> member;
};
inline constexpr std::size_t kClosedTabsKept = 32;

// The entries of a tab's context menu.
enum class TabMenuEntry : std::uint8_t {
    Pin, Unpin, Unlink, Link, Close, CloseOthers, CloseToTheRight, CopyPath, ShowInFolder, OpenTerminal,
    OpenWithDefault,
};
// The English text of an entry (its translation key).
std::string_view tab_menu_text(TabMenuEntry entry);
// The menu of `doc`'s tab in order; none stands for a separator. "Unlink" while the active tab
// follows this one, "Link scrolling with this tab" for another loaded tab shown as text, and
// the path entries only for a tab with a file.
std::vector<std::optional<TabMenuEntry>> tab_menu_entries(const App& app, const Document& doc);
// Carries out an entry chosen in the menu of the tab `document_id`.
void apply_tab_menu_entry(App& app, std::uint64_t document_id, TabMenuEntry entry);

class TabBar : public Panel {
public:
    std::string_view id() const override { return "tabs"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // What the user asked for this frame (document ids).
    std::optional<std::uint64_t> activate() const { return activate_; }
    std::optional<std::uint64_t> close() const { return close_; }
    // The tab the bar showed selected in the last frame.
    std::optional<std::uint64_t> shown_tab() const { return shown_; }

    // The tabs closed with a file, oldest first, at most kClosedTabsKept; the same file closed
    // again is kept once, as the newest.
    const std::deque<ClosedTab>& closed_tabs() const { return closed_tabs_; }
    void note_closed(ClosedTab tab);
    // The newest closed tab, taken off the list; none when the list is empty.
    std::optional<ClosedTab> take_closed();

private:
    struct TabMove {
        std::size_t from = 0, to = 0;
    };
    static constexpr const char* kTabPayload = "tab-index";
    void drag_and_drop(std::size_t index, const std::string& title, bool pressed);
    std::optional<TabMove> move_;
    std::optional<std::size_t> pressed_tab_;
    struct MenuChoice {
        std::uint64_t document_id = 0;
        TabMenuEntry entry = TabMenuEntry::Close;
    };
    void draw_tab_menu(const App& app, const Document& doc, bool open);

    std::optional<MenuChoice> menu_choice_;
    std::optional<std::uint64_t> activate_;
    std::optional<std::uint64_t> close_;
    std::optional<std::uint64_t> shown_;
    // The toolkit moves the bar's highlight a frame after it is asked to: frames drawn for an
    // active tab changed without input (a hand-off, a restore), at most a few per change.
    std::optional<std::uint64_t> catching_up_;
    int catch_up_frames_ = 0;
    bool wants_frame_ = false;
    std::deque<ClosedTab> closed_tabs_;
};

// The title of a tab: its name (shown whole, whatever it holds), after the pushpin "📌 " when
// pinned, then " *" while it has unsaved changes, then " 🔔" and the count when alert lines matched.
std::string tab_title(std::string_view name, bool pinned, bool modified, std::uint64_t alert_hits);
// The label of a tab as drawn: its title with the document id as the tab's identity.
std::string tab_label(std::string_view title, std::uint64_t document_id);

}  // namespace quorvel
