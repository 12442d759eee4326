#include "app/tabs/banner.h"

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/ops/code/code_commands.h"
#include "app/tabs/watch.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace fs = std::filesystem;

BannerContent banner_content(const DocNotice& notice, bool unsaved) {
    using B = BannerButton;
    BannerContent c;
    switch (notice.kind) {
    case DocNotice::Kind::Binary:
        c.text = translate("This file looks binary.");
        // Offered only once the hex view is drawn: switching to it earlier left an uneditable
        // tab showing the same text, with no way back.
        if (command_available(cmd::kHexView)) c.buttons.push_back(B::SwitchToHex);
        c.buttons.push_back(B::Dismiss);
        break;
    case DocNotice::Kind::ChangedOnDisk:
        c.text = translate(notice.deleted ? "The file was deleted or moved on disk."
                           : notice.grew  ? "The file grew on disk."
                                          : "The file changed on disk.");
        if (!notice.deleted) c.buttons.push_back(unsaved ? B::ReloadDiscardingEdits : B::Reload);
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
        const std::string file = notice.previous ? display_path(notice.previous->filename()) : std::string();
        return translate_format("Open {file}", {{"file", file}});
    }
    case BannerButton::Dismiss:
        break;
    }
    return std::string(translate("Dismiss"));
}

void apply_banner_button(App& app, Document& doc, BannerButton button) {
    const std::optional<DocNotice> notice = std::exchange(doc.notice, std::nullopt);
    switch (button) {
    case BannerButton::SwitchToHex:
        doc.set_hex_view(true);
        break;
    case BannerButton::Reload:
        // The tab had no edits when asked; one typed before the text arrives is not lost.
        start_reload_job(doc, app.message_sender, app.repaint, false, ReloadKind::Automatic);
        break;
    case BannerButton::ReloadDiscardingEdits:
        start_reload_job(doc, app.message_sender, app.repaint, false, ReloadKind::Discarding);
        break;
    case BannerButton::Follow:
        doc.follow = true;
        start_reload_job(doc, app.message_sender, app.repaint, true, ReloadKind::Automatic);
        break;
    case BannerButton::OpenPrevious:
        if (notice && notice->previous) {
            app.windows.find<BannerPanel>().open_next_frame(*notice->previous);
            notify(app.repaint);
        }
        break;
    case BannerButton::Dismiss:
        break;
    }
}

void retire_stale_notice(App& app, Document& doc) {
    if (!doc.notice) return;
    const DocNotice& notice = *doc.notice;
    if (notice.kind == DocNotice::Kind::Binary && doc.hex_view()) {
        doc.notice.reset();
        return;
    }
    // With edits the growth is not read while following; the notice stays the way to reload.
    if (notice.kind != DocNotice::Kind::ChangedOnDisk || !notice.grew || notice.deleted || !doc.follow ||
        doc.modified() || !doc.ready())
        return;
    doc.notice.reset();
    if (!doc.reload_pending) start_reload_job(doc, app.message_sender, app.repaint, true, ReloadKind::Automatic);
}

void open_banner_request(App& app) {
    if (std::optional<fs::path> path = app.windows.find<BannerPanel>().take_open_request()) app.open_path(*path);
}

bool BannerPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return doc && doc->notice;
}

void BannerPanel::draw(const App& app, WindowFrame&) {
    drawn_.clear();
    pressed_.reset();
    const Document& doc = *app.active_document();
    const BannerContent content = banner_content(*doc.notice, doc.modified());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    height_ = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2;
    DockedPanel panel("banner", *this, height_);
    ImGui::AlignTextToFramePadding();
    if (content.warning) {
        const bool dark = is_dark(UiTheme(app.settings.theme));
        const Rgba warning = role_text_colour(ColourRole::Warning, dark);
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(warning));
        outside_text(content.text);
        ImGui::PopStyleColor();
    } else {
        outside_text(content.text);
    }
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        const BannerButton button = content.buttons[i];
        const std::string label = banner_button_label(button, *doc.notice);
        ImGui::SameLine();
        const std::string id = outside_label(label, "banner" + std::to_string(i));
        if (ImGui::Button(id.c_str())) {
            pressed_ = button;
            pressed_document_ = doc.id();
        }
        note_item("banner/" + std::to_string(i));
        if (button == BannerButton::OpenPrevious && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translate("The file the earlier lines most likely went to"));
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        drawn_.push_back(DrawnBannerButton{label, min.x - viewport->Pos.x, min.y - viewport->Pos.y, max.x - min.x,
                                           max.y - min.y});
    }
}

void BannerPanel::apply(App& app) {
    // What a button asked for on the frame before.
    open_banner_request(app);
    if (!shown(app)) drawn_.clear();
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (!pressed) return;
    if (Document* doc = app.find_tab(pressed_document_)) apply_banner_button(app, *doc, *pressed);
}

}  // namespace quorvel
