// The keyboard shortcuts window: every binding target with its chord, narrowed by a filter; a
// click on a binding waits for new keys, "Clear" and "Default" change one binding, "Reset all"
// every one. A new binding takes its chord from the targets that held it and says so.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/bindings.h"
#include "app/ui/window.h"

namespace quorvel {

struct FrameInput;

// What the window keeps while it is open.
struct ShortcutsState {
    bool open = false;
    std::string filter;
    std::optional<std::string> notice;
    std::optional<BindingTarget> capture;
};

// A ribbon tab by its tab name, every other target by its command's title; translated.
std::vector<std::string> binding_target_titles(const std::vector<BindingTarget>& targets);

// Binds `chord` (none: removes the binding) to `target`, or with `reset` returns it to its
// default; the targets that held the chord lose it and the notice names them (else the notice
// is cleared). The session state is saved.
void apply_rebinding(App& app, ShortcutsState& state, const BindingTarget& target, const Chord& chord, bool reset);

// "Reset all": every target back to its default chord, the notice and the capture gone, the
// session state saved.
void reset_all_bindings(App& app, ShortcutsState& state);

// A captured chord as it is stored: with the command modifier the physical Ctrl flag goes,
// except for the tab-stepping commands, which keep what was pressed.
Chord normalised_capture(const BindingTarget& target, Chord chord);

// The row's text searched by the filter: its label, English group and title, and chord text.
std::string binding_row_search_text(const KeyBindings& bindings, const BindingTarget& target);
// The label shown in the row ("Open menu: View", "Home: Find…").
std::string binding_row_label(const BindingTarget& target);
// The chord as the row shows it, "—" for none.
std::string binding_chord_text(const KeyBindings& bindings, const BindingTarget& target);

class ShortcutsWindow : public Window {
public:
    std::string_view id() const override { return "shortcuts"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    void open() { state_.open = true; }
    ShortcutsState& state() { return state_; }
    const ShortcutsState& state() const { return state_; }

    // The frame's keys before anything else sees them: while a capture runs its first key
    // press is taken (Escape ends the capture; an allowed chord is bound; any other leaves a
    // notice), else Escape without Ctrl closes the window.
    void take_keys(App& app, FrameInput& input);

private:
    struct RowRequest {
        BindingTarget target;
        Chord chord;
        bool reset = false;
    };
    void close();

    ShortcutsState state_;
    std::string filter_edit_;
    bool filter_edited_ = false;
    struct Capture {
        BindingTarget target;  // the binding clicked: its next chord is taken
    };
    struct ResetAll {};
    struct Close {};
    std::optional<std::variant<Capture, RowRequest, ResetAll, Close>> choice_;  // what the last frame chose
    bool escape_close_ = false;
    bool escape_taken_ = false;
    bool appearing_ = false;
};

}  // namespace quorvel
