#include "view/folds.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/document/document.h"
#include "i18n.h"
#include "log/weblog_output.h"

namespace quorvel {

std::optional<Fold> hiding_fold(const std::vector<Fold>& folds, std::uint64_t offset) {
    auto it = std::upper_bound(folds.begin(), folds.end(), offset,
                               [](std::uint64_t at, const Fold& f) { return at < f.hide_from; });
    if (it == folds.begin()) return std::nullopt;
    --it;
    if (offset < it->end) return *it;
    return std::nullopt;
}

const Fold* fold_starting_at(const std::vector<Fold>& folds, std::uint64_t start) {
    const auto it = std::lower_bound(folds.begin(), folds.end(), start,
                                     [](const Fold& f, std::uint64_t at) { return f.start < at; });
    return it != folds.end() && it->start == start ? &*it : nullptr;
}

VisualLine next_visual_line_unfolded(const PieceTree& tree, const VisualLine& line, bool wrap, std::uint32_t columns,
                                     const std::vector<Fold>& folds) {
    VisualLine next = next_visual_line(tree, line, wrap, columns);
    // Nested or neighbouring folds: jump to the end of the one found, as often as needed.
    for (int guard = 0; guard < 1'000'000 && next.row.ending != kRowFailed && next.row.ending != kRowReadFailed;
         ++guard) {
        const std::optional<Fold> fold = hiding_fold(folds, next.start);
        if (!fold) break;
        next = visual_line_at(tree, fold->end, wrap, columns);
        if (next.row.ending == kRowFailed) next.row.ending = kRowReadFailed;
    }
    return next;
}

VisualLine step_rows(const PieceTree& tree, const VisualLine& line, std::int64_t n, bool wrap, std::uint32_t columns,
                     const std::vector<Fold>& folds) {
    if (folds.empty()) return step_visual_lines(tree, line, n, wrap, columns);
    VisualLine at = line;
    if (n > 0) {
        for (std::int64_t i = 0; i < n; ++i) {
            const VisualLine next = next_visual_line_unfolded(tree, at, wrap, columns, folds);
            if (next.row.ending == kRowReadFailed) return VisualLine{0, 0, TextRow{0, 0, 0, 0, kRowFailed}};
            if (next.row.ending == kRowFailed) break;
            at = next;
        }
        return at;
    }
    for (std::int64_t i = 0; i < -n; ++i) {
        VisualLine prev = prev_visual_line(tree, at, wrap, columns);
        if (prev.row.ending == kRowReadFailed) return VisualLine{0, 0, TextRow{0, 0, 0, 0, kRowFailed}};
        if (prev.row.ending == kRowFailed) break;
        for (int guard = 0; guard < 1'000'000; ++guard) {
            const std::optional<Fold> fold = hiding_fold(folds, prev.start);
            if (!fold) break;
            prev = visual_line_at(tree, std::max(fold->start, fold->hide_from - 1), wrap, columns);
            if (prev.row.ending == kRowFailed) return prev;
        }
        at = prev;
    }
    return at;
}

void retain_unclicked_folds(std::vector<Fold>& folds, const std::vector<std::uint64_t>& starts) {
    if (starts.empty()) return;
    std::erase_if(folds, [&](const Fold& f) { return std::find(starts.begin(), starts.end(), f.start) != starts.end(); });
}

void settle_folds(Document& doc) {
    std::vector<Fold>& folds = doc.folds.folds;
    if (folds.empty()) return;
    if (doc.folds.version != doc.version()) {
        folds.clear();
        return;
    }
    const std::uint64_t caret = doc.caret();
    std::erase_if(folds, [&](const Fold& f) { return f.hide_from <= caret && caret < f.end; });
    if (folds.empty()) return;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        const std::optional<Fold> fold = hiding_fold(folds, doc.view_top());
        if (!fold) break;
        doc.set_view_top(fold->start);
    }
    doc.block.reset();
}

bool draw_fold_marker(ImDrawList* list, const Fold& fold, float gutter_right, float label_x, float y, float row_height,
                      bool line_numbers, std::uint32_t gutter_colour) {
    const float mid = y + row_height / 2;
    if (line_numbers) {
        const float s = std::max(0.22f * row_height, 2.5f);
        const float x0 = gutter_right - 3;
        const ImVec2 points[] = {ImVec2(x0 - s, mid - s), ImVec2(x0 + 0.8f * s, mid), ImVec2(x0 - s, mid + s)};
        list->AddPolyline(points, 3, gutter_colour, 0, 1.0f);
    }
    const std::string label = translate_format("… {n} lines …", {{"n", format_thousands(fold.lines)}});
    ImFont* font = ImGui::GetFont();
    const float size = std::max(0.7f * row_height, 9.0f);
    const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0, label.c_str());
    const ImVec2 box_min(label_x, mid - (text.y + 2) / 2);
    const ImVec2 box_max(label_x + text.x + 10, box_min.y + text.y + 2);
    // The toolkit's faint background (a light veil over the view) with its premultiplied
    // channels doubled: the same colour at twice the cover.
    ImVec4 faint = ImGui::GetStyle().Colors[ImGuiCol_TableRowBgAlt];
    faint.w = std::min(faint.w * 2, 1.0f);
    list->AddRectFilled(box_min, box_max, ImGui::ColorConvertFloat4ToU32(faint), 4);
    list->AddRect(box_min, box_max, ImGui::GetColorU32(ImGuiCol_Border), 4, 0, 1.0f);
    list->AddText(font, size, ImVec2(box_min.x + 5, box_min.y + 1), gutter_colour, label.c_str());
    // The box senses clicks; the pointer turns into a hand over it.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(box_min);
    ImGui::PushID("fold");
    ImGui::PushID(static_cast<int>(fold.start & 0x7FFFFFFF));
    ImGui::PushID(static_cast<int>(fold.start >> 31));
    const bool clicked = ImGui::InvisibleButton("marker", ImVec2(box_max.x - box_min.x, box_max.y - box_min.y));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved);
    return clicked;
}

}  // namespace quorvel
