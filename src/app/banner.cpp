#include "app/banner.h"

#include <imgui.h>

#include "app/theme.h"
#include "i18n.h"

namespace quorvel {

BannerContent banner_content(const DocNotice& notice, bool modified, bool hex_view_available, bool reload_available) {
    BannerContent out;
    const BannerButton dismiss{std::string(translate("Dismiss")), BannerAction::Dismiss, true};
    switch (notice.kind) {
    case DocNotice::Kind::Binary:
        out.text = translate("This file looks binary.");
        out.buttons.push_back({std::string(translate("Switch to hex view")), BannerAction::SwitchToHex, hex_view_available});
        break;
    case DocNotice::Kind::ChangedOnDisk:
        out.text = translate(notice.deleted ? "The file was deleted or moved on disk."
                             : notice.grew  ? "The file grew on disk."
                                            : "The file changed on disk.");
        if (!notice.deleted) {
            out.buttons.push_back({std::string(translate(modified ? "Reload (discard edits)" : "Reload")),
                                   BannerAction::Reload, reload_available});
            if (notice.grew && !modified)
                out.buttons.push_back({std::string(translate("Follow")), BannerAction::Follow, reload_available});
        }
        break;
    case DocNotice::Kind::Rotated:
        out.text = translate("The log was rotated; following the new file.");
        break;
    case DocNotice::Kind::Note:
        out.text = translate(notice.text);
        break;
    case DocNotice::Kind::Caution:
        out.text = translate(notice.text);
        out.warning = true;
        break;
    }
    out.buttons.push_back(dismiss);
    return out;
}

std::optional<BannerAction> draw_file_banner(const BannerContent& content, float left, float top, float width,
                                             float& height) {
    height = ImGui::GetFrameHeightWithSpacing() + 2 * ImGui::GetStyle().WindowPadding.y;
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
    std::optional<BannerAction> pressed;
    ImGui::Begin("banner", nullptr, flags);
    ImGui::AlignTextToFramePadding();
    if (content.warning) {
        const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
        const Rgba c = accessible_colour(dark ? rgb(240, 180, 60) : rgb(160, 90, 0), ColourRole::Warning, dark);
        ImGui::TextColored(ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f), "%s", content.text.c_str());
    } else {
        ImGui::TextUnformatted(content.text.c_str());
    }
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        const BannerButton& b = content.buttons[i];
        ImGui::SameLine();
        ImGui::BeginDisabled(!b.available);
        const std::string label = b.label + "##banner" + std::to_string(i);
        if (ImGui::SmallButton(label.c_str())) pressed = b.action;
        ImGui::EndDisabled();
    }
    ImGui::End();
    return pressed;
}

bool apply_banner_action(Document& doc, BannerAction action) {
    switch (action) {
    case BannerAction::Dismiss:
    case BannerAction::SwitchToHex:  // greyed out while there is no hex view
        doc.notice.reset();
        return false;
    case BannerAction::Reload:
        doc.notice.reset();
        return true;
    case BannerAction::Follow:
        doc.notice.reset();
        doc.follow = true;
        return true;
    }
    return false;
}

}  // namespace quorvel
