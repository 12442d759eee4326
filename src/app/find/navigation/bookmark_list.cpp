#include "app/find/navigation/bookmark_list.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/document/document.h"
#include "app/ui/probe.h"
#include "i18n.h"

namespace quorvel {

std::string bookmark_row_label(const Document& doc, std::uint64_t offset) {
    const LineNumber at = doc.tree.line_of_offset(std::min(offset, doc.tree.len()));
    const std::string n = fmt::format("{}{}", at.exact ? "" : "~", at.line + 1);
    return translate_format("Line {n}", {{"n", n}});
}

void go_to_bookmark(Document& doc, std::uint64_t offset) { doc.jump_to_offset(offset); }

std::optional<std::uint64_t> bookmark_list(const Document& doc) {
    std::optional<std::uint64_t> chosen;
    const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float height = std::min(320.0f, float(doc.bookmarks.size()) * row + ImGui::GetStyle().WindowPadding.y);
    ImGui::BeginChild("bookmark-list", ImVec2(240, height));
    ImGuiListClipper clipper;
    clipper.Begin(int(doc.bookmarks.size()), row);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::uint64_t offset = doc.bookmarks[std::size_t(i)];
            const std::string label = bookmark_row_label(doc, offset);
            ImGui::PushID(i);
            if (ImGui::Selectable(label.c_str(), offset == doc.caret())) chosen = offset;
            note_item(fmt::format("bookmarks/row/{}", i), true, label);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    return chosen;
}

}  // namespace quorvel
