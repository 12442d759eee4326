#include "app/ops/clipboard/clipboard_commands.h"

#include <imgui.h>

#include "app/app.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/commands/dispatcher.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// The toolkit's own clipboard setter, which the wrapper below hands every text on to.
thread_local void (*toolkit_set_clipboard)(void*, const char*) = nullptr;

void noting_set_clipboard(void* user, const char* text) {
    note_copied_text(text ? std::string_view(text) : std::string_view());
    if (toolkit_set_clipboard) toolkit_set_clipboard(user, text);
}

// Every copy of the interface goes through the toolkit's setter; wrapping it once per context
// lets the history see them all, whichever widget or command made them.
void wrap_clipboard_setter(ImGuiContext* ui) {
    if (!ui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    ImGuiIO& io = ImGui::GetIO();
    if (io.SetClipboardTextFn != noting_set_clipboard) {
        toolkit_set_clipboard = io.SetClipboardTextFn;
        io.SetClipboardTextFn = noting_set_clipboard;
    }
    ImGui::SetCurrentContext(previous);
}

}  // namespace

void run_paste_history(CommandContext& context, Command) { context.app.windows.find<PasteHistoryWindow>().open(context.app); }

bool when_history_not_empty(const App& app, Command) {
    return !app.windows.find<PasteHistoryWindow>().history().entries.empty();
}

void watch_toolkit_clipboard(FrameContext& ctx) { wrap_clipboard_setter(ctx.ui); }

}  // namespace quorvel
