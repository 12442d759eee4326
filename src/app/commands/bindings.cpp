/*
 * Gives ribbon tabs, File-menu entries and commands one common identity, BindingTarget, and works
 * out which chord each answers to. Stored pairs come in through build_binding_map, which reads the
 * id and the chord, tests whether they may go together and keeps the result as an override;
 * key_binding_pairs turns the overrides back into text. Lookups go through KeyBindings::chord_for,
 * where an override hides the default. Conflicts are found by walking the fixed target table and
 * comparing effective chords; finding one changes nothing in the map.
 */
#include "app/commands/bindings.h"

#include <algorithm>

#include "app/commands/chord_text.h"

namespace quorvel {

namespace {

// A tab's place here is the number a Menu target stores, so reordering rows changes what existing
// targets mean. The letter is not always the initial: Home has O, Format M and Coding D, as H, F
// and C would not all be free or distinct.
constexpr std::array<RibbonTabKey, kRibbonTabCount> kRibbonTabs = {{
    {"File", Key::F}, {"Home", Key::O}, {"Edit", Key::E}, {"Format", Key::M},
    {"View", Key::V}, {"Coding", Key::D}, {"Project", Key::P}, {"Layout", Key::L},
    {"Window", Key::W}, {"Advanced", Key::A}, {"Help", Key::H},
}};

// The ribbon tabs, the File-menu entries, then every command value: the File-menu entries and the
// commands come from the list of features, in other units, so the table is filled once, on first
// use, and never changes afterwards.
const std::vector<BindingTarget>& targets_table() {
    static const std::vector<BindingTarget> table = [] {
        std::vector<BindingTarget> out;
        out.reserve(kRibbonTabCount + kFileMenuEntryCount + all_commands().size());
        for (std::size_t t = 0; t < kRibbonTabCount; ++t) out.push_back(BindingTarget::menu(std::uint8_t(t)));
        for (const FileMenuEntry& e : file_menu_groups()) out.push_back(BindingTarget::file_menu(e.command));
        for (const Command& c : all_commands()) out.push_back(BindingTarget::of(c));
        return out;
    }();
    return table;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The flags are compared as numbers, and mac_cmd counts too, so a chord passes only as a bare key.
bool no_flags(const Chord& c) {
    return c.alt == 0 && c.ctrl == 0 && c.shift == 0 && c.mac_cmd == 0 && c.command == 0;
}

// Rule 4 of the conflict test: does the effective chord `e` hold the new chord `k`?
bool holds(const Chord& e, const Chord& k) {
    if (e.key != k.key || e.alt != k.alt || e.shift != k.shift) return false;
    // With mac_cmd in the new chord, the command flag is not compared; mac_cmd and an equal ctrl
    // decide.
    if (k.mac_cmd == 1) return e.mac_cmd == 1 && e.ctrl == k.ctrl;
    // A new chord without ctrl and command is held only by a chord that also lacks both, so F3
    // does not clash with Ctrl+F3.
    if (k.ctrl == 0 && k.command == 0) return e.ctrl == 0 && e.command == 0;
    // From here the test runs one way: the effective chord needs the flags the new one has and may
    // have more. A new chord with command alone is held by one with command and ctrl, but not the
    // reverse.
    if (k.ctrl == 1 && e.ctrl == 0) return false;
    if (k.command == 1 && e.command == 0) return false;
    return true;
}

// Commands and ribbon tabs share one group; File-menu access keys form the other, so a bare letter
// there never conflicts with a command's chord.
bool same_group(const BindingTarget& a, const BindingTarget& b) {
    return (a.kind == TargetKind::FileMenu) == (b.kind == TargetKind::FileMenu);
}

// Ctrl and command together count once and mac_cmd not at all, so the result runs from 0 to 3.
int modifier_count(const Chord& c) { return int(c.alt == 1) + int(c.shift == 1) + int(c.ctrl == 1 || c.command == 1); }

}  // namespace

std::span<const RibbonTabKey, kRibbonTabCount> ribbon_tab_keys() { return kRibbonTabs; }

std::string text_with_chord(std::string text, Command command, const KeyBindings& bindings) {
    const std::string chord = chord_display_text(bindings.chord_for_command(command));
    if (!chord.empty()) text += " (" + chord + ")";
    return text;
}
bool is_file_menu_command(Command command) {
    const auto entries = file_menu_groups();
    return std::any_of(entries.begin(), entries.end(), [&](const FileMenuEntry& e) { return e.command == command; });
}

// The match is exact, case included, unlike that of parse_id.
std::optional<BindingTarget> BindingTarget::menu_named(std::string_view tab_name) {
    for (std::size_t t = 0; t < kRibbonTabCount; ++t) {
        if (kRibbonTabs[t].tab == tab_name) return menu(std::uint8_t(t));
    }
    return std::nullopt;
}

std::string_view BindingTarget::tab_name() const {
    return kind == TargetKind::Menu && tab < kRibbonTabCount ? kRibbonTabs[tab].tab : std::string_view{};
}

// Only ASCII capitals are lowered, so tab 5, "Coding", gives "menu.coding". This text is what
// parse_id must read back.
std::string BindingTarget::id_text() const {
    switch (kind) {
    case TargetKind::Menu: {
        std::string out = "menu.";
        for (char c : tab_name()) out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return out;
    }
    case TargetKind::FileMenu:
        return "file_menu." + command.id_text();
    case TargetKind::Command:
        break;
    }
    return command.id_text();
}

// A matching prefix settles the kind: an unknown name after it gives none and is not tried as a
// command id. "menu.VIEW" reads as tab 4, because tab names ignore case, while command ids must
// match exactly.
std::optional<BindingTarget> BindingTarget::parse_id(std::string_view text) {
    if (text.starts_with("menu.")) {
        const std::string_view rest = text.substr(5);
        for (std::size_t t = 0; t < kRibbonTabCount; ++t) {
            if (equal_ignoring_ascii_case(rest, kRibbonTabs[t].tab)) return menu(std::uint8_t(t));
        }
        return std::nullopt;
    }
    if (text.starts_with("file_menu.")) {
        const auto c = Command::parse_id(text.substr(10));
        // A valid command that has no place in the File drop-down is refused, so a File-menu
        // target read from text names a real entry.
        if (c && is_file_menu_command(*c)) return file_menu(*c);
        return std::nullopt;
    }
    if (const auto c = Command::parse_id(text)) return of(*c);
    return std::nullopt;
}

Chord BindingTarget::default_chord() const {
    switch (kind) {
    case TargetKind::Menu:
        // Tabs open with Alt and their letter, Alt+V for View, while File-menu entries below use
        // the bare key.
        return tab < kRibbonTabCount ? Chord::of(kRibbonTabs[tab].letter, Modifiers{.alt = true}) : Chord::none();
    case TargetKind::FileMenu:
        for (const FileMenuEntry& e : file_menu_groups()) {
            if (e.command == command) return e.access ? Chord::of(*e.access) : Chord::none();
        }
        return Chord::none();
    case TargetKind::Command:
        break;
    }
    // The qualifier is needed: inside this member, the plain name would find the member itself,
    // which takes no argument.
    return quorvel::default_chord(command);
}

// Must agree with operator==, so equal targets hash alike. The kind sits from bit 24, the palette
// place from bit 32, and the tab or payload in the low bits: tab 4 gives 0x1000004.
std::size_t BindingTargetHash::operator()(const BindingTarget& t) const noexcept {
    std::size_t h = std::size_t(t.kind) << 24;
    if (t.kind == TargetKind::Menu) return h | t.tab;
    // The row's palette place, which no other row shares and which stays from run to run.
    if (t.command.row) h |= std::size_t(t.command.row->palette) << 32;
    // Equality ignores the payload of rows that carry none, so it must stay out of the hash for
    // them as well.
    if (t.command.carries_payload()) h |= t.command.payload;
    return h;
}

std::span<const BindingTarget> all_binding_targets() { return targets_table(); }

bool chord_allowed_for(const BindingTarget& target, const Chord& chord) {
    // No chord fits any target, since it stands for a removed binding.
    if (chord.is_none()) return true;
    const Key key = chord.key_value();
    if (target.kind == TargetKind::FileMenu) return no_flags(chord) && (is_digit(key) || is_letter(key));
    if (key == Key::Copy || key == Key::Cut || key == Key::Paste) return false;
    const bool clipboard_letter = key == Key::C || key == Key::V || key == Key::X;
    // With the command flag, C, V and X take no further modifier; with that flag alone they may go
    // to a command but not to a tab. Defaults do not pass through this function in chord_for, only
    // overrides read by build_binding_map do.
    if (clipboard_letter && chord.command == 1) {
        const bool others = chord.alt == 1 || chord.ctrl == 1 || chord.shift == 1 || chord.mac_cmd == 1;
        if (others) return false;
        if (target.kind == TargetKind::Menu) return false;
    }
    if ((key == Key::Insert || key == Key::Delete) && chord.shift == 1) return false;
    if (key == Key::Insert && (chord.ctrl == 1 || chord.command == 1)) return false;
    if (key == Key::Escape && no_flags(chord)) return false;
    return true;
}

Chord KeyBindings::chord_for(const BindingTarget& target) const {
    if (const auto it = map_.find(target); it != map_.end()) return it->second;
    return target.default_chord();
}

std::optional<std::pair<Command, Chord>> command_with_chord(const KeyBindings& bindings, Command command) {
    const Chord chord = bindings.chord_for_command(command);
    if (chord.is_none()) return std::nullopt;
    return std::pair{command, chord};
}

bool action_has_chord(const BindingTarget& target, const KeyBindings& bindings, const Chord& chord,
                      const BindingTarget& candidate) {
    // The target itself is skipped, so giving it the chord it already has reports no conflict.
    if (chord.is_none() || candidate == target || !same_group(target, candidate)) return false;
    const Chord effective = bindings.chord_for(candidate);
    if (effective.is_none()) return false;
    return holds(effective, chord);
}

std::vector<BindingTarget> targets_holding_chord(const KeyBindings& bindings, const BindingTarget& target,
                                                 const Chord& chord, bool reset) {
    std::vector<BindingTarget> out;
    if (chord.is_none()) return out;
    const Chord target_default = target.default_chord();
    for (const BindingTarget& candidate : all_binding_targets()) {
        if (!action_has_chord(target, bindings, chord, candidate)) continue;
        // Any stored entry ends this exception, even one equal to the default: only a candidate
        // still living on its default shares the letter.
        const bool keeps_own_default = reset && target.kind == TargetKind::FileMenu &&
                                       candidate.default_chord() == target_default && !bindings.has_entry(candidate);
        if (keeps_own_default) continue;
        out.push_back(candidate);
    }
    return out;
}

// Only the key is compared, not the modifiers held, and an empty enabled function counts as
// enabled.
std::optional<Command> file_menu_entry_for_key(const KeyBindings& bindings, Key key, Command command,
                                               const std::function<bool(Command)>& enabled) {
    const Chord chord = bindings.chord_for(BindingTarget::file_menu(command));
    if (chord.is_none() || chord.key_value() != key) return std::nullopt;
    if (enabled && !enabled(command)) return std::nullopt;
    return command;
}

std::vector<std::pair<Command, Chord>> all_commands_with_chords(const KeyBindings& bindings) {
    std::vector<std::pair<Command, Chord>> out;
    out.reserve(96);
    for (const Command& c : all_commands()) {
        if (auto pair = command_with_chord(bindings, c)) out.push_back(*pair);
    }
    // Stability keeps palette order among chords with equally many modifiers, so the result does
    // not vary between calls.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return modifier_count(a.second) > modifier_count(b.second);
    });
    return out;
}

// The order is that of a hash map, so nothing may depend on it. A removed binding is written as
// "none", which keeps the default hidden after reading back.
std::vector<std::pair<std::string, std::string>> key_binding_pairs(const KeyBindings& bindings) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(bindings.entries().size());
    for (const auto& [target, chord] : bindings.entries()) out.emplace_back(target.id_text(), chord_to_text(chord));
    return out;
}

std::vector<std::string> key_binding_lines(const KeyBindings& bindings) {
    std::vector<std::string> out;
    for (const auto& [id, chord] : key_binding_pairs(bindings)) out.push_back("key=" + id + "=" + chord);
    return out;
}

// Later "=" signs stay in the chord text: "find=ctrl+F" gives "find" and "ctrl+F".
std::optional<std::pair<std::string, std::string>> split_key_binding(std::string_view after_key) {
    const std::size_t eq = after_key.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(after_key.substr(0, eq)), std::string(after_key.substr(eq + 1))};
}

// Pairs are judged one by one, so a bad one costs only itself: "file_menu.save" with "ctrl+F" is
// dropped for its modifier. Two targets given the same chord both keep it, as no conflict test
// runs here.
KeyBindings build_binding_map(std::span<const std::pair<std::string, std::string>> pairs) {
    KeyBindings bindings;
    for (const auto& [id, chord_text] : pairs) {
        const auto target = BindingTarget::parse_id(id);
        if (!target) continue;
        const auto chord = parse_chord(chord_text);
        if (!chord) continue;
        if (!chord_allowed_for(*target, *chord)) continue;
        bindings.set(*target, *chord);
    }
    return bindings;
}

}  // namespace quorvel
