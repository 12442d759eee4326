/*
 * Turns a tab's notice into the text and buttons shown above the active tab, and carries out the
 * button pressed. Drawing sees a const App, so it records just the button and the id of its tab;
 * apply then finds the tab by that id and acts on it. Opening a rotated log's earlier file takes
 * one step more: the button leaves the path with the panel, and the apply of the following frame
 * takes it out and opens it. Apart from presses, a notice can also go because the tab's own state
 * has overtaken it.
 */
#include "app/tabs/banner.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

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

namespace {

// A file name of more than `most` characters with its middle given up for "…": a button that
// names a file stays narrower than the window.
std::string middle_cut(const std::string& name, std::size_t most) {
    // Byte offsets, one for each UTF-8 character: continuation bytes (10xxxxxx) are skipped, so a
    // cut at one of these offsets never splits a character.
    std::vector<std::size_t> starts;  // of each character
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= most) return name;
    // The "…" counts as one of the `most` characters: 48 gives a head of 24 and a tail of 23.
    // `most` must be at least 3, so that the tail is not empty and the index into `starts` below
    // stays in range.
    const std::size_t head = most / 2, tail = most - head - 1;
    // With 60 characters and a limit of 48, this keeps characters 0 to 23 and 37 to 59.
    return name.substr(0, starts[head]) + "\xE2\x80\xA6" + name.substr(starts[starts.size() - tail]);
}

// `text` in `width` points of the row, ending in "…" where it is longer, whole on hover.
void shortened_text(std::string_view text, float width) {
    // Read before Dummy moves the cursor on. The Dummy takes up the room in the row and is the
    // item the hover test below asks about, as RenderTextEllipsis only draws and makes no item.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    // Wide buttons can leave a room of zero or less; the item still needs a width above zero.
    width = std::max(width, 1.0f);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + ImGui::GetStyle().FramePadding.y),
                              ImVec2(pos.x + width, pos.y + height), pos.x + width, pos.x + width, text.data(),
                              text.data() + text.size(), nullptr);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

}  // namespace

// The order of the buttons here is their order on screen, and a button's place in the list is also
// the number in its widget id and its noted item name.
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
        // Deletion is looked at first, so a notice marked both deleted and grown speaks of the
        // deletion.
        c.text = translate(notice.deleted ? "The file was deleted or moved on disk."
                           : notice.grew  ? "The file grew on disk."
                                          : "The file changed on disk.");
        // A file that grew offers Reload, Follow and Dismiss in a tab without edits, but only the
        // discarding reload and Dismiss in one with edits. A deleted file has nothing to read, so
        // Dismiss stands alone.
        if (!notice.deleted) c.buttons.push_back(unsaved ? B::ReloadDiscardingEdits : B::Reload);
        if (notice.grew && !notice.deleted && !unsaved) c.buttons.push_back(B::Follow);
        c.buttons.push_back(B::Dismiss);
        break;
    case DocNotice::Kind::Rotated:
        c.text = translate("The log was rotated; following the new file.");
        // The rotation may be noticed without knowing where the earlier lines went; then there is
        // no file to offer.
        if (notice.previous) c.buttons.push_back(B::OpenPrevious);
        c.buttons.push_back(B::Dismiss);
        break;
    case DocNotice::Kind::Note:
    case DocNotice::Kind::Caution:
        // Both kinds bring their own finished text and differ only in the warning colour.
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
        // Only the file name is shown, cut to 48 characters. Without a previous path the name is
        // empty, so the absent value is never read.
        const std::string file = notice.previous ? middle_cut(display_path(notice.previous->filename()), 48) : std::string();
        return translate_format("Open {file}", {{"file", file}});
    }
    case BannerButton::Dismiss:
        // Leaves the switch for the return below, which also gives the compiler a result on every
        // path.
        break;
    }
    return std::string(translate("Dismiss"));
}

void apply_banner_button(App& app, Document& doc, BannerButton button) {
    // Every button ends the notice, which is all Dismiss has to do. It is taken out before the
    // action, so a notice set by the action would stay, and the local copy still holds the path
    // OpenPrevious needs.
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
        // Set before the reload starts, so the tab already counts as following while the text is
        // being read.
        doc.follow = true;
        start_reload_job(doc, app.message_sender, app.repaint, true, ReloadKind::Automatic);
        break;
    case BannerButton::OpenPrevious:
        if (notice && notice->previous) {
            // The path only waits in the panel here; the repaint request brings on the frame that
            // opens it, even when the user does nothing more.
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
    // A reference into doc.notice: it must not be used after either reset below.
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
    // A reload already on its way is not started twice; the notice goes in both cases.
    if (!doc.reload_pending) start_reload_job(doc, app.message_sender, app.repaint, true, ReloadKind::Automatic);
}

void open_banner_request(App& app) {
    // Taking the request empties it, so one press opens the file once.
    if (std::optional<fs::path> path = app.windows.find<BannerPanel>().take_open_request()) app.open_path(*path);
}

// The drawing code reads the active tab and its notice without checking them, so this has to stay
// false when either is missing.
bool BannerPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return doc && doc->notice;
}

void BannerPanel::draw(const App& app, WindowFrame&) {
    // Both are results of the last drawing. A press therefore lives only from this drawing to the
    // apply that follows it.
    drawn_.clear();
    pressed_.reset();
    const Document& doc = *app.active_document();
    const BannerContent content = banner_content(*doc.notice, doc.modified());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // One row of widgets plus the window padding above and below it.
    height_ = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2;
    DockedPanel panel("banner", *this, height_);
    ImGui::AlignTextToFramePadding();
    // The buttons keep their room at the end of the row; a text too long for what is left (a
    // notice naming a long file) ends in "…" before them.
    std::vector<std::string> labels, ids;
    // The full width taken by the buttons, counting the gap SameLine puts before each. Buttons of
    // 60, 80 and 50 points with gaps of 8 need 214.
    float buttons = 0;
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        labels.push_back(banner_button_label(content.buttons[i], *doc.notice));
        ids.push_back(outside_label(labels.back(), "banner" + std::to_string(i)));
        buttons += ImGui::GetStyle().ItemSpacing.x + button_width(ids.back());
    }
    // Both positions count from the window's left edge. A content edge at 700, the cursor at 8 and
    // 214 points of buttons leave 478 for the text.
    const float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() - buttons;
    if (content.warning) {
        const bool dark = is_dark(UiTheme(app.settings.theme));
        const Rgba warning = role_text_colour(ColourRole::Warning, dark);
        // The pop below stands under the same condition, so pushes and pops stay paired. The
        // tooltip of a shortened warning is drawn in between and takes the colour too.
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(warning));
    }
    if (ImGui::CalcTextSize(content.text.data(), content.text.data() + content.text.size()).x <= room)
        outside_text(content.text);
    else
        shortened_text(content.text, room);
    if (content.warning) ImGui::PopStyleColor();
    note_item("banner/text", true, content.text);
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        const BannerButton button = content.buttons[i];
        const std::string& label = labels[i];
        ImGui::SameLine();
        const std::string& id = ids[i];
        if (ImGui::Button(id.c_str())) {
            pressed_ = button;
            // The tab's id is kept rather than a pointer, because the press is acted on later,
            // when the tab may be gone.
            pressed_document_ = doc.id();
        }
        note_item("banner/" + std::to_string(i));
        if (button == BannerButton::OpenPrevious && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translate("The file the earlier lines most likely went to"));
        // These calls describe the item submitted last, so they must come after this button and
        // before the next one.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        // Screen positions become window positions by taking off the viewport's origin: a button
        // at x 1240 in a window at 1000 is stored at 240.
        drawn_.push_back(DrawnBannerButton{label, min.x - viewport->Pos.x, min.y - viewport->Pos.y, max.x - min.x,
                                           max.y - min.y});
    }
}

// The waiting path is handled before the new press, so a path left by this call's press is opened
// by the next call and not by this one.
void BannerPanel::apply(App& app) {
    // What a button asked for on the frame before.
    open_banner_request(app);
    // A hidden panel is not drawn and would otherwise go on listing buttons that are no longer on
    // screen.
    if (!shown(app)) drawn_.clear();
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (!pressed) return;
    // A tab closed since the press is not found, and the press is dropped.
    if (Document* doc = app.find_tab(pressed_document_)) apply_banner_button(app, *doc, *pressed);
}

}  // namespace quorvel
