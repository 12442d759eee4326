/*
 * Collects focus, selection and the clipboard chords into one scene for the chord runner, then
 * passes the same frame input on to the history buttons and the tab switcher.
 */
#include "app/frame/frame_keys.h"

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/commands/command_keys.h"
#include "app/document/document.h"
#include "app/find/navigation/history.h"
#include "app/find/textops/edit_commands.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

ChordScene chord_scene(const App& app, ImGuiContext* ui) {
    const KeyBindings& b = app.key_bindings;
    const Document* doc = app.active_document();
    // A null ui counts as no focused field, and no active document as no selection.
    return {.field_focused = ui && ctx_memory_flag(ui).has_value(),
            .has_selection = doc && doc->has_selection(),
            .clipboard = {b.chord_for_command(cmd::kCopy), b.chord_for_command(cmd::kCut), b.chord_for_command(cmd::kPaste)}};
}

}  // namespace

void handle_command_keys(App& app, ImGuiContext* ui, FrameInput& input) {
    if (!window_takes_keyboard(app)) {
        run_command_chords(app, ui, input, chord_scene(app, ui));
        handle_history_buttons(app, ui, input);
    }
    // Outside the condition, so the switcher still gets its keys while a window holds the
    // keyboard.
    handle_tab_switcher_keys(app, input);
    app.prune_tab_order();
}

}  // namespace quorvel
