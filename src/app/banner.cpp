/*
 * Shows the active document's notice as a full-width panel and carries out the button pressed. In
 * a draw, banner_content picks the text and buttons, the panel is laid out, and a press is held
 * until the window has ended; apply_banner_button then takes the notice off the document and acts.
 * Opening a rotated log's earlier file is put off: its path waits in app.banner until
 * open_banner_request collects it. The panel's height and button rectangles are left in app.banner
 * too.
 */
#include "app/banner.h"

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/fonts/widget_font.h"
#include "app/theme.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

// Decides without drawing or changing the notice. The order in which buttons are added is their
// order on screen.
BannerContent banner_content(const DocNotice& notice, bool unsaved) {
    using B = BannerButton;
    BannerContent c;
    switch (notice.kind) {
    case DocNotice::Kind::Binary:
        c.text = translate("This file looks binary.");
        // Offered only once the hex view is drawn: switching to it earlier left an uneditable
        // tab showing the same text, with no way back.
        if (command_available(CommandKind::HexView)) c.buttons.push_back(B::SwitchToHex);
        c.buttons.push_back(B::Dismiss);
        break;
    case DocNotice::Kind::ChangedOnDisk:
        // Deletion outranks growth: with both flags set the deleted text is shown, and neither a
        // reload nor Follow is offered.
        c.text = translate(notice.deleted ? "The file was deleted or moved on disk."
                           : notice.grew  ? "The file grew on disk."
                                          : "The file changed on disk.");
        if (!notice.deleted) c.buttons.push_back(unsaved ? B::ReloadDiscardingEdits : B::Reload);
        // Follow needs a tab without edits. A grown file gives Reload, Follow, Dismiss when there
        // are none, but Reload (discard edits), Dismiss when there are some.
        if (notice.grew && !notice.deleted && !unsaved) c.buttons.push_back(B::Follow);
        c.buttons.push_back(B::Dismiss);
        break;
    case DocNotice::Kind::Rotated:
        c.text = translate("The log was rotated; following the new file.");
        if (notice.previous) c.buttons.push_back(B::OpenPrevious);
        c.buttons.push_back(B::Dismiss);
        break;
    case DocNotice::Kind::Note:
    case DocNotice::Kind::Caution:
        // The text comes ready-made from the notice and is not translated here. The two kinds
        // differ only in the warning flag.
        c.text = notice.text;
        c.warning = notice.kind == DocNotice::Kind::Caution;
        c.buttons = {B::Dismiss};
        break;
    }
    return c;
}

std::string banner_button_label(BannerButton button, const DocNotice& notice) {
    switch (button) {
    case BannerButton::SwitchToHex:
        return std::string(translate("Switch to hex view"));
    case BannerButton::Reload:
        return std::string(translate("Reload"));
    case BannerButton::ReloadDiscardingEdits:
        return std::string(translate("Reload (discard edits)"));
    case BannerButton::Follow:
        return std::string(translate("Follow"));
    case BannerButton::OpenPrevious: {
        // Shows the file name without its folders, and an empty name when no previous file is
        // known.
        const std::string file = notice.previous ? display_path(notice.previous->filename()) : std::string();
        return translate_format("Open {file}", {{"file", file}});
    }
    case BannerButton::Dismiss:
        break;
    }
    return std::string(translate("Dismiss"));
}

void apply_banner_button(App& app, Document& doc, BannerButton button) {
    // Taken off first, so whichever button was pressed closes the banner. The copy is kept because
    // OpenPrevious still needs its path.
    const std::optional<DocNotice> notice = std::exchange(doc.notice, std::nullopt);
    switch (button) {
    case BannerButton::SwitchToHex:
        doc.set_hex_view(true);
        break;
    case BannerButton::Reload:
        // The tab had no edits when asked; one typed before the text arrives is not lost.
        doc.start_reload_job(app.message_sender, app.repaint, false, ReloadKind::Automatic);
        break;
    case BannerButton::ReloadDiscardingEdits:
        doc.start_reload_job(app.message_sender, app.repaint, false, ReloadKind::Discarding);
        break;
    case BannerButton::Follow:
        doc.follow = true;
        doc.start_reload_job(app.message_sender, app.repaint, true, ReloadKind::Automatic);
        break;
    case BannerButton::OpenPrevious:
        if (notice && notice->previous) {
            app.banner.open_next_frame = *notice->previous;
            // Asks for another frame, so the stored path does not wait for the next input.
            notify(app.repaint);
        }
        break;
    case BannerButton::Dismiss:
        break;
    }
}

void open_banner_request(App& app) {
    // The slot is emptied before the path is opened, so one press opens the file once.
    if (std::optional<fs::path> path = std::exchange(app.banner.open_next_frame, std::nullopt)) app.open_path(*path);
}

void draw_file_banner(App& app, float top) {
    // Cleared before the early return, so a tab without a notice leaves zero height and no old
    // rectangles.
    app.banner.height = 0;
    app.banner.drawn.clear();
    Document* doc = app.active_document();
    if (!doc || !doc->notice) return;
    const BannerContent content = banner_content(*doc->notice, doc->modified());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // One row of framed widgets plus the window padding above and below.
    const float height = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, top));
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("banner", nullptr, flags);
    ImGui::AlignTextToFramePadding();
    if (content.warning) {
        // 0 and 2 are the dark and high contrast dark themes; they get the brighter warning
        // colour.
        const bool dark = app.settings.theme == 0 || app.settings.theme == 2;
        const Rgba warning = accessible_colour(dark ? rgb(230, 159, 0) : rgb(170, 100, 0), ColourRole::Warning, dark);
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(warning));
        ImGui::TextUnformatted(widget_text(content.text).c_str());
        ImGui::PopStyleColor();
    } else {
        ImGui::TextUnformatted(widget_text(content.text).c_str());
    }
    std::optional<BannerButton> pressed;
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        const BannerButton button = content.buttons[i];
        const std::string label = banner_button_label(button, *doc->notice);
        ImGui::SameLine();
        // ImGui builds the id from "###" onwards, so "Reload###banner0" keeps its identity when
        // the label changes with the language or file name.
        const std::string id = label + "###banner" + std::to_string(i);
        // Applying the press here would clear doc->notice, which the labels of the remaining
        // buttons still read.
        if (ImGui::Button(id.c_str())) pressed = button;
        if (button == BannerButton::OpenPrevious && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translate("The file the earlier lines most likely went to"));
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        // Positions are stored relative to the viewport's corner, not to the desktop.
        app.banner.drawn.push_back(DrawnBannerButton{label, min.x - viewport->Pos.x, min.y - viewport->Pos.y,
                                                     max.x - min.x, max.y - min.y});
    }
    ImGui::End();
    app.banner.height = height;
    if (pressed) apply_banner_button(app, *doc, *pressed);
}

}  // namespace quorvel
