#include "app/status.h"

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/nav_commands.h"
#include "app/input/clipboard_refusal.h"
#include "app/logs/live/live_commands.h"
#include "app/status_bar/status_bar.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

bool status_message_visible(const StatusMessage& message, std::chrono::steady_clock::time_point now) {
    return now - message.set_at <= kStatusMessageLifetime;
}

namespace {

// Answers whether the clipboard took `text`; a refusal is shown as the error.
bool copy_to_clipboard(App& app, ImGuiContext* ui, const std::string& text) {
    if (!ui) return true;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    const std::optional<std::string> refused = put_on_clipboard(text);
    ImGui::SetCurrentContext(previous);
    if (refused) show_error(app, clipboard_refused_text(*refused));
    return !refused;
}

// The go-to window and the alert lines belong to their commands: the actions run them as a key
// or a menu would, so that a build without the window says so instead of setting a flag that
// nothing draws.
CommandOutcome run_command(App& app, ImGuiContext* ui, Command command) {
    CommandContext context{app, ui, nullptr};
    return execute_command(context, command);
}

struct ActionApplier {
    App& app;
    ImGuiContext* ui;
    Document* doc;

    // In the hex view the position opens the offset mode.
    void operator()(ui_action::OpenGoTo&) {
        run_command(app, ui, doc && doc->hex_view() ? cmd::kGotoOffset : cmd::kGotoLine);
    }
    void operator()(ui_action::OpenGoToByOffset&) { run_command(app, ui, cmd::kGotoOffset); }
    void operator()(ui_action::ReopenWithEncoding& a) {
        if (!doc) return;
        app.reopen_with_encoding(a.detect ? std::uint8_t(255) : static_cast<std::uint8_t>(a.encoding.kind));
    }
    void operator()(ui_action::EncodingForSaving& a) {
        if (doc) doc->set_save_encoding(a.encoding);
    }
    void operator()(ui_action::LineEndingsForSaving& a) {
        if (!doc) return;
        if (a.line_breaks == LineBreakKind::None) {
            doc->line_break_conversion.reset();
        } else {
            doc->set_save_line_breaks(a.line_breaks);
        }
    }
    void operator()(ui_action::LoneCrBreaks& a) {
        if (doc) doc->lone_cr_breaks = a.on;
    }
    void operator()(ui_action::ToggleReadOnly&) {
        if (!doc) return;
        doc->set_read_only(!doc->read_only());
        app.session_changed();
    }
    void operator()(ui_action::CopyPath&) {
        if (!doc) return;
        std::optional<std::filesystem::path> path = doc->origin_path();
        if (!path) path = doc->path();
        if (path) (void)copy_to_clipboard(app, ui, display_path(*path));
    }
    void operator()(ui_action::StatusBarFields& a) {
        app.windows.find<StatusBar>().set_fields(a.fields);
        app.session_changed();
    }
    void operator()(ui_action::TimeLinkSkew& a) {
        if (doc && doc->time_linked()) doc->set_time_link_skew(a.milliseconds);
    }
    void operator()(ui_action::Jump& a) {
        if (doc && doc->version() == a.version) doc->jump_to_offset(a.offset);
    }
    void operator()(ui_action::CopyText& a) {
        if (copy_to_clipboard(app, ui, a.shared ? *a.shared : a.text)) app.set_status(std::string(translate("Copied")));
    }
    void operator()(ui_action::OpenAlerts&) {
        // Opening the window counts the tab's unseen lines as seen (AlertsDialog::open).
        (void)run_command(app, ui, cmd::kAlerts);
    }
};

}  // namespace

void apply_ui_action(App& app, ImGuiContext* ui, UiAction action) {
    std::visit(ActionApplier{app, ui, app.active_document()}, action);
}

void apply_recorded_ui_actions(App& app, ImGuiContext* ui) {
    std::vector<UiAction> actions = std::move(app.status.actions);
    app.status.actions.clear();
    for (UiAction& action : actions) apply_ui_action(app, ui, std::move(action));
}

}  // namespace quorvel
