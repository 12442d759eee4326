// The What's new window: after the program was updated, what changed in each version since the
// one that ran before, from the built-in changelog. Closing it discards the list.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/window.h"
#include "update/notes_markdown.h"

namespace quorvel {

struct App;

class WhatsNewWindow : public Window {
public:
    std::string_view id() const override { return "whats-new"; }
    bool shown(const App&) const override { return entries_.has_value(); }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Shows `entries` (nothing when empty).
    void show(std::vector<NotesEntry> entries);
    const std::optional<std::vector<NotesEntry>>& entries() const { return entries_; }

private:
    std::optional<std::vector<NotesEntry>> entries_;
    struct OpenPage {
        std::string url;  // a link in the notes, or the full release notes
    };
    struct Close {};
    std::optional<std::variant<OpenPage, Close>> choice_;  // what the last frame chose
};

// The address "Full release notes on GitHub" opens: the release's page for one version, else
// the page listing every release.
std::string release_notes_page(const std::vector<NotesEntry>& entries);

// Shows the window when the state file names an earlier version than the running one.
void show_whats_new_after_update(App& app);

}  // namespace quorvel
