#include "app/tabs/archive_window.h"
#include "app/ui/name_filter.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/format.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

void apply_archive_listing(App& app, Document& doc, msg::ArchiveListing& listing) {
    doc.open_job.reset();
    if (!listing.archive) return;
    app.windows.find<ArchiveChooser>().open(ArchiveWindow{listing.archive->path, std::move(listing.members), {}, doc.id(), true});
}

void open_archive_entry(App& app, const std::string& member) {
    std::optional<ArchiveWindow> taken = app.windows.find<ArchiveChooser>().take();
    if (!taken) return;
    const ArchiveWindow window = std::move(*taken);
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
    std::vector<const ArchiveMember*> out;
    for (const ArchiveMember& m : window.members) {
        if (archive_entry_matches_filter(window.filter, m.name)) out.push_back(&m);
    }
    return out;
}

bool ArchiveChooser::shown(const App&) const { return window_.has_value(); }

bool ArchiveChooser::take(App& app, Document* doc, AppMessage& message) {
    auto* listing = std::get_if<msg::ArchiveListing>(&message);
    if (!listing || !doc) return false;
    apply_archive_listing(app, *doc, *listing);
    return true;
}

void ArchiveChooser::draw(const App&) {
    chosen_.reset();
    dismissed_ = false;
    ArchiveWindow& window = *window_;
    const std::string title =
        translate_format("Open a file from {archive}", {{"archive", window.archive.filename().string()}});
    ToolWindow frame("archive", title, ToolWindowOptions{ImVec2(560, 420), true});
    if (frame.visible()) {
        if (window.focus_filter) {
            ImGui::SetKeyboardFocusHere();
            window.focus_filter = false;
        }
        ImGui::SetNextItemWidth(-1);
        text_field("##archive-filter", window.filter, translate("filter by name"));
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
            clipped_list(shown.size(), [&](std::size_t i) {
                const ArchiveMember& m = *shown[i];
                ImGui::PushID(static_cast<int>(i));
                if (outside_row(m.name, false)) chosen_ = m.name;
                note_item("archive/member/" + std::to_string(i));
                ImGui::PopID();
                ImGui::SameLine(ImGui::GetWindowWidth() - 110);
                ImGui::TextDisabled("%s", format_size(m.size).c_str());
            });
        }
        ImGui::EndChild();
    }
    dismissed_ = frame.closed();
}

void ArchiveChooser::apply(App& app) {
    if (const auto chosen = std::exchange(chosen_, std::nullopt)) {
        dismissed_ = false;
        open_archive_entry(app, *chosen);
    } else if (std::exchange(dismissed_, false) && window_) {
        const std::uint64_t id = window_->document_id;
        window_.reset();
        app.close_tab(id, true);
    }
}

}  // namespace quorvel
