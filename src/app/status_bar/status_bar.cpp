/*
 * Draws the bottom bar and carries out what the user does in it. draw() reads a const App, turns
 * it into a left and a right group of items, fits both to the window's width and draws them; input
 * there is merely recorded in click_ and actions_. apply() then takes these records and changes
 * the App, so it belongs after draw() in a frame, and records it has not taken are lost at the
 * next draw(). Announcements for screen readers follow the same split: draw() publishes a pending
 * one and apply() stores it for the frames after.
 */
#include "app/status_bar/status_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/fields/id_tracing.h"
#include "app/shell/system_actions.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "state/session_state.h"
#include "view/a11y.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {

// Used both when measuring and when drawing the field, so that the right-hand group ends where it
// was calculated to end.
constexpr float kSkewFieldWidth = 80;
// The gap before a tight item; left_items_that_fit() and draw() must use the same one, or the
// measured group would differ from the drawn one.
constexpr float kCrumbSpacing = 3;

// The role colours depend on the theme's darkness and are packed here, while Weak and Normal come
// from ImGui's current style. Normal leaves the switch and takes the return at the end.
std::uint32_t colour_of(ItemColour colour, bool dark) {
    switch (colour) {
    case ItemColour::Good:
        return pack_abgr(role_text_colour(ColourRole::Good, dark));
    case ItemColour::Warning:
        return pack_abgr(role_text_colour(ColourRole::Warning, dark));
    case ItemColour::Info:
        return pack_abgr(role_text_colour(ColourRole::Info, dark));
    case ItemColour::Error:
        return pack_abgr(role_text_colour(ColourRole::Bad, dark));
    case ItemColour::Weak:
        return ImGui::GetColorU32(ImGuiCol_TextDisabled);
    case ItemColour::Normal:
        break;
    }
    return ImGui::GetColorU32(ImGuiCol_Text);
}

// The width the item takes in the row, for placing the right-hand group from the right edge.
float width_of(const StatusItem& item) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured after widget_text(), as the drawing code does, because the converted text is what
    // takes up the room.
    const float text = ImGui::CalcTextSize(widget_text(item.text).c_str()).x;
    switch (item.kind) {
    case ItemKind::Label:
    case ItemKind::CrumbPart:
        return text;
    case ItemKind::Button:
    case ItemKind::MenuButton:
    case ItemKind::SmallButton:
        // ImGui's SmallButton drops the vertical padding but keeps the horizontal one, so all
        // three button kinds add it on both sides.
        return text + style.FramePadding.x * 2;
    case ItemKind::Progress:
        return item.width;
    case ItemKind::Separator:
        return 1;
    case ItemKind::SkewField:
        return kSkewFieldWidth;
    }
    return text;
}

// How many of the left group's items to draw from `x`: the runs between its separators that end
// before `limit`, so that a narrow window leaves out the last runs whole instead of drawing them
// under the right-hand group, which holds the menus (encoding, line breaks, the bar's parts).
std::size_t left_items_that_fit(const std::vector<StatusItem>& left, float x, float limit, float spacing) {
    // Counts up to the end of the last whole run. With widths 40, separator 1 and 60, spacing 8, x
    // 0 and limit 100, the first item ends at 40 and the separator at 49, but the third would end
    // at 117: the result is 1, so no separator is left dangling.
    std::size_t shown = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i > 0) x += left[i].tight ? kCrumbSpacing : spacing;
        x += width_of(left[i]);
        if (x > limit) break;
        // A run ends at the list's end or before a separator; elsewhere the count stays put, so a
        // run that overflows halfway is dropped from its first item.
        if (i + 1 == left.size() || left[i + 1].kind == ItemKind::Separator) shown = i + 1;
    }
    return shown;
}

// The width of a row of items side by side.
float row_width(const std::vector<StatusItem>& items, float spacing) {
    float total = 0;
    for (const StatusItem& item : items) total += width_of(item);
    // One gap fewer than items: three of width 20 with spacing 8 take 60 + 16 = 76. The empty case
    // is split off because size() - 1 would wrap round to a huge unsigned number.
    return total + spacing * float(items.empty() ? 0 : items.size() - 1);
}

// The left group's first items, the caret's own fields, which stay when the window is narrow.
constexpr std::array<std::string_view, 4> kCaretFields = {"status/position", "status/dt", "status/cursors",
                                                          "status/offset"};

// The width of the caret's fields at the left group's start, with the separators between them.
float caret_fields_width(const std::vector<StatusItem>& left, float spacing) {
    // The end moves past caret fields alone, and separators are stepped over without counting
    // until another caret field follows. For position, separator, offset, separator, other item,
    // the end is 3, so the trailing separator adds no width.
    std::size_t end = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::find(kCaretFields.begin(), kCaretFields.end(), left[i].id) != kCaretFields.end()) {
            end = i + 1;
        } else if (left[i].kind != ItemKind::Separator) {
            break;
        }
    }
    return row_width(std::vector<StatusItem>(left.begin(), left.begin() + std::ptrdiff_t(end)), spacing);
}

// The right-hand group fitted to `room`: when it is wider, the status message gives way first,
// cut to what fits with "…" and shown whole on hover.
void fit_right_group(std::vector<StatusItem>& right, float room, float spacing) {
    const float total = row_width(right, spacing);
    if (total <= room) return;
    for (StatusItem& item : right) {
        // Other items are never shortened: without a message in the group, the row stays wider
        // than the room.
        if (item.id != "status/message") continue;
        const std::string shown = widget_text(item.text);
        const float whole = ImGui::CalcTextSize(shown.c_str()).x;
        // The message loses exactly the overrun: with a total of 500, room for 420 and a message
        // 200 wide, 120 remain. If the overrun is larger than the message itself, the width is
        // held at 0 instead of going negative.
        const std::string cut = fitted_text(shown, std::max(0.0f, whole - (total - room)));
        if (cut == shown) return;
        // The full text must be kept before the next line overwrites it. A tooltip the item
        // already has takes precedence.
        if (item.hover.empty()) item.hover = item.text;
        item.text = cut;
        return;
    }
}

// ImGui answers hover questions for the item submitted last, so this has to be called right after
// the item's own widget. The tooltip also shows on disabled items; the hand cursor does not.
void hover(const StatusItem& item) {
    if (item.pointer_hand && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!item.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        outside_text(widget_text(item.hover));
        ImGui::EndTooltip();
    }
}

// A button that looks like the text around it.
bool frameless_button(const std::string& text, const std::string& id) {
    // Colour 0 is fully transparent, which hides the button's frame until it is hovered or
    // pressed. The three pushes here must match the count popped below.
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetColorU32(ImGuiCol_HeaderActive));
    const bool pressed = ImGui::Button(outside_label(widget_text(text), id).c_str());
    ImGui::PopStyleColor(3);
    return pressed;
}

}  // namespace

bool StatusBar::shown(const App&) const { return true; }

void StatusBar::draw_parts_menu() {
    ImGui::TextUnformatted(translate("Show in the status bar"));
    ImGui::Separator();
    // The position ties a label to its name in kStatusFieldNames and to its flag in fields_, so
    // all three have to keep the same order.
    static constexpr std::array<std::string_view, 7> labels = {
        "Byte offset", "Selection size", "Time since the previous line", "Merged log's files",
        "File access (mapped or chunked)", "Indexing time", "File path"};
    // The checkboxes edit a copy, since draw() changes no setting itself. A difference afterwards
    // is recorded as one action holding the complete set of flags, not just the one that was
    // toggled.
    Fields working = fields_;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        ImGui::Checkbox(outside_label(translate(labels[i]), kStatusFieldNames[i]).c_str(), &working[i]);
        note_item(fmt::format("status/parts/{}", kStatusFieldNames[i]));
    }
    if (working != fields_) actions_.push_back(ui_action::StatusBarFields{working});
}

// Runs inside the popup that draw_item() has opened, so it submits just the contents. What is
// chosen goes into actions_ and takes effect in apply().
void StatusBar::draw_menu_of(const StatusItem& item) {
    switch (item.menu) {
    case ItemMenu::Parts:
        draw_parts_menu();
        return;
    case ItemMenu::LineBreaks: {
        const std::optional<LineBreakKind> now = facts_.line_break_conversion;
        // Builds the callback for one row. The kind is captured by value because the parameter is
        // gone by the time the row is chosen.
        const auto choose = [this](LineBreakKind kind) {
            return [this, kind] { actions_.push_back(ui_action::LineEndingsForSaving{kind}); };
        };
        // The row in use is marked: "keep" when no conversion is set, otherwise the one equal to
        // the chosen kind. Choosing "keep" sends LineBreakKind::None, which the action defines as
        // keeping the document's own breaks.
        const MenuRow rows[] = {
            {"keep", translate("Keep as is"), {}, true, !now, true, choose(LineBreakKind::None)},
            {"lf", translate("Convert to LF"), {}, true, now == LineBreakKind::Lf, true, choose(LineBreakKind::Lf)},
            {"crlf", translate("Convert to CRLF"), {}, true, now == LineBreakKind::Crlf, true, choose(LineBreakKind::Crlf)},
            {"cr", translate("Convert to CR"), {}, true, now == LineBreakKind::Cr, true, choose(LineBreakKind::Cr)},
        };
        draw_menu("status/line-breaks", rows);
        // The extra choice concerns mixed line breaks. It is greyed out unless the target is LF or
        // CRLF: keeping the breaks converts nothing, and with CR as the target a lone CR already
        // has the wanted form.
        if (facts_.line_breaks == LineBreakKind::Mixed && !facts_.cr_only) {
            ImGui::Separator();
            const bool enabled = now == LineBreakKind::Lf || now == LineBreakKind::Crlf;
            bool on = facts_.lone_cr_breaks;
            ImGui::BeginDisabled(!enabled);
            if (ImGui::Checkbox(outside_label(translate("Lone CR characters become line breaks too"), "lone-cr").c_str(), &on))
                actions_.push_back(ui_action::LoneCrBreaks{on});
            ImGui::EndDisabled();
            note_item("status/line-breaks/lone-cr", enabled);
            // Asked for disabled items as well, so the explanation can be read while the checkbox
            // is greyed out.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", std::string(translate("Otherwise a CR not followed by LF (shown as \xE2\x86\x90) stays as it is")).c_str());
        }
        return;
    }
    case ItemMenu::Encoding: {
        std::vector<MenuRow> rows;
        // 255 stands for no explicit choice: this row is then disabled, as there is nothing to
        // forget, and no encoding below is marked because their indices never reach it.
        rows.push_back({"auto", translate("Auto-detect (forget)"), {}, facts_.encoding_choice != 255, false, false,
                        [this] { actions_.push_back(ui_action::ReopenWithEncoding{Encoding{}, true}); }});
        rows.push_back({});
        // The row keys are the indices as text. More than kEncodingKindCount entries would not
        // compile, but fewer would leave empty keys at the end, so a new encoding needs its entry
        // here.
        static constexpr std::array<std::string_view, kEncodingKindCount> names = {"0", "1", "2", "3", "4", "5"};
        for (std::size_t i = 0; i < kEncodingKindCount; ++i) {
            // The index is captured by value, as the loop moves on before a row is chosen. It is
            // cast straight to EncodingKind, so kEncodingNames has to follow the order of that
            // enumeration.
            rows.push_back({names[i], kEncodingNames[i], {}, true, facts_.encoding_choice == i, true, [this, i] {
                                Encoding encoding;
                                encoding.kind = EncodingKind(i);
                                actions_.push_back(ui_action::ReopenWithEncoding{encoding, false});
                            }});
        }
        draw_menu("status/encoding", rows);
        return;
    }
    case ItemMenu::MergedFiles:
        for (std::size_t i = 0; i < facts_.merged_files.size(); ++i) {
            const Rgba c = merged_file_colour(i, (accessibility_bits() & kColourBlindSafe) != 0, dark_,
                                              (accessibility_bits() & kHighContrast) != 0);
            // The position is read before the text moves the cursor, and the rectangle enters the
            // draw list first so that the name is painted over it.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const std::string name = widget_text(facts_.merged_files[i]);
            const ImVec2 size = ImGui::CalcTextSize(name.c_str());
            ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), pack_abgr(c));
            outside_text(name);
            note_item(fmt::format("status/files/{}", i), true, facts_.merged_files[i]);
        }
        return;
    case ItemMenu::None:
        return;
    }
}

void StatusBar::draw_item(const StatusItem& item) {
    // The item's id scopes the fixed names used below: each menu button can call its popup "menu"
    // without opening another button's. Separators have no id and share one placeholder.
    ImGui::PushID(item.id.empty() ? "separator" : item.id.c_str());
    const bool coloured = item.colour != ItemColour::Normal;
    if (coloured) ImGui::PushStyleColor(ImGuiCol_Text, colour_of(item.colour, dark_));
    switch (item.kind) {
    case ItemKind::Label:
    case ItemKind::CrumbPart: {
        const std::string text = widget_text(item.text);
        if (item.background) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 size = ImGui::CalcTextSize(text.c_str());
            // The row was aligned to the frame padding, which lowers plain text within the line;
            // the background is shifted by the same amount to sit behind the letters.
            const float pad = ImGui::GetStyle().FramePadding.y;
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, at.y + pad), ImVec2(at.x + size.x, at.y + pad + size.y),
                                                      pack_abgr(*item.background));
        }
        outside_text(text);
        if (item.kind == ItemKind::CrumbPart) {
            // A breadcrumb part is plain text rather than a button, so clicks are queried by hand:
            // the left button records action, the right one alt_action, and either may be absent.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && item.action) actions_.push_back(*item.action);
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && item.alt_action) actions_.push_back(*item.alt_action);
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        break;
    }
    case ItemKind::Button:
        if (frameless_button(item.text, item.id) && item.action) actions_.push_back(*item.action);
        break;
    case ItemKind::SmallButton:
        if (ImGui::SmallButton(outside_label(widget_text(item.text), item.id).c_str())) {
            // These clicks need the App or its active document, which cannot be changed while
            // drawing. click_ holds a single request until apply() takes it; ready-made actions go
            // to the list instead.
            switch (item.click) {
            case ItemClick::CancelTask:
                click_ = CancelTask{item.task};
                break;
            case ItemClick::CancelUnpack:
                click_ = CancelUnpack{};
                break;
            case ItemClick::CancelDiskOp:
                click_ = CancelDiskOp{};
                break;
            case ItemClick::DismissMessage:
                click_ = DismissMessage{};
                break;
            case ItemClick::ShowInFolder:
                click_ = ShowInFolder{};
                break;
            case ItemClick::OpenMessageFile:
                click_ = OpenMessageFile{};
                break;
            case ItemClick::FollowId:
                click_ = FollowId{item.value};
                break;
            case ItemClick::Action:
                if (item.action) actions_.push_back(*item.action);
                break;
            case ItemClick::None:
                break;
            }
        }
        break;
    case ItemKind::MenuButton:
        // This kind returns early, so it pops its own colour and id here and below instead of
        // reaching the common end of the function; a new push above needs a matching pop in both
        // places.
        if (coloured) ImGui::PopStyleColor();
        if (frameless_button(item.text, item.id)) ImGui::OpenPopup("menu");
        // Comes before the popup, whose contents would otherwise be the last items submitted.
        hover(item);
        if (ImGui::BeginPopup("menu")) {
            // A menu measures itself in its first frame and shows in the next, which must come
            // even without further input.
            if (ImGui::IsWindowAppearing()) need_frame_ = true;
            draw_menu_of(item);
            ImGui::EndPopup();
        }
        note_item(item.id, true, item.text);
        ImGui::PopID();
        return;
    case ItemKind::Progress:
        // An empty string is passed for an item without text because ImGui writes its own
        // percentage on the bar when the overlay is null.
        ImGui::ProgressBar(static_cast<float>(item.fraction), ImVec2(item.width, 0),
                           item.text.empty() ? "" : widget_text(item.text).c_str());
        break;
    case ItemKind::Separator:
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        break;
    case ItemKind::SkewField: {
        // The field is edited in seconds and stored in milliseconds: 1500 shows as "1.500 s". The
        // local value is discarded after the frame, so each change made while dragging records an
        // action of its own.
        double seconds = double(item.skew_ms) / 1000.0;
        ImGui::SetNextItemWidth(kSkewFieldWidth);
        if (ImGui::DragScalar("##skew", ImGuiDataType_Double, &seconds, 0.1f, nullptr, nullptr, "%.3f s"))
            actions_.push_back(ui_action::TimeLinkSkew{skew_milliseconds(seconds)});
        break;
    }
    }
    if (coloured) ImGui::PopStyleColor();
    if (item.kind != ItemKind::Separator) {
        hover(item);
        if (!item.id.empty()) note_item(item.id, true, item.text);
    }
    ImGui::PopID();
}

void StatusBar::draw(const App& app, WindowFrame&) {
    // Anything left from a frame whose apply() did not run is dropped here, so an old click cannot
    // act on what this frame shows.
    actions_.clear();
    click_.reset();
    need_frame_ = false;
    dark_ = is_dark(UiTheme(app.settings.theme));
    facts_ = gather_status_facts(app, fields_, App::Clock::now());
    // Remembers what this frame is based on; take_behind() later compares it with the App's
    // current state.
    shown_ = shown_of(app);
    drawn_ = true;
    const StatusItems items = status_items(facts_, fields_, dark_);
    // The App is const here, so the wish to remove the message waits for apply().
    drop_message_ = items.drop_message;
    repaint_after_.reset();
    if (items.repaint_after_ms) repaint_after_ = std::chrono::milliseconds(*items.repaint_after_ms);

    height_ = ImGui::GetFrameHeightWithSpacing();
    // The row stands in the middle of the bar: with the window's own padding above it, the
    // bottoms of its letters (",", "()") would reach the window's last pixel row and be cut.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The padding is half of what remains beside a frame: with a bar 24 high and a frame of 20 it
    // is 2. Rounding down keeps the text on whole pixels. ImGui reads this style value when the
    // window begins, so it is pushed before the panel is created.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(style.WindowPadding.x, std::floor((height_ - ImGui::GetFrameHeight()) / 2)));
    DockedPanel panel("status", *this, height_);
    // Popped as soon as the panel has begun, so that the menus opened from the bar get the normal
    // window padding.
    ImGui::PopStyleVar();
    ImGui::AlignTextToFramePadding();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    std::vector<StatusItem> right_items = items.right;
    // The room is what the caret's fields leave over: with the right edge at 800, the cursor at
    // 10, caret fields 200 wide and spacing 8, the right-hand group gets 582. It works on a copy
    // of the items, as the message may be cut.
    fit_right_group(right_items, right - ImGui::GetCursorPosX() - caret_fields_width(items.left, spacing) -
                                     (items.left.empty() ? 0 : spacing),
                    spacing);
    // The right-hand group stands at the right edge and grows leftwards: measured first, then
    // drawn left to right from where its last item begins.
    float start = right - row_width(right_items, spacing);
    // The right-hand group is already fitted and measured, so the left one ends at least one
    // spacing before it, or at the window's edge when the right one is empty.
    const std::size_t left_shown = left_items_that_fit(items.left, ImGui::GetCursorPosX(),
                                                       right_items.empty() ? right : start - spacing, spacing);
    bool first = true;
    for (std::size_t i = 0; i < left_shown; ++i) {
        const StatusItem& item = items.left[i];
        // A negative spacing makes ImGui use the style's own. The first item starts the line and
        // must not continue an earlier one.
        if (!first) ImGui::SameLine(0, item.tight ? kCrumbSpacing : -1.0f);
        first = false;
        draw_item(item);
    }
    if (!first) {
        ImGui::SameLine();
        // If the left group was drawn wider than measured, the right one starts after it instead
        // of on top of it.
        start = std::max(start, ImGui::GetCursorPosX());
    }
    // The list runs from the right edge inwards, so it is drawn backwards: of three items, index 2
    // comes first at start and index 0 ends up at the edge. Testing before decrementing lets the
    // unsigned index stop at 0.
    for (std::size_t i = right_items.size(); i-- > 0;) {
        if (i + 1 == right_items.size()) {
            if (!first) {
                ImGui::SameLine(start);
            } else {
                // With no left item there is no line to continue, so the cursor is moved within
                // the fresh one.
                ImGui::SetCursorPosX(start);
            }
        } else {
            ImGui::SameLine();
        }
        draw_item(right_items[i]);
    }
    // Only a listening screen reader holds the announcement's node, so only then does its end
    // need a frame of its own: a window nobody reads stays idle.
    const auto announced = announcement_now(app, App::Clock::now());
    if (announced && a11y_tree_of(ImGui::GetCurrentContext())) {
        announce_to_screen_reader(ImGui::GetCurrentContext(), "quorvel-announcement", announced->text, announced->number);
        // Rounded up so that the frame does not come before the announcement ends. At exactly 12
        // seconds it still counts as current and 0 ms remain; the minimum of 1 ms brings the next
        // frame past the end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(announced->at + kStatusMessageLifetime - App::Clock::now());
        const auto after = std::max(left, std::chrono::milliseconds(1));
        // The earlier of the two deadlines wins, since an item may need its repaint sooner.
        if (!repaint_after_ || after < *repaint_after_) repaint_after_ = after;
    }
    // A right click anywhere on the bar opens the parts menu too.
    if (ImGui::BeginPopupContextWindow("status/context", ImGuiPopupFlags_MouseButtonRight)) {
        if (ImGui::IsWindowAppearing()) need_frame_ = true;
        draw_parts_menu();
        ImGui::EndPopup();
    }
}

// Collects what the bar's content depends on, cheaply enough to compare. The message is identified
// by the time it was set; without an active document the remaining fields keep their defaults.
StatusBar::Shown StatusBar::shown_of(const App& app) {
    Shown shown;
    if (app.status.message) shown.message_set_at = app.status.message->set_at;
    const Document* doc = app.active_document();
    if (!doc) return shown;
    shown.document = doc->id();
    shown.ready = doc->ready();
    shown.version = doc->version();
    shown.caret = doc->caret();
    shown.anchor = doc->anchor();
    shown.cursors = doc->selections.size();
    return shown;
}

// The exchange runs first and clears drawn_, so this is true at most once per draw(), and a bar
// not drawn since the last call never counts as behind.
bool StatusBar::take_behind(const App& app) { return std::exchange(drawn_, false) && shown_of(app) != shown_; }

void StatusBar::remember(const App&, SessionState& state) const {
    state.lines.set(kStatusFieldsKey, std::optional(status_fields_text(fields_)));
}

void StatusBar::forget_tab(std::uint64_t document_id) {
    // The flags are set before the state is dropped, because the entry holds the handles through
    // which its jobs can be stopped. A tab without a breadcrumb has no entry to stop.
    if (JsonCrumbState* crumb = json_crumbs_.find(document_id)) crumb->stop_jobs();
    json_crumbs_.drop(document_id);
}

void StatusBar::restore(App&, const SessionState& state) {
    // Without a saved value the current choice of fields stays.
    if (const auto text = state.lines.value(kStatusFieldsKey.key)) fields_ = parse_comma_list(*text);
}

void StatusBar::apply_click(App& app, const Click& click) {
    Document* doc = app.active_document();
    // A copy, because opening the message's file clears the message before the path is used.
    const std::optional<std::filesystem::path> message_path = app.status.message ? app.status.message->path : std::nullopt;
    // Cancel buttons only set the flag: the task or job ends itself and reports as it does.
    if (const auto* cancel = std::get_if<CancelTask>(&click)) {
        // Looked up by id rather than kept as a pointer: if the task has ended since the button
        // was drawn, nothing matches and the click has no effect.
        for (const TaskEntry& task : app.tasks.tasks) {
            if (task.id == cancel->task) task.cancel.set();
        }
    } else if (std::holds_alternative<CancelUnpack>(click)) {
        // Both the document and its job may have gone since the bar was drawn, so each is checked
        // again.
        if (doc && doc->unpack_job) doc->unpack_job->cancel.set();
    } else if (std::holds_alternative<CancelDiskOp>(click)) {
        if (doc && doc->on_disk_op) doc->on_disk_op->cancel.set();
    } else if (std::holds_alternative<ShowInFolder>(click)) {
        if (message_path) open_in_system(app, *message_path, platform::SystemAction::ShowInFolder);
    } else if (std::holds_alternative<OpenMessageFile>(click)) {
        if (!message_path) return;
        // Cleared before the file is opened; done afterwards, it would wipe out a message set by
        // the opening itself.
        app.status.message.reset();
        if (opens_in_system(*message_path)) {
            open_in_system(app, *message_path, platform::SystemAction::OpenWithDefault);
        } else {
            app.open_path(*message_path);
        }
    } else if (std::holds_alternative<DismissMessage>(click)) {
        app.status.message.reset();
    }
}

std::optional<StatusBar::Announced> StatusBar::announcement_now(const App& app, std::chrono::steady_clock::time_point now) const {
    // One given since the last frame is taken in this frame's apply().
    if (app.status.announcement) {
        std::optional<std::chrono::steady_clock::time_point> with;
        if (app.status.message && app.status.message->text == *app.status.announcement) with = app.status.message->set_at;
        // The number is the one apply() will store: with announcements_ at 4, draw() publishes 5
        // and apply() then records 5, so later frames repeat the same number and the text does not
        // look like a new announcement.
        return Announced{*app.status.announcement, announcements_ + 1, now, with};
    }
    if (!announced_ || now - announced_->at > kStatusMessageLifetime) return std::nullopt;
    // Dismissed or replaced with its message.
    if (announced_->message_set_at && (!app.status.message || app.status.message->set_at != *announced_->message_set_at))
        return std::nullopt;
    return announced_;
}

void StatusBar::apply(App& app) {
    if (app.status.announcement) {
        // Must come before anything below clears or replaces the message, since the announcement
        // is tied to it by comparing their texts. Clearing the message later then ends the
        // announcement too.
        announced_ = announcement_now(app, App::Clock::now());
        announcements_ = announced_->number;
        app.status.announcement.reset();
    }
    // Both records are moved out before they are acted on, so a second apply() without a draw() in
    // between does not repeat them.
    const std::optional<Click> click = std::exchange(click_, std::nullopt);
    std::vector<UiAction> actions = std::exchange(actions_, {});
    // What a click changed shows in the next frame, which nothing else may cause.
    const bool clicked = !actions.empty() || click;
    if ((clicked || std::exchange(need_frame_, false)) && app.repaint) app.repaint();
    // Done before the click and the actions, so that a message they set is not removed in place of
    // the expired one.
    if (std::exchange(drop_message_, false)) app.status.message.reset();
    if (click) apply_click(app, *click);
    // The bar's own actions come first, in the order they were recorded, then those other widgets
    // left in the App. Following an id comes last and so works on the state all of them leave
    // behind.
    for (UiAction& action : actions) apply_ui_action(app, ImGui::GetCurrentContext(), std::move(action));
    apply_recorded_ui_actions(app, ImGui::GetCurrentContext());
    if (const FollowId* follow = chosen<FollowId>(click)) filter_by_id(app, follow->id);
}

void announce_to_screen_reader(ImGuiContext* ui, std::string_view id, std::string_view text, std::uint64_t number) {
    platform::A11yTree* tree = a11y_tree_of(ui);
    if (!tree) return;
    // One node per id: a second call in the frame sets the same node.
    platform::A11yNode* node = nullptr;
    for (platform::A11yNode& n : tree->nodes) {
        if (n.id == id) node = &n;
    }
    // The pointer is taken after the node has been added, so it cannot refer to a place from which
    // adding moved the elements.
    if (!node) node = &tree->nodes[tree->add(platform::A11yNode{})];
    node->id = std::string(id);
    node->role = platform::A11yRole::Status;
    node->polite = true;
    node->value = std::string(text);
    node->message = number;
    // The bounds are those of the current ImGui window, so the call has to be made while the
    // window the announcement belongs to is being drawn.
    const ImVec2 lo = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    node->left = lo.x;
    node->top = lo.y;
    node->right = lo.x + size.x;
    node->bottom = lo.y + size.y;
}

}  // namespace quorvel
