/*
 * Shows the release notes in a modal for as long as entries_ holds a list. Drawing only records a
 * choice, and apply carries it out afterwards, opening a web page or discarding the list.
 */
#include "app/side/whats_new_window.h"

#include <imgui.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/side/notes_view.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "update/changelog.h"
#include "version.h"

namespace quorvel {

void WhatsNewWindow::show(std::vector<NotesEntry> entries) {
    // An empty list returns early, so it neither opens the window nor replaces a list already
    // shown.
    if (entries.empty()) return;
    entries_ = std::move(entries);
}

std::string release_notes_page(const std::vector<NotesEntry>& entries) {
    // Taking the front entry is valid here because the size is exactly one; an empty list gets the
    // general page.
    if (entries.size() == 1) return std::string(kProjectPage) + "/releases/tag/v" + version_text(entries.front().version);
    return std::string(kProjectPage) + "/releases";
}

void WhatsNewWindow::draw(const App&, WindowFrame&) {
    choice_.reset();
    ModalOptions options;
    options.content_width = 560;
    Modal modal("whats-new", options);
    if (!modal.visible()) return;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    if (ImGui::BeginChild("notes", ImVec2(560, 420), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        if (std::optional<std::string> url = release_notes_view(*entries_)) choice_ = OpenPage{std::move(*url)};
    }
    // ImGui needs EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    note_item("whats-new/notes", true, std::to_string(entries_->size()));
    ImGui::Dummy(ImVec2(0, 8));
    const std::string link(translate("Full release notes on GitHub"));
    ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Info));
    ImGui::TextUnformatted(link.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) choice_ = OpenPage{release_notes_page(*entries_)};
    note_item("whats-new/full-notes");
    ImGui::SameLine();
    const std::string close_text(translate("Close"));
    // Moves the button to the right edge by the space left over: with 300 available, a 40 wide
    // text and padding of 8, the cursor moves 244. The maximum with 0 stops it from moving left
    // when space is short.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x -
                                                                         ImGui::CalcTextSize(close_text.c_str()).x -
                                                                         ImGui::GetStyle().FramePadding.x * 2));
    const std::array<RowButton, 1> close = {RowButton{.name = "close", .text = close_text}};
    // The button row comes first in the condition so that it is drawn on each pass. Closing is
    // assigned last and so replaces a link chosen in the same frame.
    if (button_row("whats-new", close).pressed || modal.escape() || clicked_outside_modal()) choice_ = Close{};
    if (chosen<Close>(choice_)) modal.close();
}

void WhatsNewWindow::apply(App& app) {
    // Taking the choice out leaves none behind, so a second apply without a new draw does not open
    // the page again.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (const OpenPage* page = chosen<OpenPage>(choice)) open_web_address(page->url);
    if (chosen<Close>(choice)) {
        entries_.reset();
        notify(app.repaint);
    }
}

void show_whats_new_after_update(App& app) {
    const std::optional<std::string>& seen = app.settings.seen_version;
    if (!seen) return;
    const std::optional<Version> previous = parse_version(*seen);
    // An unreadable stored version, the same version or a newer one shows nothing.
    if (!previous || *previous >= kProgramVersion) return;
    app.windows.find<WhatsNewWindow>().show(changelog_entries(built_in_changelog(), kProgramVersion, true, *seen));
}

}  // namespace quorvel
