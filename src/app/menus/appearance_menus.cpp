// The submenus of the interface's look: the theme with its code colours, the interface scale,
// the interface language, and the light/dark switch at the end of the ribbon row.
#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/find/navigation/font_window.h"
#include "app/appearance/view_commands.h"
#include "app/menus/submenus.h"
#include "app/ui/theme.h"
#include "i18n.h"

namespace quorvel {

namespace {

// Makes an owned string of the translation, as the menu lines' name and text are moved in as
// strings.
std::string tr(std::string_view english) { return std::string(translate(english)); }

// A radio button whose command replaces whatever the slot held.
MenuLine command_radio(std::string name, std::string text, bool selected, Command command) {
    MenuLine line;
    line.kind = MenuLine::Kind::Radio;
    line.name = std::move(name);
    line.text = std::move(text);
    line.checked = selected;
    line.command = command;
    line.replaces_command = true;
    return line;
}


}  // namespace

// The list is built by a function that captures nothing and reads the App it is handed, so the
// checked entry follows the settings at the time the function runs. The other submenus here work
// the same way.
MenuLine theme_submenu(const App& app) {
    (void)app;
    return submenu_line("Theme", tr("Theme"), true, [](const App& a) {
        const AppSettings& s = a.settings;
        MenuLines lines;
        lines.push_back(command_radio(Command(cmd::kSystemTheme).id_text(), tr(command_title(cmd::kSystemTheme)),
                                      s.theme_follows_system, cmd::kSystemTheme));
        // The four themes and the code colours under their commands' titles.
        for (const std::uint16_t theme : view_commands::kUiThemes) {
            const Command command = cmd::theme(UiTheme(theme));
            // While the theme follows the system, s.theme still holds the desktop's theme. Without
            // the first condition both that theme and the system entry would show as selected.
            lines.push_back(command_radio(command.id_text(), tr(command_title(command)),
                                          !s.theme_follows_system && s.theme == theme, command));
        }
        lines.push_back(separator_line());
        lines.push_back(command_line(a, cmd::kDarkTheme));
        lines.push_back(command_line(a, cmd::kColourBlind));
        lines.push_back(separator_line());
        lines.push_back(submenu_line("Code colours", tr("Code colours"), true, [](const App& b) {
            MenuLines inner;
            // The code colours are a setting of their own, so their selection does not depend on
            // whether the interface theme follows the system.
            for (const std::uint16_t theme : view_commands::kCodeThemes) {
                const Command command = cmd::code_theme(CodeTheme(theme));
                inner.push_back(command_radio(command.id_text(), tr(command_title(command)),
                                              b.settings.code_theme == theme, command));
            }
            return inner;
        }));
        return lines;
    });
}

MenuLine scale_submenu(const App& app) {
    (void)app;
    return submenu_line("Interface scale", tr("Interface scale"), true, [](const App& a) {
        MenuLines lines;
        for (const std::uint16_t percent : view_commands::kScales) {
            // The name is the bare number and the text adds the sign: a percent of 125 gives the
            // name "125" and the text "125 %".
            MenuLine line = command_radio(std::to_string(percent), std::to_string(percent) + " %",
                                          a.settings.scale == percent, cmd::scale(percent));
            line.hover = tr("Menus and dialogs; the text has its own size (Ctrl+wheel)");
            lines.push_back(std::move(line));
        }
        return lines;
    });
}

MenuLine language_submenu(const App& app) {
    (void)app;
    // The word in brackets is not translated, so the entry can be recognised whatever the current
    // language is.
    return submenu_line("Language", tr("Language") + " (Language)", true, [](const App&) {
        // Each language under its own name, never translated: a reader lost in a language they
        // cannot read still finds theirs.
        MenuLines lines;
        const UiLanguage current = current_ui_language();
        for (const UiLanguage language : all_ui_languages()) {
            // The code serves as the line's name and the native name as its text. The language is
            // captured by value because the loop variable is gone by the time the action runs.
            MenuLine line = action_line(std::string(ui_language_code(language)),
                                        std::string(ui_language_native_name(language)),
                                        [language](CommandContext& c) { choose_ui_language(c.app, c.ui, language); },
                                        true);
            line.checked = language == current;
            lines.push_back(std::move(line));
        }
        return lines;
    });
}

// Offers the counterpart within the same family: dark and light swap, and so do the two high
// contrast themes, so the switch does not take a reader out of high contrast. Icon, label and
// command describe the theme to change to, not the current one: under Dark it shows the sun and
// "Light".
ThemeSwitch theme_switch(const App& app) {
    const AppSettings& s = app.settings;
    // While the theme follows the system, `theme` holds the desktop's.
    const UiTheme effective = UiTheme(s.theme % kUiThemeCount);
    switch (effective) {
    case UiTheme::Dark: return {"\xE2\x98\x80", "Light", cmd::theme(UiTheme::Light)};
    case UiTheme::Light: return {"\xF0\x9F\x8C\x99", "Dark", cmd::theme(UiTheme::Dark)};
    case UiTheme::HighContrastDark:
        return {"\xE2\x98\x80", "High contrast light", cmd::theme(UiTheme::HighContrastLight)};
    case UiTheme::HighContrastLight:
        return {"\xF0\x9F\x8C\x99", "High contrast dark", cmd::theme(UiTheme::HighContrastDark)};
    }
    // Reached only when the value matches none of the cases; the switch then offers Light, as it
    // does under Dark.
    return {"\xE2\x98\x80", "Light", cmd::theme(UiTheme::Light)};
}

}  // namespace quorvel
