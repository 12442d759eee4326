/*
 * Lets the user pick one file out of an archive and opens it in the tab that was waiting for it. A
 * listing message fills the chooser's window state; draw() shows the filtered list and records a
 * choice, and apply() either starts the open job for the chosen member or closes the waiting tab.
 * The window remembers that tab by its id, not by pointer, and looks it up again when needed. The
 * selection is an index into the full member list, so it keeps its meaning while the filter
 * changes.
 */
#include "app/tabs/archive_window.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/name_filter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/side/properties/properties_window.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

// The listing job is released first, so the document is freed of it even when the listing carries
// no archive and no chooser opens. The members are moved out of the message, which must not be
// read for them afterwards.
void apply_archive_listing(App& app, Document& doc, msg::ArchiveListing& listing) {
    doc.open_job.reset();
    if (!listing.archive) return;
    app.windows.find<ArchiveChooser>().open(ArchiveWindow{listing.archive->path, std::move(listing.members), {}, doc.id(), true});
}

// Takes the window state out of the chooser before using it; with no state, or with the tab closed
// meanwhile, nothing is opened. `member` must not refer into the chooser's own state, which is
// being handed over here; apply() passes a name from its local choice.
void open_archive_entry(App& app, const std::string& member) {
    std::optional<ArchiveWindow> taken = app.windows.find<ArchiveChooser>().take();
    if (!taken) return;
    const ArchiveWindow window = std::move(*taken);
    Document* doc = app.find_tab(window.document_id);
    if (!doc) return;
    doc->name = tab_name_of(window.archive) + " \xE2\x80\xBA " + safe_member_name(member);
    doc->archive_member = member;
    // Stays empty when no member has this name; with duplicate names the first one's size is used.
    std::optional<std::uint64_t> size;
    for (const ArchiveMember& m : window.members) {
        if (m.name == member) {
            size = m.size;
            break;
        }
    }
    app.start_open_job(doc->id(), window.archive, 255, OpenJobOptions{member, size, true});
}

// The pointers refer into window.members and hold only as long as that vector is neither changed
// nor destroyed.
std::vector<const ArchiveMember*> filtered_members(const ArchiveWindow& window) {
    std::vector<const ArchiveMember*> out;
    for (const ArchiveMember& m : window.members) {
        if (archive_entry_matches_filter(window.filter, m.name)) out.push_back(&m);
    }
    return out;
}

// Gives positions in the full list, in ascending order. With five members of which the filter
// keeps the second and the last, the result is {1, 4}.
std::vector<std::size_t> visible_member_indexes(const ArchiveWindow& window) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < window.members.size(); ++i) {
        if (archive_entry_matches_filter(window.filter, window.members[i].name)) out.push_back(i);
    }
    return out;
}

// Works without ImGui, on plain values. Takes and returns indexes into the full list, while the
// steps go by place among the visible ones. With visible {2, 5, 9} and selection 5, Down gives 9
// and Up gives 2; at either end the selection stays put. If both arrows are pressed, Down wins.
ArchiveKeyOutcome archive_list_keys(const std::vector<std::size_t>& visible, std::optional<std::size_t> selection,
                                    ArchiveKeys keys) {
    ArchiveKeyOutcome out{selection, std::nullopt};
    // Remains empty when nothing is selected or when the filter hides the selected member; an
    // arrow then starts at the first visible row.
    std::optional<std::size_t> place;
    if (selection) {
        const auto at = std::find(visible.begin(), visible.end(), *selection);
        if (at != visible.end()) place = std::size_t(at - visible.begin());
    }
    if (keys.down || keys.up) {
        if (visible.empty()) {
            out.selection.reset();
        } else if (!place) {
            out.selection = visible.front();
        } else if (keys.down) {
            out.selection = visible[std::min(*place + 1, visible.size() - 1)];
        } else {
            out.selection = visible[*place == 0 ? 0 : *place - 1];
        }
    }
    if (keys.enter) {
        // The selection as it stands after the arrows of the same frame.
        std::optional<std::size_t> now;
        // A selection hidden by the filter is not opened by Enter: with visible {2, 5} and
        // selection 7, the first visible member, 2, is chosen. With nothing visible, Enter chooses
        // nothing.
        if (out.selection && std::find(visible.begin(), visible.end(), *out.selection) != visible.end()) now = out.selection;
        if (now) out.chosen = now;
        else if (!visible.empty()) out.chosen = visible.front();
    }
    return out;
}

std::string archive_window_title(const std::filesystem::path& archive) {
    return translate_format("Open a file from {archive}", {{"archive", path_to_string_lossy(archive.filename())}});
}

bool ArchiveChooser::shown(const App&) const { return window_.has_value(); }

// Returns true once a listing has met its document, even if the listing held no archive and no
// window opened; other messages are left untouched.
bool ArchiveChooser::take(App& app, Document* doc, AppMessage& message) {
    auto* listing = std::get_if<msg::ArchiveListing>(&message);
    if (!listing || !doc) return false;
    apply_archive_listing(app, *doc, *listing);
    return true;
}

void take_archive_listing(App& app, Document* doc, AppMessage& message) {
    (void)app.windows.find<ArchiveChooser>().take(app, doc, message);
}

void ArchiveChooser::draw(const App&, WindowFrame& input_frame) {
    choice_.reset();
    // Relies on shown(): drawing without window state would dereference an empty optional.
    ArchiveWindow& window = *window_;
    ToolWindow frame("archive", archive_window_title(window.archive),
                     ToolWindowOptions{.fit = ToolWindowFit::First, .first_size = ImVec2(560, 420)});
    if (frame.visible()) {
        // Cleared after one use; otherwise the filter would grab the keyboard again in every
        // frame.
        if (window.focus_filter) {
            take_keyboard_here();
            window.focus_filter = false;
        }
        ImGui::SetNextItemWidth(260);
        text_field("##archive-filter", window.filter, translate("filter by name"));
        // Kept for apply(), which needs the field's id after the window is gone. It has to be read
        // directly after the field, as ImGui reports the last item.
        filter_id_ = ImGui::GetItemID();
        const std::vector<std::size_t> visible = visible_member_indexes(window);
        window.shown = visible.size();
        ImGui::SameLine();
        const std::string count = translate_format("{n} of {total} files", {{"n", group_thousands(visible.size())},
                                                                          {"total", group_thousands(window.members.size())}});
        ImGui::TextDisabled("%s", count.c_str());
        note_item("archive/count", true, count);
        if (window.members.size() >= kMaxListedMembers) {
            const std::string notice =
                translate_format("Only the first {n} files are listed.", {{"n", group_thousands(kMaxListedMembers)}});
            ImGui::TextDisabled("%s", notice.c_str());
            note_item("archive/capped", true, notice);
        }
        // The keys count wherever the focus is, also while typing in the filter.
        const ArchiveKeyOutcome keys = archive_list_keys(
            visible, window.selection,
            ArchiveKeys{ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)),
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)),
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))});
        window.selection = keys.selection;
        // The outcome's index already refers to the full list, so it is used on window.members
        // directly and not through `visible`.
        if (keys.chosen) choice_ = OpenMember{window.members[*keys.chosen].name};
        ImGui::Separator();
        // Leaves the height of two framed rows below the list for the separator and the button
        // line.
        float list_height = std::min(320.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() * 2);
        if (window_measuring()) {
            // The first time: the longest name (within reason) beside its size and time, about
            // fifteen rows.
            float widest = 0;
            // Only the first 2000 names are measured, which bounds the work for huge archives.
            // With a font size of 16, the name's part is capped at 576 and the width asked for at
            // 832.
            for (std::size_t i = 0; i < std::min<std::size_t>(window.members.size(), 2000); ++i)
                widest = std::max(widest, text_width(window.members[i].name));
            const float em = ImGui::GetFontSize();
            measure_at_least(ImVec2(std::min(widest, em * 36) + em * 16, 0));
            list_height = std::min(320.0f, list_rows_height(15));
        }
        // The lower bound of one row matters because ImGui reads a child height of zero or less as
        // relative to the space left, not as a small list.
        if (ImGui::BeginChild("members", ImVec2(0, std::max(list_height, ImGui::GetFrameHeight())))) {
            const ImVec2 first = ImGui::GetCursorScreenPos();
            window.first_row_x = first.x + 4;
            window.first_row_y = first.y + ImGui::GetTextLineHeight() / 2;
            clipped_list(visible.size(), [&](std::size_t i) {
                const std::size_t index = visible[i];
                const ArchiveMember& m = window.members[index];
                // The row's place serves as id, so two members with the same name do not share
                // one.
                ImGui::PushID(static_cast<int>(i));
                if (outside_row(m.name, window.selection == index)) window.selection = index;
                if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) choice_ = OpenMember{m.name};
                note_item("archive/member/" + std::to_string(i), true, m.name);
                ImGui::PopID();
                const std::string size = format_size(m.size);
                const std::string time = m.modified ? format_file_time(*m.modified) : std::string();
                const float right = ImGui::GetWindowContentRegionMax().x;
                // Size and time are aligned to the right edge. With the edge at 500, a time 120
                // wide, a spacing of 8 and a size 40 wide, the size starts at 332 and the time at
                // 380. Without a time the size itself ends at the edge.
                const float time_width = time.empty() ? 0 : ImGui::CalcTextSize(time.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
                ImGui::SameLine(right - time_width - ImGui::CalcTextSize(size.c_str()).x);
                outside_text(size);
                if (!time.empty()) {
                    ImGui::SameLine(right - time_width + ImGui::GetStyle().ItemSpacing.x);
                    ImGui::TextDisabled("%s", time.c_str());
                }
            });
        }
        // Called whether or not BeginChild returned true, as ImGui requires for child windows.
        ImGui::EndChild();
        ImGui::Separator();
        // The range check guards the indexing in the button and in the note below it.
        const bool selected = window.selection.has_value() && *window.selection < window.members.size();
        ImGui::BeginDisabled(!selected);
        if (ImGui::Button(outside_label(translate("Open"), "archive-open").c_str()) && selected)
            choice_ = OpenMember{window.members[*window.selection].name};
        ImGui::EndDisabled();
        // The selected member's name rides on the button, for tests.
        note_item("archive/open", selected, selected ? std::string_view(window.members[*window.selection].name) : std::string_view());
        ImGui::SameLine();
        ImGui::TextDisabled("%s", std::string(translate("A compressed file inside (.gz, .zst, .xz, .bz2) is unpacked too.")).c_str());
    }
    // Escape dismisses it wherever the focus is, also in its filter field.
    if ((frame.closed() || escape_pressed(input_frame)) && !choice_) choice_ = Dismiss{};
}

// Moves the choice into a local first, so the member's name outlives the window state that opening
// takes away. Dismissing also closes the tab that was waiting for a member.
void ArchiveChooser::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (const OpenMember* member = chosen<OpenMember>(choice)) {
        open_archive_entry(app, member->name);
    } else if (chosen<Dismiss>(choice) && window_) {
        // Copied out before the reset, which destroys the state it is read from.
        const std::uint64_t id = window_->document_id;
        window_.reset();
        app.close_tab(id, true);
    }
    // A chooser that is gone must not leave its filter holding the keyboard: the keys typed next
    // belong to the tab.
    if (!window_ && filter_id_ != 0 && ImGui::GetCurrentContext() && ImGui::GetActiveID() == filter_id_)
        ImGui::ClearActiveID();
}

}  // namespace quorvel
