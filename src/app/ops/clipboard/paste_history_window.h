// "Paste from history": the texts copied earlier, newest first. ↑ and ↓ move the selection,
// Enter or a click pastes the entry into the active document (and puts it on the clipboard
// again), Escape closes the list. "Keep across restarts" keeps the texts in the state file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "app/ops/clipboard/clipboard_history.h"
#include "app/ui/ui_context.h"
#include "app/ui/window.h"
#include "state/state_key.h"

namespace quorvel {

// The copied texts, newest first, escaped to one line each; none while keeping is off.
inline constexpr StateKey kPasteHistoryKey{.key = "clip", .after = "font", .list = true, .kept = kStateClipsKept};

class PasteHistoryWindow : public Window {
public:
    std::string_view id() const override { return "paste-history"; }
    bool shown(const App&) const override { return selected_.has_value(); }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;

    // Opens with the newest entry selected; with nothing copied yet the status bar says so.
    void open(App& app);
    bool is_open() const { return selected_.has_value(); }
    // The list keys of this frame, taken before the document sees them.

    ClipboardHistory& history() { return history_; }
    const ClipboardHistory& history() const { return history_; }
    std::optional<std::size_t> selected() const { return selected_; }

    // Pastes entry `index` (0 is the newest) as a click or Enter does; an index outside the
    // history is ignored.
    void choose(App& app, std::size_t index);

private:
    ClipboardHistory history_;
    std::optional<std::size_t> selected_;  // open while set
    bool focus_ = false;        // give the window the keyboard when it appears
    bool scroll_ = false;       // bring the selected row into view (moved by a key)
    struct Paste {
        std::size_t index = 0;  // 0 is the newest entry
    };
    struct Close {};
    std::optional<std::variant<Paste, Close>> choice_;  // what the last frame chose
    std::optional<bool> keep_changed_;                 // the switch, when the frame changed it
};

// Takes what the frame copied into the history, in order (the end of every frame).
void record_copied_texts(App& app);

}  // namespace quorvel
