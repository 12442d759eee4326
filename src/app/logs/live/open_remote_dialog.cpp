/*
 * Lets the user type a remote address and choose how it is read. Drawing works on copies of the
 * dialog's fields and only records what changed in choices_; apply then stores those values and
 * closes or submits. Submitting sends an ssh address in follow mode to open_remote_follow and
 * everything else to the app's open_remote, and a refusal from either keeps the dialog open.
 */
#include "app/logs/live/open_remote_dialog.h"

#include <imgui.h>

#include <algorithm>

#include "app/ui/take_keyboard.h"
#include "app/app.h"
#include "app/logs/live/remote_follow.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "remote/address.h"
#include "settings.h"
#include "utf8.h"

namespace quorvel {

namespace {

// Drawing and submitting both parse through here, so the ssh options offered and the path taken
// rest on the same reading of the address.
std::optional<RemoteAddress> address_of(std::string_view text) {
    return parse_remote_address(text, engine_settings().remote.s3_endpoint);
}

bool is_ssh(std::string_view text) {
    const auto address = address_of(text);
    return address && address->ssh();
}

}  // namespace

void OpenRemoteDialog::open() {
    open_ = true;
    focus_pending_ = true;
    error.reset();
}

void OpenRemoteDialog::draw(const App&, WindowFrame&) {
    // Cleared before the visibility check, so a frame that draws nothing leaves nothing to apply.
    choices_ = {};
    Modal modal("remote", ModalOptions{520.0f, IM_COL32(0, 0, 0, 100)});
    if (!modal.visible()) return;
    std::string typed = text;
    RemoteDialogMode chosen = mode;
    std::uint32_t size = follow_mb;
    // Judged before the field below takes this frame's typing, so the ssh options follow an edit
    // one frame later.
    const bool ssh = is_ssh(typed);

    ImGui::TextUnformatted(translate("Open remote file or URL"));
    ImGui::SetNextItemWidth(-1);
    if (std::exchange(focus_pending_, false)) take_keyboard_here();
    if (text_field("##remote-address", typed, "user@server:/var/log/app.log")) choices_.text = typed;
    note_item("remote/address", true, typed);
    // Where the keys go: tests wait for the field to take them before typing.
    if (ImGui::IsItemActive()) note_item("remote/address-active");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextDisabled("%s", translate("user@server:/var/log/app.log, ssh://user@server:2222/path, "
                                        "https://example.com/big.log or s3://bucket/key (public)"));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 4));
    const auto radio = [&](const char* label, RemoteDialogMode value, std::string_view name) {
        if (ImGui::RadioButton(label, chosen == value)) chosen = value;
        note_item(name, true, chosen == value ? "on" : "off");
    };
    radio(ssh ? translate("Read only what is shown; searches run on the server")
              : translate("Read only what is shown, without downloading it"),
          RemoteDialogMode::InPlace, "remote/in-place");
    radio(translate("The whole file"), RemoteDialogMode::WholeFile, "remote/whole");
    ImGui::BeginDisabled(!ssh);
    radio(translate("Its last"), RemoteDialogMode::Follow, "remote/follow");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    const std::uint32_t step = 1;
    // The field accepts any 32-bit number, but the stored size stays within 1 to
    // kRemoteFollowMbMax: 0 becomes 1 and 5000 becomes 4096.
    if (ImGui::InputScalar("##follow-mb", ImGuiDataType_U32, &size, &step, nullptr, "%u MB"))
        choices_.follow_mb = std::clamp<std::uint32_t>(size, 1, kRemoteFollowMbMax);
    note_item("remote/follow-mb", ssh, std::to_string(std::clamp<std::uint32_t>(size, 1, kRemoteFollowMbMax)));
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("then follow what is added (like tail -F)"));
    ImGui::EndDisabled();
    if (ssh) {
        ImGui::TextDisabled("%s", translate("SSH uses your keys or agent, as the ssh command does."));
    } else if (chosen == RemoteDialogMode::Follow) {
        // Follow is offered for ssh only; when the address stops being one, the choice falls back
        // to reading in place and is stored through choices_ like a click.
        chosen = RemoteDialogMode::InPlace;
    }
    if (chosen != mode) choices_.mode = chosen;
    if (error) {
        ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
        outside_text(*error);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        note_item("remote/error", true, *error);
    }
    ImGui::Dummy(ImVec2(0, 4));
    // Uses the text after this frame's edit, so blank input disables both the button and Enter.
    const bool can_open = !utf8::trim_white_space(typed).empty();
    const RowButton buttons[] = {{"open", translate("Open"), can_open}, {"cancel", translate("Cancel")}};
    const ButtonRow row = button_row("remote", buttons);
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    if (row.pressed == 1u || modal.escape()) choices_.cancel = true;
    if ((row.pressed == 0u || enter) && can_open) choices_.open = true;
}

void OpenRemoteDialog::apply(App& app) {
    // Taking the choices out empties them, so a second call cannot submit again.
    const Choices c = std::exchange(choices_, {});
    // Edits are stored before submitting because submit reads the members, not the choices. The
    // old error goes here too, ahead of any new refusal.
    if (c.text) {
        text = *c.text;
        error.reset();
    }
    if (c.mode) mode = *c.mode;
    if (c.follow_mb) follow_mb = *c.follow_mb;
    // Cancel wins when one frame records both.
    if (c.cancel) {
        open_ = false;
    } else if (c.open) {
        submit(app);
    }
    if (c.text || c.mode || c.follow_mb || c.cancel || c.open) notify(app.repaint);
}

void OpenRemoteDialog::submit(App& app) {
    if (utf8::trim_white_space(text).empty()) return;
    const auto address = address_of(text);
    std::optional<std::string> refused;
    // Follow mode can still meet an address that is not ssh, for instance when the edit and Enter
    // fall in one frame; it then passes 0 below, the same as reading in place.
    if (mode == RemoteDialogMode::Follow && address && address->ssh()) {
        refused = open_remote_follow(app, *address->ssh(), remote_location_label(*address), follow_mb);
    } else {
        refused = app.open_remote(text, mode == RemoteDialogMode::WholeFile ? 1 : 0);
    }
    if (refused) {
        error = *refused;
        return;
    }
    open_ = false;
}

}  // namespace quorvel
