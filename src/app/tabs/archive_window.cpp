#include "app/tabs/archive_window.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/format.h"
#include "i18n.h"

namespace quorvel {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

void apply_archive_listing(App& app, Document& doc, msg::ArchiveListing& listing) {
    doc.open_job.reset();
    if (!listing.archive) return;
    app.archive_window = ArchiveWindow{listing.archive->path, std::move(listing.members), {}, doc.id(), true};
}

void open_archive_entry(App& app, const std::string& member) {
    if (!app.archive_window) return;
    const ArchiveWindow window = std::move(*app.archive_window);
    app.archive_window.reset();
    Document* doc = app.find_tab(window.document_id);
    if (!doc) return;
    doc->name = tab_name_of(window.archive) + " \xE2\x80\xBA " + safe_member_name(member);
    doc->archive_member = member;
    std::optional<std::uint64_t> size;
    for (const ArchiveMember& m : window.members) {
        if (m.name == member) {
            size = m.size;
            break;
        }
    }
    app.start_open_job(doc->id(), window.archive, 255, OpenJobOptions{member, size, true});
}

std::vector<const ArchiveMember*> filtered_members(const ArchiveWindow& window) {
    const std::string needle = lower_ascii(window.filter);
    std::vector<const ArchiveMember*> out;
    for (const ArchiveMember& m : window.members) {
        if (needle.empty() || lower_ascii(m.name).find(needle) != std::string::npos) out.push_back(&m);
    }
    return out;
}

void draw_archive_window(App& app) {
    if (!app.archive_window) return;
    ArchiveWindow& window = *app.archive_window;
    const std::string title =
        translate_format("Open a file from {archive}", {{"archive", window.archive.filename().string()}}) + "###archive";
    ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    std::optional<std::string> chosen;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        if (window.focus_filter) {
            ImGui::SetKeyboardFocusHere();
            window.focus_filter = false;
        }
        char buffer[512] = {};
        const std::size_t n = std::min(window.filter.size(), sizeof(buffer) - 1);
        std::copy_n(window.filter.data(), n, buffer);
        ImGui::SetNextItemWidth(-1);
        if (ImGui::InputTextWithHint("##archive-filter", translate("filter by name"), buffer, sizeof(buffer)))
            window.filter = buffer;
        if (window.members.size() >= kMaxListedMembers)
            ImGui::TextDisabled("%s", translate_format("Only the first {n} files are listed.",
                                                       {{"n", std::to_string(kMaxListedMembers)}})
                                          .c_str());
        const std::vector<const ArchiveMember*> shown = filtered_members(window);
        window.shown = shown.size();
        if (ImGui::BeginChild("members")) {
            const ImVec2 first = ImGui::GetCursorScreenPos();
            window.first_row_x = first.x + 4;
            window.first_row_y = first.y + ImGui::GetTextLineHeight() / 2;
            ImGuiListClipper clipper;
            clipper.Begin(int(shown.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const ArchiveMember& m = *shown[std::size_t(i)];
                    const std::string label = m.name + "##member" + std::to_string(i);
                    if (ImGui::Selectable(label.c_str())) chosen = m.name;
                    ImGui::SameLine(ImGui::GetWindowWidth() - 110);
                    ImGui::TextDisabled("%s", format_size(m.size).c_str());
                }
            }
        }
        ImGui::EndChild();
    }
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    ImGui::End();
    if (chosen) {
        open_archive_entry(app, *chosen);
    } else if (escape || !open) {
        const std::uint64_t id = window.document_id;
        app.archive_window.reset();
        app.close_tab(id, true);
    }
}

}  // namespace quorvel
