#include "app/ui/frames.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/input/chord_match.h"
#include "app/ui/probe.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/ui_context.h"
#include "app/ui/window_frame.h"
#include "app/ui/widgets.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

namespace quorvel {

std::optional<std::uint32_t> backdrop_colour() {
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    if (bg.w < 1.0f) return std::nullopt;
    return ImGui::ColorConvertFloat4ToU32(bg);
}

PanelRect panel_strip(const PanelRect& free, PanelSide side, float size) {
    const float extent = spans_width(side) ? free.height : free.width;
    size = std::clamp(size, 0.0f, std::max(extent, 0.0f));
    switch (side) {
    case PanelSide::Top: return {free.x, free.y, free.width, size};
    case PanelSide::Bottom: return {free.x, free.y + free.height - size, free.width, size};
    case PanelSide::Left: return {free.x, free.y, size, free.height};
    case PanelSide::Right: return {free.x + free.width - size, free.y, size, free.height};
    }
    return free;
}

PanelRect after_panel(const PanelRect& free, PanelSide side, float size) {
    const PanelRect strip = panel_strip(free, side, size);
    PanelRect rest = free;
    switch (side) {
    case PanelSide::Top:
        rest.y += strip.height;
        rest.height -= strip.height;
        break;
    case PanelSide::Bottom: rest.height -= strip.height; break;
    case PanelSide::Left:
        rest.x += strip.width;
        rest.width -= strip.width;
        break;
    case PanelSide::Right: rest.width -= strip.width; break;
    }
    return rest;
}

float resizable_panel_size(std::optional<float> dragged, std::optional<float> default_size, float min_size,
                           float available) {
    const float wanted = std::max(dragged.value_or(default_size.value_or(min_size)), min_size);
    return std::max(std::min(wanted, available), 0.0f);
}

DockedPanel::DockedPanel(const char* name, Panel& panel, float size, ImGuiWindowFlags extra_flags)
    : panel_(panel), name_(name) {
    const PanelPlace& place = panel.place();
    rect_ = panel_strip(place.free, place.side, place.size.value_or(size));
    panel.height_ = spans_width(place.side) ? rect_.height : rect_.width;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + rect_.x, viewport->Pos.y + rect_.y));
    ImGui::SetNextWindowSize(ImVec2(rect_.width, rect_.height));
    ImGui::Begin(name, nullptr, kDockedFlags | extra_flags);
}

DockedPanel::~DockedPanel() {
    const PanelPlace& place = panel_.place();
    if (place.separator) {
        // Drawn in the window's own list, over its padding, so the content cannot cover it.
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const float left = viewport->Pos.x + rect_.x, top = viewport->Pos.y + rect_.y;
        const float right = left + rect_.width, bottom = top + rect_.height;
        ImVec2 a(left, bottom - 0.5f), b(right, bottom - 0.5f);
        if (place.side == PanelSide::Bottom) a = ImVec2(left, top + 0.5f), b = ImVec2(right, top + 0.5f);
        if (place.side == PanelSide::Left) a = ImVec2(right - 0.5f, top), b = ImVec2(right - 0.5f, bottom);
        if (place.side == PanelSide::Right) a = ImVec2(left + 0.5f, top), b = ImVec2(left + 0.5f, bottom);
        ImGui::GetWindowDrawList()->PushClipRectFullScreen();
        ImGui::GetWindowDrawList()->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::GetWindowDrawList()->PopClipRect();
    }
    if (place.resizable) {
        // The handle lies along the edge that faces the central view.
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const bool across = spans_width(place.side);
        float x = rect_.x, y = rect_.y;
        if (place.side == PanelSide::Top) y = rect_.y + rect_.height - kPanelHandle;
        if (place.side == PanelSide::Left) x = rect_.x + rect_.width - kPanelHandle;
        const ImVec2 handle(across ? rect_.width : kPanelHandle, across ? kPanelHandle : rect_.height);
        const ImVec2 keep = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(viewport->Pos.x + x, viewport->Pos.y + y));
        // The edge lies in the window's padding, outside the content's clip rectangle.
        const ImVec2 corner = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        ImGui::PushClipRect(corner, ImVec2(corner.x + size.x, corner.y + size.y), false);
        ImGui::InvisibleButton("##resize", handle);
        ImGui::PopClipRect();
        note_item(name_ + "/resize");
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        // Measured from where the press began: a pointer that jumps onto the handle moves nothing.
        if (ImGui::IsItemActivated()) panel_.drag_start_ = panel_.height_;
        if (!ImGui::IsItemActive()) panel_.drag_start_.reset();
        if (ImGui::IsItemActive() && panel_.drag_start_) {
            const ImVec2 delta = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
            float grown = 0;
            switch (place.side) {
            case PanelSide::Top: grown = delta.y; break;
            case PanelSide::Bottom: grown = -delta.y; break;
            case PanelSide::Left: grown = delta.x; break;
            case PanelSide::Right: grown = -delta.x; break;
            }
            if (grown != 0) panel_.dragged_ = std::max(*panel_.drag_start_ + grown, place.min_size);
        }
        ImGui::SetCursorScreenPos(keep);
    }
    ImGui::End();
}

ImGuiWindowFlags tool_window_flags(const ToolWindowOptions& options) {
    ImGuiWindowFlags flags = 0;
    if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
    if (options.fit == ToolWindowFit::Always) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    return flags;
}

namespace {

// The size the window begins this frame at: a window fitted to its content (a form in every
// frame, any window in the frames it is first fitted in) takes the size of what it laid out in
// the frame before, not the size it had then, which in its first frames is the toolkit's least.
// Never larger than `most`.
ImVec2 size_to_begin_at(ImGuiWindow* window, ImVec2 most) {
    const bool form = (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
    ImVec2 size = window->SizeFull;
    if (form || window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0) {
        const ImVec2 fit = ImGui::CalcWindowNextAutoFitSize(window);
        if (form || window->AutoFitFramesX > 0) size.x = fit.x;
        if (form || window->AutoFitFramesY > 0) size.y = fit.y;
    }
    return ImVec2(std::min(size.x, most.x), std::min(size.y, most.y));
}

// The title as it fits the title bar of the window as it begins this frame: the toolkit lets a
// long title run up to and under the close box, so it is cut before the box with "…" here
// instead. The window's name stays the id after "###", so the cut title is the same window. A
// window not yet made measures itself off the screen first, with its whole title.
std::string title_that_fits(std::string_view title, ImGuiWindow* window, const ToolWindowOptions& options) {
    const std::string whole = widget_text(one_row_text(title));
    if (!window) return whole;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFontSize() + style.ItemInnerSpacing.x;
    float room = size_to_begin_at(window, ImGui::GetMainViewport()->WorkSize).x - 2 * style.FramePadding.x;
    if (options.close_box) room -= button + style.FramePadding.x;
    if (options.collapsible) room -= button;
    return fitted_text(whole, std::max(room, 0.0f));
}

// Where a form was put and how large it was, so that one that grows or shrinks with its content
// (values a job fills in, a preview) stays centred until the user moves it.
struct PlacedForm {
    ImVec2 size;
    bool moved = false;  // by the user, since it appeared
};
PlacedForm& placed_form(ImGuiID id) {
    static std::unordered_map<ImGuiID, PlacedForm> placed;
    return placed[id];
}

// Places the window for this frame before it begins: centred when it appears; a form whose size
// changes centred again for its new size until the user moves it; and every window kept inside
// the main window (a window that grew with its content, or a main window made smaller, would
// leave its title bar and close box out of reach). A window moved after it began would draw
// this frame's content at its new place clipped to the old one, cutting it away.
void place_to_begin(ImGuiWindow* window, const ToolWindowOptions& options) {
    const ImGuiViewport* main = ImGui::GetMainViewport();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool appearing = !window || window->LastFrameActive < g.FrameCount - 1 || window->HiddenFramesCannotSkipItems > 0;
    if (appearing) {
        if (window) placed_form(window->ID).moved = false;
        ImGui::SetNextWindowPos(main->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        return;
    }
    const ImVec2 size = size_to_begin_at(window, main->WorkSize);
    ImVec2 pos = window->Pos;
    if (options.fit == ToolWindowFit::Always) {
        PlacedForm& last = placed_form(window->ID);
        // The toolkit moves a window the user drags as the frame begins, before this.
        if (g.MovingWindow && g.MovingWindow->RootWindow == window) last.moved = true;
        if (!last.moved && (last.size.x != size.x || last.size.y != size.y)) {
            const ImVec2 centre = main->GetCenter();
            pos = ImVec2(std::floor(centre.x - size.x / 2), std::floor(centre.y - size.y / 2));
        }
    }
    pos = keep_inside(pos, size, main->WorkPos, main->WorkSize);
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
}

}  // namespace

ToolWindow::ToolWindow(std::string_view id, std::string_view title, const ToolWindowOptions& options)
    : id_(id), close_box_(options.close_box), escape_closes_(options.escape_closes) {
    const ImGuiViewport* main = ImGui::GetMainViewport();
    const ImGuiWindowFlags flags = tool_window_flags(options);
    // No size the first time (or only a width): the toolkit keeps the window off the screen in
    // its first frame, measures what it holds and fits it in the next (the loop draws that frame
    // unasked). Once it has shown, the size it has (the user's) is kept when it opens again.
    if (options.fit == ToolWindowFit::First) ImGui::SetNextWindowSize(options.first_size, ImGuiCond_FirstUseEver);
    // Never larger than the main window, whatever its content asks for.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), main->WorkSize);
    ImGuiWindow* window = ImGui::FindWindowByName(outside_label(title, id).c_str());
    place_to_begin(window, options);
    title_ = title_that_fits(title, window, options);
    const std::string label = outside_label(title_, id);
    visible_ = ImGui::Begin(label.c_str(), close_box_ ? &open_ : nullptr, flags);
    const ImVec2 size = ImGui::GetWindowSize();
    if (options.fit == ToolWindowFit::Always) placed_form(ImGui::GetCurrentWindow()->ID).size = size;
    // A size the toolkit gives it only as it begins (the user dragging its edge) may still take
    // it out of the main window: brought back at once, the drag drawing the frames that follow.
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 kept = keep_inside(pos, size, main->WorkPos, main->WorkSize);
    if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
}

bool window_measuring() {
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    if (!w) return false;
    w = w->RootWindow;
    // The toolkit counts the frames it fits a new window in down as the window begins: one left
    // is the frame that measures.
    return w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0 || w->HiddenFramesCannotSkipItems > 0;
}

void measure_at_least(ImVec2 size) {
    if (!window_measuring()) return;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The toolkit fits a window to the furthest point its content reached or meant to reach.
    w->DC.IdealMaxPos.x = std::max(w->DC.IdealMaxPos.x, w->DC.CursorStartPos.x + size.x);
    w->DC.IdealMaxPos.y = std::max(w->DC.IdealMaxPos.y, w->DC.CursorStartPos.y + size.y);
}

void push_text_wrap(float natural_width) {
    ImGui::PushTextWrapPos(window_measuring() ? ImGui::GetCursorPosX() + natural_width : 0.0f);
}

ImVec2 fill_or_natural(ImVec2 fill, ImVec2 natural) { return window_measuring() ? natural : fill; }

float list_rows_height(int rows) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return float(std::max(rows, 1)) * ImGui::GetTextLineHeightWithSpacing() + style.WindowPadding.y * 2;
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

ImVec2 table_natural_size(const std::vector<float>& widths, int rows, bool header, float row_height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = style.ScrollbarSize + style.WindowPadding.x;
    for (float w : widths) width += w + style.CellPadding.x * 2 + 1;
    const float text_row = ImGui::GetTextLineHeight() + style.CellPadding.y * 2;
    const float row = (row_height > 0 ? row_height : ImGui::GetTextLineHeight()) + style.CellPadding.y * 2;
    return ImVec2(std::ceil(width), std::ceil(float(std::max(rows, 1)) * row + (header ? text_row : 0) + style.ItemSpacing.y));
}

void note_window_rect(std::string_view id, std::optional<std::string_view> title_shown) {
    Probe* probe = current_probe();
    if (!probe) return;
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    const ImGuiViewport* main = ImGui::GetMainViewport();
    const bool shown = !current_window_hidden();
    const auto note = [&](std::string name, ImVec2 lo, ImVec2 hi, ImVec2 clip_lo, ImVec2 clip_hi, std::string text = {}) {
        ProbeItem item{std::move(name), (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, shown, true, std::move(text)};
        item.x0 = lo.x, item.y0 = lo.y, item.x1 = hi.x, item.y1 = hi.y;
        item.clip_x0 = clip_lo.x, item.clip_y0 = clip_lo.y, item.clip_x1 = clip_hi.x, item.clip_y1 = clip_hi.y;
        probe->note(std::move(item));
    };
    // The window in the main window's work area.
    note(std::string(id) + "/window", w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), main->WorkPos,
         ImVec2(main->WorkPos.x + main->WorkSize.x, main->WorkPos.y + main->WorkSize.y));
    // What it laid out (nothing else under `id` shows text that is not a named item), in what
    // the window paints; along an axis it scrolls on, all of it can be brought in.
    const ImVec2 lo = w->DC.CursorStartPos, hi = w->DC.CursorMaxPos;
    ImVec2 clip_lo = w->InnerClipRect.Min, clip_hi = w->InnerClipRect.Max;
    if (w->ScrollbarX) clip_lo.x = std::min(clip_lo.x, lo.x), clip_hi.x = std::max(clip_hi.x, hi.x);
    if (w->ScrollbarY) clip_lo.y = std::min(clip_lo.y, lo.y), clip_hi.y = std::max(clip_hi.y, hi.y);
    note(std::string(id) + "/content", lo, hi, clip_lo, clip_hi);
    // The title's text in its bar, in the room that ends where the close box begins.
    if (title_shown && !(w->Flags & ImGuiWindowFlags_NoTitleBar)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float button = ImGui::GetFontSize();
        const float left = w->Pos.x + style.FramePadding.x +
                           ((w->Flags & ImGuiWindowFlags_NoCollapse) ? 0 : button + style.ItemInnerSpacing.x);
        const float room_end = w->Pos.x + w->Size.x - style.FramePadding.x - (w->HasCloseButton ? button + style.FramePadding.x : 0);
        const ImVec2 title = ImGui::CalcTextSize(title_shown->data(), title_shown->data() + title_shown->size());
        note(std::string(id) + "/title", ImVec2(left, w->Pos.y), ImVec2(left + title.x, w->Pos.y + w->TitleBarHeight()),
             ImVec2(left, w->Pos.y), ImVec2(room_end, w->Pos.y + w->TitleBarHeight()), std::string(*title_shown));
    }
}

ImVec2 keep_inside(ImVec2 pos, ImVec2 size, ImVec2 area_pos, ImVec2 area_size) {
    const auto axis = [](float at, float extent, float lo, float room) {
        // The far edge first, then the near one: a window larger than the room keeps its title.
        at = std::min(at, lo + room - extent);
        return std::max(at, lo);
    };
    return ImVec2(axis(pos.x, size.x, area_pos.x, area_size.x), axis(pos.y, size.y, area_pos.y, area_size.y));
}

namespace {
ImGuiID g_focused_tool_window = 0;
}

void note_tool_window_focus() {
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) g_focused_tool_window = ImGui::GetCurrentWindow()->RootWindow->ID;
}

bool tool_window_has_focus() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->NavWindow || g_focused_tool_window == 0) return false;
    return g->NavWindow->RootWindow && g->NavWindow->RootWindow->ID == g_focused_tool_window;
}

bool escape_pressed(const WindowFrame& frame) {
    // An open popup (a drop-down, a modal question) has the Escape for itself.
    if (ImGui::GetCurrentContext() && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    return frame.input && key_escape_pressed(*frame.input);
}

bool ToolWindow::closed() const {
    if (!close_box_) return false;
    const bool escape = escape_closes_ && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    return escape || !open_;
}

ToolWindow::~ToolWindow() {
    note_tool_window_focus();
    note_window_rect(id_, title_);
    ImGui::End();
}

Modal::Modal(const char* id, const ModalOptions& options) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (options.content_width) ImGui::SetNextWindowContentSize(ImVec2(*options.content_width, 0));
    if (options.dim) {
        ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, *options.dim);
        dimmed_ = true;
    }
    visible_ = ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
}

bool Modal::escape() const { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)); }

void Modal::close() {
    if (visible_) ImGui::CloseCurrentPopup();
}

Modal::~Modal() {
    if (visible_) ImGui::EndPopup();
    if (dimmed_) ImGui::PopStyleColor();
}

NoticeFrame::NoticeFrame(const char* id, ImVec2 pos, ImVec2 pivot) {
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
    ImGui::Begin(id, nullptr, kNoticeFlags);
}

NoticeFrame::~NoticeFrame() { ImGui::End(); }

ChooserFrame::ChooserFrame(std::string_view id, const ChooserOptions& options) : id_(id) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + options.top),
                            ImGuiCond_Always, ImVec2(0.5f, 0));
    if (options.width) {
        ImGui::SetNextWindowSize(ImVec2(*options.width, 0));
    } else {
        const float max_height = options.max_height_share ? viewport->Size.y * *options.max_height_share : FLT_MAX;
        ImGui::SetNextWindowSizeConstraints(ImVec2(options.min_width, 0), ImVec2(FLT_MAX, max_height));
    }
    if (options.focus) ImGui::SetNextWindowFocus();
    ImGuiWindowFlags flags = kChooserFlags;
    if (!options.title.empty()) flags &= ~ImGuiWindowFlags_NoTitleBar;
    if (options.passive) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
    const std::string label = options.title.empty() ? id_ : fmt::format("{}###{}", options.title, id_);
    visible_ = ImGui::Begin(label.c_str(), nullptr, flags);
}

ChooserFrame::~ChooserFrame() { ImGui::End(); }

bool ChooserFrame::query(std::string& text, std::string_view hint, bool focus) {
    const std::string field = fmt::format("##{}-query", id_);
    if (focus) {
        if (ImGui::GetActiveID() == ImGui::GetID(field.c_str())) ImGui::ClearActiveID();
        take_keyboard_here();
    }
    const std::string hint_text(hint);
    const bool changed = ImGui::InputTextWithHint(field.c_str(), hint_text.c_str(), &text);
    note_item(id_ + "/query", true, text);
    return changed;
}

}  // namespace quorvel
