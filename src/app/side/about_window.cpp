/*
 * Draws the about box and the licence window, and closes them on Escape. The commands just set a
 * window's open flag. Drawing sees the program state as const, so a click on the maker's link is
 * stored as an address and acted on later in apply. The licence text is split once into views that
 * the window keeps between frames.
 */
#include "app/side/about_window.h"

#include <imgui.h>

#include <utility>

#include "app/app.h"
#include "app/commands/command_keys.h"
#include "app/commands/dispatcher.h"
#include "app/input/chord_match.h"
#include "app/side/notes_view.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "version.h"

namespace quorvel {

namespace {

// Draws `text` centred in the window's content width.
void centred_text(std::string_view text) {
    // CalcTextSize reads up to a terminating NUL, which a string_view need not have.
    const std::string copy(text);
    const float width = ImGui::CalcTextSize(copy.c_str()).x;
    const float room = ImGui::GetContentRegionAvail().x;
    // With 280 of room and text 100 wide the cursor moves 90 to the right; text wider than the
    // room starts at the left edge.
    if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) / 2);
    outside_text(text);
}

// `text` centred as a link: in the colour of links, a hand over it; answers whether it was clicked.
bool centred_link(std::string_view text) {
    const std::string copy(text);
    const float width = ImGui::CalcTextSize(copy.c_str()).x;
    const float room = ImGui::GetContentRegionAvail().x;
    if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, ImColor(role_text(ColourRole::Info)).Value);
    outside_text(text);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return ImGui::IsItemClicked();
}

// The views point into `text`, which must outlive them. Blank lines are kept, but a final line
// feed adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string about_version_line() { return translate_format("Version {v}", {{"v", build_version_text()}}); }

void AboutWindow::draw(const App&, WindowFrame&) {
    ToolWindow frame("about", translate("About Pendrasolve"), ToolWindowOptions{});
    if (frame.visible()) {
        ImGui::Dummy(ImVec2(280, 0));
        const std::string line = about_version_line();
        centred_text(line);
        note_item("about/version", true, line);
        if (centred_link(kMakerName)) address_to_open_ = std::string(kMakerAddress);
        note_item("about/maker", true, kMakerName);
    }
    // Checked outside the visible branch, so a close request counts even when the contents weren't
    // drawn.
    if (frame.closed()) open_ = false;
}

void AboutWindow::apply(App&) {
    // The exchange empties the request, so one click opens the address once and not on each later
    // frame.
    if (auto address = std::exchange(address_to_open_, std::nullopt)) open_web_address(*address);
}

void LicensesWindow::draw(const App&, WindowFrame&) {
    // The views stay valid between frames only if the returned text's storage does.
    if (lines_.empty()) lines_ = split_lines(third_party_licenses_text());
    ToolWindow frame("licenses", translate("Third-party licenses"), ToolWindowOptions{.fit = ToolWindowFit::First});
    if (frame.visible()) {
        // The text runs to thousands of lines: only those in view are drawn.
        // The first time: as wide as the text's lines (within reason), thirty lines tall.
        ImVec2 natural(0, 0);
        // Measures at most the first 400 lines, to bound the cost on a long text. The width is
        // capped at 44 font sizes, 660 at a 15 px font, before the scrollbar is added.
        if (window_measuring()) {
            for (std::size_t i = 0; i < std::min<std::size_t>(lines_.size(), 400); ++i)
                natural.x = std::max(natural.x, text_width(lines_[i]));
            natural.x = std::min(natural.x, ImGui::GetFontSize() * 44) + ImGui::GetStyle().ScrollbarSize;
            natural.y = list_rows_height(30);
        }
        if (ImGui::BeginChild("licenses-text", fill_or_natural(ImVec2(0, 0), natural), false,
                              ImGuiWindowFlags_HorizontalScrollbar)) {
            clipped_list(lines_.size(), [&](std::size_t i) { outside_text(lines_[i]); });
        }
        // ImGui wants EndChild whatever BeginChild returned, so it stands outside the if.
        ImGui::EndChild();
        note_item("licenses/text", true, lines_.empty() ? std::string_view() : lines_.front());
    }
    if (frame.closed()) open_ = false;
}

void close_about_windows_on_escape(App& app, FrameInput& input) {
    if (window_takes_keyboard(app)) return;
    LicensesWindow& licenses = app.windows.find<LicensesWindow>();
    // is_open is tested first so that a closed window doesn't use up the key press.
    if (licenses.is_open() && escape_pressed_exact(input)) licenses.close();
    AboutWindow& about = app.windows.find<AboutWindow>();
    if (about.is_open() && escape_pressed_exact(input)) about.close();
}

void run_about(CommandContext& context, Command) { context.app.windows.find<AboutWindow>().open(); }

void run_third_party_licenses(CommandContext& context, Command) {
    context.app.windows.find<LicensesWindow>().open();
}

}  // namespace quorvel
