/*
 * Carries out the commands on tabs and files, and tells which of them are enabled. Most functions
 * pass the active tab, or its id, on to App or to the saving code, and those that look the tab up
 * first do nothing when there is none. Moving along the tab bar and going to a tab by number are
 * worked out here, by setting the active index directly.
 */
#include "app/tabs/file_commands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/tab_bar.h"
#include "app/commands/dispatcher.h"
#include "app/tabs/saving.h"

namespace quorvel {

namespace file_commands {

Document* active(CommandContext& c) { return c.app.active_document(); }

const Document* doc_of(const App& app) { return app.active_document(); }

bool any_tab_saveable(const App& app) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [](const auto& tab) {
        // A tab still loading, without edits or with a disk operation running does not count; one
        // tab that passes is enough.
        return tab->ready() && tab->modified() && !tab->disk_op_running();
    });
}

bool when_selection(const App& app, Command) { return doc_of(app) && doc_of(app)->has_selection(); }

bool when_other_tabs(const App& app, Command) { return app.tabs.size() >= 2; }

bool when_any_saveable(const App& app, Command) { return any_tab_saveable(app); }

bool when_closed_tabs(const App& app, Command) { return !app.windows.find<TabBar>().closed_tabs().empty(); }

void run_new(CommandContext& c, Command) { c.app.new_untitled_tab(); }

void run_open(CommandContext& c, Command) { c.app.open_file_dialog(); }

void run_reopen_closed(CommandContext& c, Command) { c.app.reopen_closed_tab(); }

void run_close_tab(CommandContext& c, Command) {
    if (Document* doc = active(c)) c.app.close_tab(doc->id(), false);
}

void run_close_others(CommandContext& c, Command) {
    if (Document* doc = active(c)) c.app.close_other_tabs(doc->id());
}

void run_close_all(CommandContext& c, Command) {
    // The ids are collected first and handed over in one call, because closing tabs changes the
    // list being walked.
    std::vector<std::uint64_t> ids;
    ids.reserve(c.app.tabs.size());
    for (const auto& tab : c.app.tabs) ids.push_back(tab->id());
    c.app.close_tabs(ids);
}

void run_pin_tab(CommandContext& c, Command) {
    if (Document* doc = active(c)) c.app.toggle_pin_tab(doc->id());
}

void run_next_tab(CommandContext& c, Command) { c.app.open_tab_switcher(true); }

void run_prev_tab(CommandContext& c, Command) { c.app.open_tab_switcher(false); }

void step_tab_bar(CommandContext& c, bool forward) {
    const std::size_t n = c.app.tabs.size();
    if (n < 2) return;
    // An index past the end is treated as the last tab.
    const std::size_t at = std::min(c.app.active_tab, n - 1);
    // Wraps at both ends. Adding n before taking 1 keeps the unsigned value from going below zero:
    // of 4 tabs, back from 0 gives (0 + 4 - 1) % 4 = 3.
    c.app.active_tab = forward ? (at + 1) % n : (at + n - 1) % n;
}

void run_next_tab_bar(CommandContext& c, Command) { step_tab_bar(c, true); }

void run_prev_tab_bar(CommandContext& c, Command) { step_tab_bar(c, false); }

void run_goto_tab(CommandContext& c, Command command) {
    const std::size_t n = c.app.tabs.size();
    const std::uint8_t number = std::uint8_t(command.payload);
    // Zero has to be refused here, as `number - 1` would wrap round.
    if (n == 0 || number == 0) return;
    // With 3 tabs, number 3 gives index 2 and 9 gives the last, also 2; number 5 gives index 4,
    // which does not exist, so nothing changes.
    const std::size_t target = number >= 9 ? n - 1 : std::size_t(number - 1);
    if (target < n) c.app.active_tab = target;
}

// Save and Save As make the same call and differ only in the third argument.
void run_save(CommandContext& c, Command) { save_tab(c.app, c.app.active_tab, false, 0, 2); }

void run_save_as(CommandContext& c, Command) { save_tab(c.app, c.app.active_tab, true, 0, 2); }

void run_save_all(CommandContext& c, Command) { save_all(c.app); }

void run_save_selection(CommandContext& c, Command) { save_selection_as(c.app); }

// The window's own close request: the next frame asks about unsaved tabs and running saves.
void run_exit(CommandContext& c, Command) {
    c.app.run.close_window_requested = true;
    notify(c.app.repaint);
}

std::string_view goto_tab_title(std::uint16_t number) {
    static constexpr std::array<std::string_view, 9> kTitles = {"Tab 1", "Tab 2", "Tab 3", "Tab 4",   "Tab 5",
                                                                "Tab 6", "Tab 7", "Tab 8", "Last tab"};
    // Numbers outside 1 to 9 go to the nearest end, so the index stays within the nine titles.
    return kTitles[number <= 1 ? 0 : number >= 9 ? 8 : number - 1];
}

std::string goto_tab_id(std::uint16_t number) { return std::to_string(number); }

Chord goto_tab_chord(std::uint16_t number) {
    const int digit = number == 0 ? 1 : number > 9 ? 9 : number;
    // Counts on the digit keys following each other in Key from Num0: number 3 gives Num3.
    return chords::ctrl_alt(Key(int(Key::Num0) + digit));
}

}  // namespace file_commands

}  // namespace quorvel
