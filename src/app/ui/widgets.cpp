/*
 * Wraps the toolkit's per-frame calls into helpers for text, rows, bars and menus. They work on
 * the toolkit's current context and window, so anything that measures or draws must run inside a
 * frame, and layout depends on the cursor the previous item left. Clicks come back as return
 * values for the caller to act on, except in `draw_menu`, which runs the chosen action itself. The
 * bar and row helpers measure with the same font and style they draw with, and they report their
 * buttons through `note_item` under "prefix/name".
 */
#include "app/ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/ui/press_through_popups.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"
#include "view/view_frame.h"

namespace quorvel {

// Only the red channel of the window background is compared with one half, so a red of 0.1 picks
// the dark theme's colours and 0.9 the light theme's. This holds for backgrounds close to grey.
std::uint32_t role_text(ColourRole role) {
    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    return pack_abgr(role_text_colour(role, dark));
}

namespace {
// The toolkit neither draws nor measures a carriage return: between two '#' it keeps the label
// from being cut there and changes nothing on screen.
constexpr char kHashBreak = '\r';
}  // namespace

// With id "row", the text "a##b" becomes "a#", the mark, "#b###row". The toolkit restarts its id
// hash at "###", so the widget keeps its identity when the text changes.
std::string outside_label(std::string_view text, std::string_view id) {
    const std::string drawn = widget_text(one_row_text(text));
    std::string out;
    out.reserve(drawn.size() + id.size() + 8);
    for (const char c : drawn) {
        // Looks at the end of `out`, not at the previous input character, so a run of three '#'
        // gets a mark in both gaps.
        if (c == '#' && !out.empty() && out.back() == '#') out += kHashBreak;
        out += c;
    }
    // A text ending in '#' would run into the id's "###".
    if (!out.empty() && out.back() == '#') out += kHashBreak;
    out += "###";
    out += id;
    return out;
}

// Passing the end pointer keeps '%' and "##" literal.
void outside_text(std::string_view text) {
    const std::string drawn = widget_text(text);
    ImGui::TextUnformatted(drawn.data(), drawn.data() + drawn.size());
}

// The start is read before the first drawing because that moves the cursor. The second copy goes
// straight to the draw list, so it takes no room in the layout.
void strong_text(std::string_view text) {
    const std::string drawn = widget_text(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(drawn.data(), drawn.data() + drawn.size());
    // One pixel of the screen, whatever the scale between points and pixels.
    const float pixel = 1.0f / std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pixel, at.y), ImGui::GetColorU32(ImGuiCol_Text), drawn.data(),
                                        drawn.data() + drawn.size());
}

// `lo` counts the characters kept, and n characters end at `cuts[n - 1]`. The search stops short
// of the full length because the whole text has already failed to fit.
std::string fitted_text(std::string_view text, float width) {
    const auto width_of = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    if (width_of(text) <= width) return std::string(text);
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    std::vector<std::size_t> cuts;  // where a character starts, after the first
    for (std::size_t i = 1; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the top bits 10 and are skipped. For "aéb", whose é takes
        // two bytes, the cuts are 1 and 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    }
    // The longest start that fits with the ellipsis: widths grow with the length.
    std::size_t lo = 0, hi = cuts.size();
    while (lo < hi) {
        // Rounded up so that `lo = mid` always moves on: with lo 1 and hi 2, rounding down would
        // give 1 again and loop forever.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width_of(std::string(text.substr(0, cuts[mid - 1])) + std::string(kEllipsis)) <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return (lo == 0 ? std::string() : std::string(text.substr(0, cuts[lo - 1]))) + std::string(kEllipsis);
}

// The selectable has an empty visible label, and the text is laid over it from the same start, so
// "##" in the text cannot alter the id. Afterwards the last item is the text, so a caller's item
// queries concern the text and not the whole row.
bool outside_row(std::string_view text, bool selected, float width) {
    const ImVec2 start = ImGui::GetCursorPos();
    const bool chosen = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(width, 0));
    ImGui::SameLine();
    ImGui::SetCursorPos(start);
    outside_text(one_row_text(text));
    return chosen;
}

bool text_field(const char* id, std::string& text, const char* hint) {
    if (hint) return ImGui::InputTextWithHint(id, hint, &text);
    return ImGui::InputText(id, &text);
}

ButtonRow button_row(std::string_view prefix, std::span<const RowButton> buttons) {
    ButtonRow row;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const RowButton& b = buttons[i];
        if (i > 0) ImGui::SameLine();
        // The index keeps two buttons with the same text apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(!b.enabled);
        const std::string text(b.text);
        if (ImGui::Button(text.c_str())) row.pressed = i;
        ImGui::EndDisabled();
        ImGui::PopID();
        // Without this flag a disabled button never counts as hovered, and its tooltip could not
        // explain why it is off.
        if (!b.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", std::string(b.tooltip).c_str());
        std::string name(prefix);
        name += '/';
        name += b.name;
        note_item(name, b.enabled);
        const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
        row.centres.push_back({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
    }
    return row;
}

// `Dummy` reserves the square, since draw list shapes take no layout room. At 1.3 seconds, 1.3 * 8
// is 10.4, cut to 10, and 10 % 8 lights dot 2, the lowest one because y grows downwards.
void spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    const int lit = static_cast<int>(ImGui::GetTime() * 8) % 8;
    for (int i = 0; i < 8; ++i) {
        const float angle = static_cast<float>(i) * 3.14159265f / 4;
        const ImVec2 dot(centre.x + std::cos(angle) * size * 0.35f, centre.y + std::sin(angle) * size * 0.35f);
        list->AddCircleFilled(dot, size * 0.09f, ImGui::GetColorU32(ImGuiCol_Text, i == lit ? 1.0f : 0.3f));
    }
    ImGui::SameLine();
}

// `SameLine` comes first so that the cursor already includes the item spacing when the room is
// checked. At x 180 with width 50 and a right edge of 220, 230 is too far and the line breaks.
void same_line_if_room(float width) {
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() + width > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
}

void at_row_end(float width) {
    same_line_if_room(width);
    // The maximum matters when `width` exceeds a whole row: the item then starts at the left edge
    // instead of before it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

// Call it just before submitting the field: the rectangle tested is predicted from the cursor,
// `width` and the frame height.
void let_press_through_popups(float width) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    if (g.OpenPopupStack.empty() || !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return;
    // Over the field itself, not over a popup that covers it, nor a field inside the popup.
    if (g.HoveredWindow != window || (window->RootWindow->Flags & ImGuiWindowFlags_Popup)) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (!ImGui::IsMouseHoveringRect(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()))) return;
    ImGui::ClosePopupsOverWindow(window, false);
    // Closing the popup is not enough. While a popup window holds the focus, the toolkit treats
    // items of other windows as not hoverable, and the field would miss this press.
    ImGui::FocusWindow(window);
}

float button_width(std::string_view label) {
    const std::string text(label);
    return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

namespace {

constexpr const char* kMoreLabel = "\xE2\x8B\xAF##more";

// Folding is decided from these widths before anything is drawn, so a self-drawn item must give
// its true `width`.
float bar_item_width(const BarItem& item) {
    if (item.draw) return item.width;
    if (item.separator) return ImGui::CalcTextSize("|").x;
    return button_width(item.label);
}

std::string bar_item_id(std::string_view prefix, const BarItem& item) {
    std::string id(prefix);
    id += '/';
    id += item.name;
    return id;
}

}  // namespace

float folding_more_width() { return button_width(kMoreLabel); }

// Measures all items, settles how many leading ones stay, then draws those and the menu. An item
// after the first that does not fit is folded even if it is narrow. `pressed` indexes `items` in
// both places.
FoldingBar folding_bar(std::string_view prefix, std::span<const BarItem> items, float keep, bool right_aligned,
                       bool line_start) {
    FoldingBar bar;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    // Window coordinates: where the line goes on, and where the room ends.
    if (!line_start) ImGui::SameLine();
    const float start = ImGui::GetCursorPosX();
    const float right = ImGui::GetWindowContentRegionMax().x - keep;
    std::vector<float> widths;
    float all = 0;
    for (const BarItem& item : items) {
        widths.push_back(bar_item_width(item));
        all += widths.back() + (widths.size() > 1 ? spacing : 0);
    }
    std::size_t shown = items.size();
    float used = all;
    if (start + all > right) {
        // Room for the "⋯" button too; a separator never ends the bar.
        const float more = button_width(kMoreLabel);
        shown = 0;
        used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float next = used + (i > 0 ? spacing : 0) + widths[i];
            // With start 0, right 120, three widths of 40, spacing 8 and a "⋯" of 20, the items
            // need 136. Two of them need 88 + 8 + 20 = 116 and stay, and the third folds.
            if (start + next + spacing + more > right) break;
            used = next;
            shown = i + 1;
        }
        while (shown > 0 && items[shown - 1].separator) {
            --shown;
            used = 0;
            for (std::size_t i = 0; i < shown; ++i) used += widths[i] + (i > 0 ? spacing : 0);
        }
        used += (shown > 0 ? spacing : 0) + more;
    }
    bar.folded = items.size() - shown;
    // Never left of `start`, so a bar too wide for its room does not cover what is already on the
    // line.
    const float first_x = right_aligned ? std::max(start, right - used) : start;
    bool first = true;
    const auto next_place = [&] {
        if (first) {
            if (first_x != start) ImGui::SetCursorPosX(first_x);
            first = false;
        } else {
            ImGui::SameLine();
        }
    };
    for (std::size_t i = 0; i < shown; ++i) {
        const BarItem& item = items[i];
        next_place();
        ImGui::PushID(item.name.c_str());
        bool clicked = false;
        if (item.separator) {
            ImGui::TextDisabled("|");
        } else if (item.draw) {
            clicked = item.draw();
        } else {
            if (item.on && *item.on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            ImGui::BeginDisabled(!item.enabled);
            clicked = ImGui::Button(item.label.c_str());
            ImGui::EndDisabled();
            if (item.on && *item.on) ImGui::PopStyleColor();
            note_item(bar_item_id(prefix, item), item.enabled);
            if (!item.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", item.tooltip.c_str());
        }
        ImGui::PopID();
        // A self-drawn item is not wrapped in `BeginDisabled`, so its click is checked against
        // `enabled` here.
        if (clicked && item.enabled) bar.pressed = i;
    }
    if (shown == items.size()) return bar;
    next_place();
    const std::string popup = std::string(prefix) + "/more-menu";
    // `OpenPopup` and `BeginPopup` must run under the same id stack to mean the same popup. The
    // prefix keeps the menus of two bars in one window apart.
    ImGui::PushID(popup.c_str());
    if (ImGui::Button(kMoreLabel)) ImGui::OpenPopup("more");
    note_item(std::string(prefix) + "/more");
    if (ImGui::BeginPopup("more")) {
        bar.settling = ImGui::IsWindowAppearing();
        for (std::size_t i = shown; i < items.size(); ++i) {
            const BarItem& item = items[i];
            if (item.separator) {
                // A separator that would head the menu is left out.
                if (i > shown) ImGui::Separator();
                continue;
            }
            const std::string& text = item.menu_text.empty() ? item.label : item.menu_text;
            ImGui::PushID(item.name.c_str());
            const std::string label = text + "##entry";
            if (ImGui::MenuItem(label.c_str(), nullptr, item.on.value_or(false), item.enabled)) bar.pressed = i;
            note_item(bar_item_id(prefix, item), item.enabled, text);
            if (!item.tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", item.tooltip.c_str());
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return bar;
}

// The clipper measures the first row and assumes that height for the rest, so rows must be equally
// high, and `row` may be called for index 0 even when it is scrolled away. `count` must fit an
// int.
void clipped_list(std::size_t count, const std::function<void(std::size_t)>& row) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(static_cast<std::size_t>(i));
    }
}

MonospaceRows::MonospaceRows(float font_points, float largest_points) {
    ImFont* mono = widget_monospace_font();
    if (!mono) return;
    ImGui::PushFont(mono);
    // The scale never exceeds 1, so the face is shrunk but not enlarged. It belongs to the current
    // window, so the object must be destroyed while that same window is current.
    ImGui::SetWindowFontScale(std::min(1.0f, text_pixels(std::min(font_points, largest_points)) / kMonospaceWidgetPx));
    pushed_ = true;
}

MonospaceRows::~MonospaceRows() {
    // Popping a font that was never pushed would unbalance the toolkit's font stack.
    if (!pushed_) return;
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

void draw_menu(std::string_view prefix, std::span<const MenuRow> rows) {
    const MenuRow* chosen = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& r = rows[i];
        if (r.title.empty()) {
            ImGui::Separator();
            continue;
        }
        // Every label ends in the same "###row", so only the index tells the entries apart.
        ImGui::PushID(static_cast<int>(i));
        const std::string label = outside_label(r.title, "row");
        const std::string shortcut(r.shortcut);
        if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), r.check_box && r.checked,
                            r.enabled))
            chosen = &r;
        ImGui::PopID();
        std::string name(prefix);
        name += '/';
        name += r.name;
        note_item(name, r.enabled);
    }
    // Running the action after the loop lets it change what the rows show without disturbing a
    // menu half drawn.
    if (chosen && chosen->choose) chosen->choose();
}

bool clicked_outside_modal() {
    // True only in the frame the button goes down, so a drag that began in the modal and ends on
    // the backdrop does not count.
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
    // Over a modal the toolkit hovers only the modal, its children and the menus it opened: no
    // hovered window means the pointer is over what the modal dims. A press on one of the
    // modal's own items makes that item active, which must not hide the modal's hover.
    return !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                   ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

}  // namespace quorvel
