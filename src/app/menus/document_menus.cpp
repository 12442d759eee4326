// The submenus about the active document's text and form: wrap column and ruler, the text
// operations, line endings and encodings, the highlighting language and the bookmark list.
#include <imgui.h>

#include <array>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/bookmark_list.h"
#include "app/find/textops/text_op_commands.h"
#include "app/menus/submenus.h"
#include "app/tabs/saving.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

namespace {

// Returns an owned string, because the line builders take their names and texts as std::string and
// keep them in the MenuLine.
std::string tr(std::string_view english) { return std::string(translate(english)); }

// Starts from action_line and only turns the result into a radio line. Nothing here makes a group
// exclusive: the callers do, by comparing every choice with the same current value. With closes
// left false, a pick does not set MenuPick::close_menus.
MenuLine radio(std::string name, std::string text, bool selected, std::function<void(CommandContext&)> action,
               bool closes = false) {
    MenuLine line = action_line(std::move(name), std::move(text), std::move(action), closes);
    line.kind = MenuLine::Kind::Radio;
    line.checked = selected;
    return line;
}

// A document that the menu's action acts on, looked up again when the action runs.
template <class F>
std::function<void(CommandContext&)> on_document(std::uint64_t id, F f) {
    // The lambda keeps the id and a copy of f, never a Document pointer. If the tab has been
    // closed by the time the action runs, find_tab gives null and nothing happens.
    return [id, f](CommandContext& c) {
        if (Document* doc = c.app.find_tab(id)) f(c.app, *doc);
    };
}

// The fixed choices of "Wrap at"; a column that is not in this table belongs to the row with the
// number field.
constexpr std::array<std::uint16_t, 3> kWrapColumns = {80, 120, 160};
// The column that the number row starts from. It has to stay out of kWrapColumns: with 120, say, a
// click on "Column" would mark the radio line for 120 and not the row that was clicked.
constexpr std::uint16_t kCustomWrapColumn = 100;

// The text operations of the Format tab in menu order (Count duplicates after Reverse), with
// the group each belongs to; the five of the Edit tab are left out.
struct TextOpEntry {
    TextOp op;
    // Entries of one group must stand next to each other, since a separator is drawn wherever this
    // number differs from the entry before.
    std::uint8_t group;
};
constexpr TextOpEntry kTextOpsMenu[] = {
    {TextOp::Reverse, 0},      {TextOp::CountDuplicates, 0}, {TextOp::Upper, 1},       {TextOp::Lower, 1},
    {TextOp::TrimTrailing, 1}, {TextOp::TabsToSpaces, 1},    {TextOp::SpacesToTabs, 1}, {TextOp::JsonPretty, 2},
    {TextOp::JsonMinify, 2},   {TextOp::B64Decode, 3},       {TextOp::B64Encode, 3},   {TextOp::UrlDecode, 3},
    {TextOp::UrlEncode, 3},    {TextOp::HexDecode, 3},       {TextOp::HexEncode, 3},   {TextOp::HtmlUnescape, 3},
    {TextOp::HtmlEscape, 3},   {TextOp::JsonUnescape, 3},    {TextOp::JsonEscape, 3},
};

struct SaveEncodingEntry {
    // Serves as the line's name as well as its text before translation, so two entries must not
    // share a label.
    std::string_view label;
    EncodingKind kind;
    // Tells the two UTF-8 entries apart, which have the same kind; it goes to save_tab as 1 or 0.
    bool bom;
};
constexpr SaveEncodingEntry kSaveEncodings[] = {
    {"UTF-8", EncodingKind::Utf8, false},         {"UTF-8 with BOM", EncodingKind::Utf8, true},
    {"UTF-16 LE", EncodingKind::Utf16Le, true},   {"UTF-16 BE", EncodingKind::Utf16Be, true},
    {"Windows-1251", EncodingKind::Windows1251, false}, {"Windows-1252", EncodingKind::Windows1252, false},
    {"ISO-8859-1", EncodingKind::Iso8859_1, false},
};

// The languages of "Highlight as", in menu order; the separator comes before C / C++.
constexpr Language kHighlightLanguages[] = {
    Language::of(LanguageTag::Plain), Language::of(LanguageTag::Log),  Language::of(LanguageTag::Json),
    Language::of(LanguageTag::Xml),   Language::csv(','),               Language::csv('\t'),
    Language::of(LanguageTag::Sql),   Language::of(LanguageTag::Ini),   Language::of(LanguageTag::C),
    Language::of(LanguageTag::CSharp), Language::of(LanguageTag::Java), Language::of(LanguageTag::JavaScript),
    Language::of(LanguageTag::TypeScript), Language::of(LanguageTag::Go), Language::of(LanguageTag::Rust),
    Language::of(LanguageTag::Php),   Language::of(LanguageTag::Python), Language::of(LanguageTag::Shell),
    Language::of(LanguageTag::Kotlin), Language::of(LanguageTag::Swift), Language::of(LanguageTag::Dart),
    Language::of(LanguageTag::Ruby),  Language::of(LanguageTag::Lua),   Language::of(LanguageTag::PowerShell),
    Language::of(LanguageTag::Css),   Language::of(LanguageTag::Markdown), Language::of(LanguageTag::Yaml),
    Language::of(LanguageTag::Dockerfile), Language::of(LanguageTag::Makefile),
};

// What automatic detection gives the document: its file name's language unless that is plain
// text, else the one its content suggested.
Language automatic_language(const Document& doc) {
    // The name wins over the content: a file whose name says JSON stays JSON even if
    // detected_language is XML. Only a name that gives Plain lets the detected language through.
    const Language by_name = language_from_file_name(doc.path());
    return by_name.tag != LanguageTag::Plain ? by_name : doc.detected_language;
}

}  // namespace

// An empty column means wrapping at the window's width. The column is one setting for the whole
// application, while the wrap flag belongs to a document. A column equal to the current one
// returns before anything is touched, so session_changed is called only for a real change.
void set_wrap_column(App& app, std::optional<std::uint16_t> column) {
    if (app.settings.wrap_column == column) return;
    app.settings.wrap_column = column;
    if (Document* doc = app.active_document()) {
        // Choosing a width also turns wrapping on, but just in the active document; the other tabs
        // keep their own flag.
        doc->wrap = true;
        // A new width breaks the lines at other places, so the view is asked to go back to the
        // caret.
        doc->scroll_to_caret = true;
    }
    app.session_changed();
}

// An empty column switches the ruler off. Unlike set_wrap_column, this changes no document, only
// the setting.
void set_ruler(App& app, std::optional<std::uint16_t> column) {
    if (app.settings.ruler == column) return;
    app.settings.ruler = column;
    app.session_changed();
}

MenuLine wrap_at_submenu(const App& app) {
    (void)app;
    // The contents function captures nothing and reads the setting from the App it is handed on
    // each call, so the mark follows a pick the next time the open submenu is drawn.
    return submenu_line("Wrap at", tr("Wrap at"), true, [](const App& a) {
        const std::optional<std::uint16_t> now = a.settings.wrap_column;
        MenuLines lines;
        lines.push_back(radio("window", tr("Window width"), !now,
                              [](CommandContext& c) { set_wrap_column(c.app, std::nullopt); }));
        for (const std::uint16_t n : kWrapColumns) {
            // An empty optional never equals a number, so without a column only "Window width" is
            // marked.
            lines.push_back(radio(fmt::format("column {}", n), translate_format("Column {n}", {{"n", std::to_string(n)}}),
                                  now == n, [n](CommandContext& c) { set_wrap_column(c.app, n); }));
        }
        // True just for a column outside the table: 100 is not found and gives true, 120 is found
        // and gives false, and no column at all gives false before *now is read.
        const bool other = now && std::find(kWrapColumns.begin(), kWrapColumns.end(), *now) == kWrapColumns.end();
        MenuLine custom;
        custom.kind = MenuLine::Kind::Widget;
        custom.name = "column";
        // Captures by value, because this runs while the lines are drawn, after the contents
        // function has returned and its locals are gone.
        custom.widget = [now, other](MenuPick& pick) {
            const std::string label = tr("Column");
            // The selectable is only as wide as its label, which leaves room for the field on the
            // same line, and it keeps the popup open so that the number can then be dragged. The
            // test of other makes a click on the marked row do nothing; otherwise a column of 137
            // would fall back to 100.
            if (ImGui::Selectable(outside_label(label, "column").c_str(), other, ImGuiSelectableFlags_DontClosePopups,
                                  ImVec2(ImGui::CalcTextSize(label.c_str()).x, 0)) &&
                !other) {
                pick.actions.push_back([](CommandContext& c) { set_wrap_column(c.app, kCustomWrapColumn); });
            }
            note_item("menu/Edit/Wrap at/column", true, label);
            ImGui::SameLine();
            // The local is filled from the setting on every draw, so an edit lasts only through
            // the action pushed below. Dragging 120 to 121 pushes 121; at the next draw now is 121
            // and the row is marked as the custom one.
            int value = now ? *now : kCustomWrapColumn;
            ImGui::SetNextItemWidth(90);
            // AlwaysClamp holds numbers typed into the field to 4 to 4000 too, not only dragged
            // ones.
            if (ImGui::DragInt("##value", &value, 1.0f, 4, 4000, "%d", ImGuiSliderFlags_AlwaysClamp)) {
                // Clamped before the cast, so the narrowing to 16 bits cannot wrap around.
                const auto column = std::uint16_t(std::clamp(value, 4, 4000));
                pick.actions.push_back([column](CommandContext& c) { set_wrap_column(c.app, column); });
            }
            note_item("menu/Edit/Wrap at/value", true, std::to_string(value));
        };
        lines.push_back(std::move(custom));
        return lines;
    });
}

// A single row with a check box and a number field. Both show the ruler as it was when the row was
// built, so the row must be built again before a change becomes visible.
MenuLine ruler_row(const App& app) {
    MenuLine row;
    row.kind = MenuLine::Kind::Widget;
    row.name = "ruler";
    const std::optional<std::uint16_t> ruler = app.settings.ruler;
    row.widget = [ruler](MenuPick& pick) {
        bool on = ruler.has_value();
        if (ImGui::Checkbox(outside_label(tr("Ruler at column"), "ruler").c_str(), &on)) {
            // Unticking drops the column and does not remember it: with the ruler at 100,
            // unticking and ticking again gives 80.
            const std::optional<std::uint16_t> next = on ? std::optional<std::uint16_t>(80) : std::nullopt;
            pick.actions.push_back([next](CommandContext& c) { set_ruler(c.app, next); });
        }
        note_item("menu/Edit/ruler", true, tr("Ruler at column"));
        ImGui::SameLine();
        int value = ruler ? *ruler : 80;
        // Without a ruler the field is greyed and shows 80. The extra test of ruler in the
        // condition below makes sure that the field alone can never switch the ruler on.
        ImGui::BeginDisabled(!ruler);
        ImGui::SetNextItemWidth(90);
        if (ImGui::DragInt("##ruler-column", &value, 1.0f, 1, 4000, "%d", ImGuiSliderFlags_AlwaysClamp) && ruler) {
            const auto column = std::uint16_t(std::clamp(value, 1, 4000));
            pick.actions.push_back([column](CommandContext& c) { set_ruler(c.app, column); });
        }
        // Must be reached on every path to match BeginDisabled, otherwise the lines drawn after
        // this row would be greyed as well.
        ImGui::EndDisabled();
        note_item("menu/Edit/ruler-column", ruler.has_value(), std::to_string(value));
    };
    return row;
}

MenuLine text_ops_submenu(const App& app) {
    const Document* doc = app.active_document();
    // Worked out when the line is built, not when the submenu opens. The null test has to come
    // first, since the other tests use the pointer.
    const bool available = doc && doc->ready() && !doc->read_only() && !doc->hex_view() && !doc->disk_op_running();
    return submenu_line("Text", tr("Text"), available, [](const App&) {
        MenuLines lines;
        lines.push_back(label_line("hint", tr("On the selection, or the whole document; above 64 MB rewritten on disk")));
        // No entry has group -1, so the first one gets a separator too, which parts it from the
        // hint. The groups 0 to 3 thus give four separators.
        int group = -1;
        for (const TextOpEntry& e : kTextOpsMenu) {
            if (e.group != group) lines.push_back(separator_line());
            group = e.group;
            // The command's id also serves as the line's name, and the command is copied into the
            // action, which runs after this loop is over.
            const Command command = cmd::text(e.op);
            // The operation runs through the dispatcher, as from the palette.
            lines.push_back(action_line(command.id_text(), tr(text_op_title(e.op)), [command](CommandContext& c) {
                (void)execute_command(c, command);
            }, true));
        }
        return lines;
    });
}

// Gives no line at all without an active document, so the caller has to test the result before
// using it.
std::optional<MenuLine> line_endings_submenu(const App& app) {
    const Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    const std::uint64_t id = doc->id();
    return submenu_line("Line endings on save", tr("Line endings on save"), true, [id](const App& a) {
        MenuLines lines;
        const Document* d = nullptr;
        // Looks the document up by id on each draw; if the tab is gone, the list stays empty and
        // no line refers to it.
        for (const auto& tab : a.tabs) if (tab->id() == id) d = tab.get();
        if (!d) return lines;
        // An empty value stands for "Keep as is". Two empty optionals compare equal, so that
        // choice is marked by the same test as the others.
        const std::optional<LineBreakKind> now = d->line_break_conversion;
        struct Choice {
            std::string_view name, label;
            std::optional<LineBreakKind> kind;
        };
        const Choice choices[] = {{"keep", "Keep as is", std::nullopt},
                                  {"lf", "Convert to LF", LineBreakKind::Lf},
                                  {"crlf", "Convert to CRLF", LineBreakKind::Crlf},
                                  {"cr", "Convert to CR", LineBreakKind::Cr}};
        for (const Choice& choice : choices) {
            const std::optional<LineBreakKind> kind = choice.kind;
            // The pick only stores the conversion in the document; the text itself is not changed
            // here.
            lines.push_back(radio(std::string(choice.name), tr(choice.label), now == kind,
                                  on_document(id, [kind](App&, Document& doc) { doc.line_break_conversion = kind; })));
        }
        // Offered only for a document with mixed line breaks whose encoding is not marked cr_only.
        if (d->line_breaks == LineBreakKind::Mixed && !d->tree.encoding().cr_only) {
            lines.push_back(separator_line());
            MenuLine lone = action_line("lone-cr", tr("Lone CR characters become line breaks too"),
                                        on_document(id, [](App&, Document& doc) { doc.lone_cr_breaks = !doc.lone_cr_breaks; }));
            // The kind has to change from what action_line gives: draw_line shows a checked Entry
            // as a selected row, and only a Check with a tick.
            lone.kind = MenuLine::Kind::Check;
            lone.checked = d->lone_cr_breaks;
            // Greyed for "Keep as is" and for CR. The flag itself is left alone then, so the tick
            // comes back as it was when LF or CRLF is chosen again.
            lone.enabled = now == LineBreakKind::Lf || now == LineBreakKind::Crlf;
            lone.hover = tr("Otherwise a CR not followed by LF (shown as \xE2\x86\x90) stays as it is");
            lines.push_back(std::move(lone));
        }
        return lines;
    });
}

MenuLine save_encoding_submenu(const App& app) {
    (void)app;
    return submenu_line("Save with encoding", tr("Save with encoding"), true, [](const App&) {
        MenuLines lines;
        for (const SaveEncodingEntry& e : kSaveEncodings) {
            const auto kind = std::uint8_t(e.kind);
            const std::uint8_t bom = e.bom ? 1 : 0;
            lines.push_back(action_line(std::string(e.label), tr(e.label), [kind, bom](CommandContext& c) {
                // No id is captured: this saves the tab that is active when the action runs.
                save_tab(c.app, c.app.active_tab, true, kind, bom);
            }, true));
        }
        return lines;
    });
}

MenuLine reopen_encoding_submenu(const App& app) {
    (void)app;
    return submenu_line("Reopen with encoding", tr("Reopen with encoding"), true, [](const App& a) {
        const Document* doc = a.active_document();
        // The value 255 stands for no chosen encoding. It becomes -1, as does a missing document;
        // no kind equals -1, so no radio line is marked and the line for forgetting the choice is
        // greyed.
        const int chosen = doc && doc->encoding_choice != 255 ? int(doc->encoding_choice) : -1;
        MenuLines lines;
        MenuLine forget = action_line("auto", tr("Auto-detect (forget)"),
                                      [](CommandContext& c) { c.app.reopen_with_encoding(255); });
        forget.enabled = chosen >= 0;
        forget.hover = tr("Detect the encoding again and stop remembering the one chosen for this file");
        lines.push_back(std::move(forget));
        lines.push_back(separator_line());
        // The index is used both as the kind and as the place in kEncodingNames, so the names must
        // stay in the order of the kinds.
        for (std::size_t k = 0; k < kEncodingKindCount; ++k) {
            const auto kind = std::uint8_t(k);
            lines.push_back(radio(std::string(kEncodingNames[k]), std::string(kEncodingNames[k]), chosen == int(kind),
                                  [kind](CommandContext& c) { c.app.reopen_with_encoding(kind); }));
        }
        return lines;
    });
}

std::optional<MenuLine> highlight_as_submenu(const App& app) {
    const Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    const std::uint64_t id = doc->id();
    // The document is read here, before the lambda, which gets only values and the id and ignores
    // the App passed to it.
    const Language automatic = automatic_language(*doc);
    // The override: automatic, or this language (with its delimiter for CSV and TSV).
    const bool is_automatic = doc->language_override == kLanguageAutomatic;
    // While the choice is automatic, 0 merely fills the tag; the lines below test is_automatic
    // before they look at chosen.
    const Language chosen{LanguageTag(is_automatic ? 0 : doc->language_override), doc->language_override_delimiter};
    return submenu_line("Highlight as", tr("Highlight as"), true, [id, automatic, is_automatic, chosen](const App&) {
        MenuLines lines;
        const auto set = [id](std::optional<Language> language) {
            return on_document(id, [language](App& app, Document& doc) {
                // Tag and delimiter are written together, since the comma and the tab variant both
                // come from Language::csv and differ by the delimiter. Going back to automatic
                // also resets the delimiter to 0.
                doc.language_override = language ? std::uint8_t(language->tag) : kLanguageAutomatic;
                doc.language_override_delimiter = language ? language->delimiter : 0;
                app.session_changed();
            });
        };
        // Names the language that detection gives even while another one is chosen, so the effect
        // of going back can be seen beforehand.
        lines.push_back(radio("auto", translate_format("Auto ({lang})", {{"lang", std::string(automatic.display_name())}}),
                              is_automatic, set(std::nullopt)));
        for (const Language& language : kHighlightLanguages) {
            if (language.tag == LanguageTag::C) lines.push_back(separator_line());
            const std::string label(language.display_name());
            lines.push_back(radio(label, label, !is_automatic && chosen == language, set(language)));
        }
        return lines;
    });
}

std::optional<MenuLine> bookmark_list_submenu(const App& app) {
    const Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    const std::uint64_t id = doc->id();
    return submenu_line("Bookmark list", tr("Bookmark list"), doc->ready() && !doc->bookmarks.empty(), [id](const App& a) {
        MenuLines lines;
        const Document* d = nullptr;
        for (const auto& tab : a.tabs) if (tab->id() == id) d = tab.get();
        if (!d) return lines;
        MenuLine list;
        list.kind = MenuLine::Kind::Widget;
        list.name = "rows";
        // The raw pointer d is good only for the draw that built this line: the tab owns the
        // document. The action pushed below runs later and therefore goes through the id again.
        list.widget = [d, id](MenuPick& pick) {
            const float row = ImGui::GetTextLineHeightWithSpacing();
            // Grows with the list up to 320. With rows of 20 and a padding of 8, five bookmarks
            // need 108, while sixteen would need 328 and are held to 320, so the rest is reached
            // by scrolling.
            const float height = std::min(320.0f, row * float(d->bookmarks.size()) + ImGui::GetStyle().WindowPadding.y);
            ImGui::BeginChild("##bookmarks", ImVec2(220, height));
            clipped_list(d->bookmarks.size(), [&](std::size_t i) {
                const std::uint64_t offset = d->bookmarks[i];
                // The index keeps rows apart that have the same text.
                ImGui::PushID(static_cast<int>(i));
                const std::string text = bookmark_row_label(*d, offset);
                if (outside_row(text, d->caret() == offset)) {
                    pick.close_menus = true;
                    pick.actions.push_back(on_document(id, [offset](App&, Document& doc) {
                        // Old selections are dropped before the jump.
                        doc.selections.clear();
                        go_to_bookmark(doc, offset);
                    }));
                }
                note_item(fmt::format("menu/Home/Bookmark list/{}", i), true, text);
                ImGui::PopID();
            });
            // ImGui wants EndChild after each BeginChild, whatever that call returned.
            ImGui::EndChild();
        };
        lines.push_back(std::move(list));
        return lines;
    });
}

}  // namespace quorvel
