// Binding targets, the override map, which chords each target may take, the conflict test and
// the key lines of the state file.
#include "app/commands/bindings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/commands/chord_text.h"
#include "app/comparison/compare/compare_commands.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/search_commands.h"
#include "app/find/textops/edit_commands.h"
#include "app/appearance/view_commands.h"
#include "app/logs/tools/logtools_commands.h"
#include "app/ops/code/code_commands.h"
#include "app/side/properties/properties_commands.h"
#include "app/tabs/file_commands.h"

namespace quorvel {
namespace {

// A text that doesn't parse fails the test with that text but doesn't stop it: the helper returns
// no chord instead of dereferencing an empty optional.
Chord chord(const char* text) {
    auto c = parse_chord(text);
    EXPECT_TRUE(c) << text;
    return c ? *c : Chord::none();
}

// The flags come in the order command, ctrl, shift, alt, which is not the order of the Modifiers
// initialiser. Command and ctrl are separate modifiers: (Key::C, true) is command+C, and (Key::C,
// false, true) is the physical Control key with C.
Chord with_flags(Key key, bool command, bool ctrl = false, bool shift = false, bool alt = false) {
    return Chord::of(key, Modifiers{.alt = alt, .ctrl = ctrl, .shift = shift, .command = command});
}

TEST(BindingTargets, IdsParseAndDefaults) {
    const auto file = BindingTarget::menu_named("File");
    ASSERT_TRUE(file);
    // The tab's name is matched in any case, but the prefix is not: "Menu.file" is among the
    // refused ids below.
    for (const char* id : {"menu.FILE", "menu.File", "menu.file"}) EXPECT_EQ(BindingTarget::parse_id(id), file) << id;
    // A known name is not enough, it must belong to the prefix: "find" parses alone as a command,
    // yet is neither a ribbon tab nor a File-menu entry, so "menu.find" and "file_menu.find" are
    // both refused.
    for (const char* id : {"menu.files", "menu.", "Menu.file", "menu.find", "file_menu.reopen_closed_file",
                           "file_menu.find", "nosuchcommand", ""}) {
        EXPECT_FALSE(BindingTarget::parse_id(id)) << id;
    }
    EXPECT_EQ(BindingTarget::parse_id("file_menu.save_selection"), BindingTarget::file_menu(cmd::kSaveSelection));
    EXPECT_EQ(BindingTarget::parse_id("find"), BindingTarget::of(cmd::kFind));
    EXPECT_EQ(BindingTarget::menu_named("Advanced")->id_text(), "menu.advanced");
    EXPECT_EQ(BindingTarget::file_menu(cmd::kGotoFile).id_text(), "file_menu.goto_file");
    // A command that carries a value has it after a dot in the id, so each value is a target of
    // its own.
    EXPECT_EQ(BindingTarget::of(cmd::goto_tab(3)).id_text(), "goto_tab.3");

    // With no entries in the map, chord_for falls back to the target's default, which may itself
    // be no chord, as for Properties in the File menu.
    const KeyBindings empty;
    EXPECT_EQ(chord_to_text(empty.chord_for(*BindingTarget::menu_named("Home"))), "alt+O");
    EXPECT_EQ(chord_to_text(empty.chord_for(BindingTarget::file_menu(cmd::kCloseAll))), "F");
    EXPECT_TRUE(empty.chord_for(BindingTarget::file_menu(cmd::kProperties)).is_none());

    // The ribbon tabs, the File-menu entries, then every command value.
    const auto targets = all_binding_targets();
    // The size is asserted, not just expected, because the checks below index into the list by
    // these same counts.
    ASSERT_EQ(targets.size(), kRibbonTabCount + kFileMenuEntryCount + all_commands().size());
    std::set<std::string> ids;
    for (const BindingTarget& t : targets) {
        // Ids are the names under which bindings are stored, so two targets with one id would
        // overwrite each other, and an id that parsed to another target would move the binding.
        EXPECT_TRUE(ids.insert(t.id_text()).second) << t.id_text();
        EXPECT_EQ(BindingTarget::parse_id(t.id_text()), t) << t.id_text();
    }
    EXPECT_EQ(targets[0], file);
    EXPECT_EQ(targets[kRibbonTabCount], BindingTarget::file_menu(cmd::kNew));
    EXPECT_EQ(targets[kRibbonTabCount + kFileMenuEntryCount], BindingTarget::of(cmd::kNew));
    for (std::size_t i = 0; i < all_commands().size(); ++i)
        EXPECT_EQ(targets[kRibbonTabCount + kFileMenuEntryCount + i], BindingTarget::of(all_commands()[i])) << i;
}

TEST(KeyBindingsMap, RemovedBindingHidesTheDefault) {
    KeyBindings b;
    // A stored "none" is an entry in its own right and wins over the default ctrl+F. Only reset,
    // which drops the entry, brings the default back.
    b.set(BindingTarget::of(cmd::kFind), Chord::none());
    EXPECT_TRUE(b.chord_for_command(cmd::kFind).is_none());
    EXPECT_FALSE(command_with_chord(b, cmd::kFind));
    b.reset(BindingTarget::of(cmd::kFind));
    EXPECT_EQ(chord_to_text(b.chord_for_command(cmd::kFind)), "ctrl+F");
}

TEST(ChordAllowed, Table) {
    const BindingTarget copy = BindingTarget::of(cmd::kCopy), find = BindingTarget::of(cmd::kFind);
    const BindingTarget edit = *BindingTarget::menu_named("Edit");
    const BindingTarget open = BindingTarget::file_menu(cmd::kOpen);
    struct Case {
        const char* what;
        BindingTarget target;
        Chord chord;
        bool allowed;
    };
    // What is allowed depends on the kind of target as well as the chord. Command+C suits any of
    // the commands here but not a ribbon tab, and a File-menu entry takes a bare letter or digit,
    // refused as soon as shift or alt is added. For Escape and Delete the modifier decides:
    // alt+Escape and command+Delete pass, while plain Escape and shift+Delete do not.
    const Case cases[] = {
        {"command+C for Copy", copy, with_flags(Key::C, true), true},
        {"command+C for Find", find, with_flags(Key::C, true), true},
        {"command+C for a tab", edit, with_flags(Key::C, true), false},
        {"command+shift+C", find, with_flags(Key::C, true, false, true), false},
        {"command+ctrl+C", copy, with_flags(Key::C, true, true), false},
        {"raw ctrl+C", find, with_flags(Key::C, false, true), true},
        {"alt+C", edit, with_flags(Key::C, false, false, false, true), true},
        {"shift+Delete", find, with_flags(Key::Delete, false, false, true), false},
        {"shift+Insert", find, with_flags(Key::Insert, false, false, true), false},
        {"command+Insert", find, with_flags(Key::Insert, true), false},
        {"ctrl+Insert", find, with_flags(Key::Insert, false, true), false},
        {"Escape", find, Chord::of(Key::Escape), false},
        {"command+Delete", find, with_flags(Key::Delete, true), true},
        {"alt+Escape", edit, with_flags(Key::Escape, false, false, false, true), true},
        {"F5", find, Chord::of(Key::F5), true},
        {"Paste key", find, Chord::of(Key::Paste), false},
        {"command+Paste key", find, with_flags(Key::Paste, true), false},
        {"Q for File menu", open, Chord::of(Key::Q), true},
        {"7 for File menu", open, Chord::of(Key::Num7), true},
        {"shift+Q for File menu", open, with_flags(Key::Q, false, false, true), false},
        {"alt+Q for File menu", open, with_flags(Key::Q, false, false, false, true), false},
        {"F4 for File menu", open, Chord::of(Key::F4), false},
        {"Space for File menu", open, Chord::of(Key::Space), false},
    };
    for (const Case& c : cases) EXPECT_EQ(chord_allowed_for(c.target, c.chord), c.allowed) << c.what;
}

TEST(Conflicts, TargetsHoldingChord) {
    // The map is empty, so every holder found through it has the chord by default.
    const KeyBindings b;
    auto holders = [&](BindingTarget t, Chord c, bool reset = false) { return targets_holding_chord(b, t, c, reset); };
    EXPECT_EQ(holders(BindingTarget::of(cmd::kReplace), chord("ctrl+F")), std::vector{BindingTarget::of(cmd::kFind)});
    // Commands and ribbon tabs compete for the same chords: a command asking for alt+F meets the
    // File tab. The bare F on the next line meets only the File-menu entry that has it as its
    // letter.
    EXPECT_EQ(holders(BindingTarget::of(cmd::kFind), chord("alt+F")), std::vector{*BindingTarget::menu_named("File")});
    EXPECT_EQ(holders(BindingTarget::file_menu(cmd::kOpen), chord("F")), std::vector{BindingTarget::file_menu(cmd::kCloseAll)});
    // Having no chord is never a conflict, although several targets may be without one.
    EXPECT_TRUE(holders(BindingTarget::of(cmd::kFind), Chord::none()).empty());
    // The physical Control key and the command modifier are told apart in either direction.
    EXPECT_TRUE(holders(BindingTarget::of(cmd::kFind), chord("rawctrl+F4")).empty());
    EXPECT_TRUE(holders(BindingTarget::of(cmd::kFind), chord("ctrl+F6")).empty());
    // Next tab sits on the physical Control key, so rawctrl+F6 finds it while ctrl+F6, the command
    // modifier, finds nobody.
    EXPECT_EQ(holders(BindingTarget::of(cmd::kFind), chord("rawctrl+F6")), std::vector{BindingTarget::of(cmd::kNextTab)});

    // Resetting CloseOthers to its default E takes E from a File-menu entry the person gave it.
    EXPECT_TRUE(holders(BindingTarget::file_menu(cmd::kCloseOthers), chord("E"), true).empty());
    KeyBindings person;
    // The entry's default letter is T, so it holds E only through this override.
    person.set(BindingTarget::file_menu(cmd::kSaveSelection), chord("E"));
    EXPECT_EQ(targets_holding_chord(person, BindingTarget::file_menu(cmd::kCloseOthers), chord("E"), true),
              std::vector{BindingTarget::file_menu(cmd::kSaveSelection)});
}

TEST(KeyLines, BuildFromStoredPairs) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"find", "ctrl+Shift"},          // no such key
        {"nosuchcommand", "ctrl+F"},     // no such target
        {"menu.edit", "ctrl+C"},         // refused for a tab
        {"file_menu.save", "ctrl+S"},    // not a plain letter
        {"save_as", "shift+F12"},
        {"menu.view", "none"},
        {"zen", "ctrl+J"},
        {"zen", "ctrl+K"},
        {"file_menu.save", "S"},
    };
    // Nine pairs give four entries: the first four are dropped as their notes say, and the two
    // "zen" pairs share one entry.
    const KeyBindings b = build_binding_map(pairs);
    EXPECT_EQ(b.entries().size(), 4u);
    // A refused pair leaves no entry at all, so the target keeps its default rather than losing
    // its chord.
    EXPECT_FALSE(b.has_entry(BindingTarget::of(cmd::kFind)));
    EXPECT_FALSE(b.has_entry(*BindingTarget::menu_named("Edit")));
    EXPECT_EQ(chord_to_text(b.chord_for_command(cmd::kSaveAs)), "shift+F12");
    EXPECT_TRUE(b.chord_for(*BindingTarget::menu_named("View")).is_none());
    // When a target is named twice the later pair wins, ctrl+K over ctrl+J. Likewise the refused
    // ctrl+S for Save does not stand in the way of the S that follows.
    EXPECT_EQ(chord_to_text(b.chord_for_command(cmd::kZen)), "ctrl+K");
    EXPECT_EQ(chord_to_text(b.chord_for(BindingTarget::file_menu(cmd::kSave))), "S");

    std::vector<std::pair<std::string, std::string>> read_back;
    for (const std::string& line : key_binding_lines(b)) {
        ASSERT_TRUE(line.starts_with("key=")) << line;
        // Skips the four characters of "key=", which the assertion above has made sure are there.
        const auto pair = split_key_binding(std::string_view(line).substr(4));
        ASSERT_TRUE(pair) << line;
        read_back.push_back(*pair);
    }
    const KeyBindings again = build_binding_map(read_back);
    // Entries are compared, not chords, so the "none" of the View tab must survive the round trip
    // as an entry too.
    EXPECT_EQ(again.entries(), b.entries());
    EXPECT_EQ(build_binding_map(key_binding_pairs(b)).entries(), b.entries());
    EXPECT_FALSE(split_key_binding("find"));
    // The split is at the first "=", since a chord may itself end in one; splitting at the last
    // would leave the name "find=ctrl+" and an empty chord.
    EXPECT_EQ(split_key_binding("find=ctrl+=")->second, "ctrl+=");
}

TEST(FileMenuKeys, EntryForKeyNeedsTheLetterAndEnabled) {
    KeyBindings b;
    auto always = [](Command) { return true; };
    // The entry is returned only if the key is its letter and the predicate accepts the command.
    // Properties has no default letter, so P finds nothing even with everything enabled.
    EXPECT_EQ(file_menu_entry_for_key(b, Key::S, cmd::kSave, always), Command(cmd::kSave));
    EXPECT_FALSE(file_menu_entry_for_key(b, Key::A, cmd::kSave, always));
    EXPECT_FALSE(file_menu_entry_for_key(b, Key::S, cmd::kSave, [](Command) { return false; }));
    EXPECT_FALSE(file_menu_entry_for_key(b, Key::P, cmd::kProperties, always));
    EXPECT_EQ(file_menu_groups().size(), 18u);
}

// A letter shared by two entries takes two presses and Enter: every default letter is one entry's.
TEST(FileMenuKeys, DefaultLettersAreDistinct) {
    std::map<Key, Command> seen;
    for (const FileMenuEntry& e : file_menu_groups()) {
        // Entries without a letter can't clash and are passed over.
        if (!e.access) continue;
        // On a repeated letter emplace keeps the first entry and returns an iterator to it, which
        // lets the message name both commands.
        const auto [at, added] = seen.emplace(*e.access, e.command);
        EXPECT_TRUE(added) << key_name(*e.access) << " is the letter of " << at->second.id_text() << " and "
                           << e.command.id_text();
    }
    EXPECT_EQ(BindingTarget::file_menu(cmd::kSaveSelection).default_chord(), Chord::of(Key::T));
}

// Hover texts name the chord the person would press: the binding in force, never a fixed text.
TEST(HoverChords, TextWithChordFollowsTheBindings) {
    KeyBindings b;
    // The shown text has its own order of modifiers: shift+alt+F8 is displayed as Alt+Shift+F8.
    b.set(BindingTarget::of(cmd::kNextDiff), chord("shift+alt+F8"));
    b.set(BindingTarget::of(cmd::kFindNext), Chord::none());
    struct Case {
        Command command;
        const char* shown;
    };
    // A command without a chord, whether removed by the person or never given one, shows the bare
    // text with no empty brackets.
    const Case cases[] = {
        {cmd::kFindPrev, "Go (Ctrl+F3)"},          // the default chord
        {cmd::kFilter, "Go (Ctrl+Alt+F)"},
        {cmd::kFold, "Go (Ctrl+Shift+{)"},
        {cmd::kNextDiff, "Go (Alt+Shift+F8)"},      // the person's binding
        {cmd::kFindNext, "Go"},                     // a removed binding
        {cmd::kPatterns, "Go"},                     // no chord at all
    };
    for (const Case& c : cases) EXPECT_EQ(text_with_chord("Go", c.command, b), c.shown) << c.command.id_text();
}

}  // namespace
}  // namespace quorvel
