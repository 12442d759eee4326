// The submenus about files and tabs as a set: recent files, open documents, named sessions and
// linking the scrolling of two tabs.
#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/split/split_link.h"
#include "app/menus/menu_bar.h"
#include "app/menus/sessions_menu.h"
#include "app/menus/submenus.h"
#include "app/session_state.h"
#include "app/ui/error.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "i18n.h"
#include "state/data_folder.h"
#include "state/named_session.h"

namespace quorvel {

namespace {

// Indexed by the SplitSync value: link_scrolling_submenu casts 0, 1 and 2 to that enum, so the
// order here must follow it. Each text is also the row's name and its translation key.
const char* const kLinkModes[] = {"By time", "By line number", "By position in the file"};

std::string tr(std::string_view english) { return std::string(translate(english)); }

// Starts from action_line and then overrides kind and checked, so a radio row runs its action like
// a plain one. The mark is a snapshot taken when the row is built.
MenuLine radio(std::string name, std::string text, bool selected, std::function<void(CommandContext&)> action,
               bool closes = false) {
    MenuLine line = action_line(std::move(name), std::move(text), std::move(action), closes);
    line.kind = MenuLine::Kind::Radio;
    line.checked = selected;
    return line;
}

}  // namespace

// The app passed here only decides whether the submenu is greyed; the rows are built later from
// the App handed to the lambda.
MenuLine recent_files_submenu(const App& app) {
    return submenu_line("Open recent", tr("Open recent"), !app.memory.recent_files.empty(), [](const App& a) {
        MenuLines lines;
        for (std::size_t i = 0; i < a.memory.recent_files.size(); ++i) {
            // A copy, because the action keeps it: the row opens the path it showed even if the
            // list has since been reordered or cleared.
            const std::filesystem::path path = a.memory.recent_files[i];
            lines.push_back(action_line(std::to_string(i), display_path(path),
                                        [path](CommandContext& c) { c.app.open_path(path); }));
        }
        lines.push_back(separator_line());
        lines.push_back(action_line("Clear list", tr("Clear list"), [](CommandContext& c) {
            c.app.memory.recent_files.clear();
            c.app.session_changed();
        }));
        return lines;
    });
}

MenuLine open_documents_submenu(const App& app) {
    return submenu_line("Open documents", tr("Open documents"), !app.tabs.empty(), [](const App& a) {
        MenuLines lines;
        for (std::size_t i = 0; i < a.tabs.size(); ++i) {
            // The action keeps the id and looks the index up when it runs. If tab 0 closes, the
            // row built for index 2 still finds its tab, now at index 1; if its own tab is gone,
            // nothing happens.
            const std::uint64_t id = a.tabs[i]->id();
            MenuLine line = radio(std::to_string(i), a.tabs[i]->tab_name(), i == a.active_tab, [id](CommandContext& c) {
                if (const auto index = c.app.tab_index_of(id)) c.app.active_tab = *index;
            }, true);
            line.kind = MenuLine::Kind::Entry;  // a selectable row, drawn selected for the active tab
            lines.push_back(std::move(line));
        }
        return lines;
    });
}

// The lambdas hold scratch by reference, so it must outlive the returned line and the rows built
// from it. It carries the typed session name from one frame to the next.
MenuLine sessions_submenu(const App& app, MenuScratch& scratch) {
    (void)app;
    MenuLine line = submenu_line("Sessions", tr("Sessions"), true, [&scratch](const App& a) {
        MenuLines lines;
        MenuLine save_row;
        save_row.kind = MenuLine::Kind::Widget;
        save_row.name = "save";
        // A widget row draws itself and gets no App, so it queues its work in pick.actions, to be
        // run with a CommandContext.
        save_row.widget = [&scratch](MenuPick& pick) {
            ImGui::SetNextItemWidth(160);
            text_field("##name", scratch.session_name, std::string(translate("Name")).c_str());
            note_item("menu/sessions/name");
            ImGui::SameLine();
            // Blank means empty or only spaces and tabs. A name such as " a" passes and goes on
            // untrimmed.
            const bool blank = scratch.session_name.find_first_not_of(" \t") == std::string::npos;
            ImGui::BeginDisabled(blank);
            const bool pressed = ImGui::Button(tr("Save session").c_str());
            ImGui::EndDisabled();
            note_item("menu/sessions/save", !blank);
            // Refers to the last item drawn, so no other widget may come between the button and
            // this check. The flag is needed for the tooltip to show while the button is greyed.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr("Saves the open files with their positions, bookmarks, pins and filters, and the highlights").c_str());
            if (!pressed || blank) return;
            const std::string name = scratch.session_name;
            pick.actions.push_back([name](CommandContext& c) {
                auto saved = save_named_session(c.app, name);
                // On success the result holds the text for the status line, otherwise the error to
                // show.
                if (saved) c.app.set_status(*saved);
                else show_error(c.app, saved.error());
            });
        };
        lines.push_back(std::move(save_row));
        // Listed anew whenever the rows are built, so saved and deleted sessions show up then.
        // With no sessions the separator is left out and the save row stands alone.
        const std::vector<std::string> names = list_sessions(sessions_dir(a.memory.state_file()));
        if (!names.empty()) lines.push_back(separator_line());
        for (const std::string& name : names) {
            MenuLine row;
            row.kind = MenuLine::Kind::Widget;
            row.name = name;
            row.widget = [name](MenuPick& pick) {
                // The row is given just the width of the name, as the delete button follows on the
                // same line. Opening asks for the menus to close; deleting does not.
                if (outside_row(name, false, ImGui::CalcTextSize(name.c_str()).x)) {
                    pick.close_menus = true;
                    pick.actions.push_back([name](CommandContext& c) {
                        apply_sessions_menu_choice(c.app, {SessionsMenuChoice::Kind::Open, name});
                    });
                }
                note_item("menu/sessions/open/" + name, true, name);
                ImGui::SameLine();
                if (ImGui::SmallButton("\xC3\x97")) {
                    pick.actions.push_back([name](CommandContext& c) {
                        apply_sessions_menu_choice(c.app, {SessionsMenuChoice::Kind::Delete, name});
                    });
                }
                note_item("menu/sessions/delete/" + name, true, name);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Delete").c_str());
            };
            lines.push_back(std::move(row));
        }
        return lines;
    });
    line.min_width = 280;
    return line;
}

// Comparing goes by path, so a tab without one is left out, as are the active tab, tabs not ready
// and unpacked copies. With A active, B a ready file and C without a path, only B is returned.
std::vector<CompareCandidate> compare_candidates(const App& app) {
    std::vector<CompareCandidate> out;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        const Document& doc = *app.tabs[i];
        if (i == app.active_tab || !doc.ready() || doc.is_unpacked_copy || !doc.path()) continue;
        out.push_back({doc.tab_name(), *doc.path()});
    }
    return out;
}

// Linking goes by document id, so unlike compare_candidates this accepts tabs without a path and
// unpacked copies. Hex and table views are excluded. Without an active document the list is empty.
std::vector<LinkCandidate> link_candidates(const App& app) {
    std::vector<LinkCandidate> out;
    const Document* active = app.active_document();
    if (!active) return out;
    for (const auto& tab : app.tabs) {
        if (tab->id() == active->id() || !tab->ready() || tab->hex_view() || tab->table_view) continue;
        out.push_back({tab->id(), tab->tab_name()});
    }
    return out;
}

// Does nothing without an active document, for a link to itself or for an id no open tab has. Only
// the active document records the partner; the other tab is not changed here.
void link_active_tab(App& app, std::uint64_t target_id) {
    Document* doc = app.active_document();
    if (!doc || doc->id() == target_id || !app.find_tab(target_id)) return;
    // A tab linked already keeps its time offset for the new partner or mode; a new link starts
    // without one, whatever offset an earlier, ended link had.
    if (!doc->split_partner) doc->time_link_offset_ms = 0;
    // Must come after the offset check above: once split_partner is set, a new link would look
    // like an existing one and keep the old offset. The mode is read from the menu bar panel, so a
    // caller changing it must set it there first.
    doc->split_partner = SplitPartner{target_id, app.windows.find<MenuBarPanel>().link_mode(), std::nullopt};
    doc->second_pane.reset();
}

void unlink_active_tab(App& app) {
    if (Document* doc = app.active_document()) doc->split_partner.reset();
    split_link(app).stop_job();
}

// The submenu stays enabled while a link exists, even with no candidates, so that Unlink can be
// reached. The candidates are captured now, but the link state is read again when the rows are
// built.
std::optional<MenuLine> link_scrolling_submenu(const App& app) {
    const Document* active = app.active_document();
    if (!active) return std::nullopt;
    const std::vector<LinkCandidate> candidates = link_candidates(app);
    const bool linked = active->split_partner.has_value();
    return submenu_line("Link scrolling with", tr("Link scrolling with"), linked || !candidates.empty(),
                        [candidates](const App& a) {
        MenuLines lines;
        const Document* doc = a.active_document();
        const bool linked_now = doc && doc->split_partner.has_value();
        // The 0 is only a filler; the rows below test linked_now as well, so it cannot mark a tab
        // by itself.
        const std::uint64_t partner = linked_now ? doc->split_partner->document_id : 0;
        for (std::size_t m = 0; m < 3; ++m) {
            const SplitSync mode = SplitSync(m);
            lines.push_back(radio(kLinkModes[m], tr(kLinkModes[m]), a.windows.find<MenuBarPanel>().link_mode() == mode, [mode](CommandContext& c) {
                // Set before relinking, because link_active_tab takes the mode from the panel.
                // Without a link, the choice just waits for the next one.
                c.app.windows.find<MenuBarPanel>().set_link_mode(mode);
                const Document* d = c.app.active_document();
                if (d && d->split_partner && d->split_partner->document_id != d->id())
                    link_active_tab(c.app, d->split_partner->document_id);
            }));
        }
        lines.push_back(separator_line());
        for (const LinkCandidate& candidate : candidates) {
            const std::uint64_t id = candidate.document_id;
            // Named by id, such as "tab7" for document 7, so the name does not shift when tabs are
            // closed or reordered.
            lines.push_back(radio(fmt::format("tab{}", id), candidate.name, linked_now && partner == id,
                                  [id](CommandContext& c) { link_active_tab(c.app, id); }, true));
        }
        if (linked_now) {
            lines.push_back(separator_line());
            lines.push_back(action_line("Unlink", tr("Unlink"), [](CommandContext& c) { unlink_active_tab(c.app); }, true));
        }
        return lines;
    });
}

}  // namespace quorvel
