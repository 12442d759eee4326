// Rebinding keys: conflicts are unbound and named, "Clear", "Default" and "Reset all", the
// capture of new keys from the frame's input, the filter of the rows, where the rows stand from one
// frame to the next, and the stored form.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/shortcuts.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "app/find/search/search_commands.h"
#include "app/find/textops/edit_commands.h"
#include "app/input/input_events.h"
#include "app/tabs/file_commands.h"

namespace quorvel {
namespace {

class RebindTest : public ::testing::Test {
protected:
    App app{RepaintNotifier{}};
    ShortcutsWindow& window = app.windows.find<ShortcutsWindow>();
    ShortcutsState& state = window.state();
    int saves = 0;
    void SetUp() override {
        app.run.session_saving = true;
        app.services.save_session = [this](App&) { ++saves; };
        window.open();
    }
    Chord chord(Command c) const { return app.key_bindings.chord_for_command(c); }
    void bind(BindingTarget t, Chord c) { apply_rebinding(app, state, t, c, false); }
    // The map after a save and a start-up reading it back.
    KeyBindings reloaded() const {
        const auto pairs = key_binding_pairs(app.key_bindings);
        return build_binding_map(pairs);
    }
};

TEST_F(RebindTest, ANewChordIsTakenFromItsHoldersWhoAreNamed) {
    bind(BindingTarget::of(cmd::kFind), Chord::ctrl_of(Key::G));
    EXPECT_EQ(chord(cmd::kFind), Chord::ctrl_of(Key::G));
    EXPECT_TRUE(chord(cmd::kGotoLine).is_none());
    ASSERT_TRUE(state.notice.has_value());
    EXPECT_EQ(*state.notice, "Ctrl+G was reassigned from Go to line\xE2\x80\xA6.");
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(reloaded().chord_for_command(cmd::kGotoLine).is_none()) << "still unbound after a restart";
    EXPECT_EQ(reloaded().chord_for_command(cmd::kFind), Chord::ctrl_of(Key::G));

    // Two holders are named in candidate order; a menu target by its tab name.
    const Chord k = Chord::ctrl_of(Key::K, false, true);
    app.key_bindings.set(BindingTarget::of(cmd::kReplace), k);
    app.key_bindings.set(BindingTarget::of(cmd::kFind), k);
    bind(BindingTarget::of(cmd::kCopy), k);
    EXPECT_EQ(*state.notice, "Ctrl+Alt+K was reassigned from Find\xE2\x80\xA6, Replace\xE2\x80\xA6.");
    bind(BindingTarget::of(cmd::kFind), Chord::of(Key::F, Modifiers{.alt = true}));
    EXPECT_EQ(*state.notice, "Alt+F was reassigned from File.");
    EXPECT_TRUE(app.key_bindings.chord_for(BindingTarget::menu(0)).is_none());

    // A binding without conflict clears the notice.
    bind(BindingTarget::of(cmd::kFont), Chord::ctrl_of(Key::F11, true, true));
    EXPECT_FALSE(state.notice.has_value());
}

TEST_F(RebindTest, ClearDefaultAndResetAll) {
    state.notice = "earlier";
    bind(BindingTarget::of(cmd::kGotoLine), Chord::none());  // "Clear"
    EXPECT_TRUE(chord(cmd::kGotoLine).is_none());
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_EQ(chord(cmd::kFind), Chord::ctrl_of(Key::F)) << "nothing else unbound";
    const auto lines = key_binding_lines(app.key_bindings);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "key=goto_line=none");

    // Meanwhile Find takes Ctrl+G; "Default" on GotoLine takes it back and says so.
    bind(BindingTarget::of(cmd::kFind), Chord::ctrl_of(Key::G));
    apply_rebinding(app, state, BindingTarget::of(cmd::kGotoLine), Chord::ctrl_of(Key::G), true);
    EXPECT_FALSE(app.key_bindings.has_entry(BindingTarget::of(cmd::kGotoLine)));
    EXPECT_EQ(chord(cmd::kGotoLine), Chord::ctrl_of(Key::G));
    EXPECT_TRUE(chord(cmd::kFind).is_none());
    EXPECT_EQ(*state.notice, "Ctrl+G was reassigned from Find\xE2\x80\xA6.");

    // "Default" on a File-menu key gives back its letter and leaves the other entries' own.
    const BindingTarget close_others = BindingTarget::file_menu(cmd::kCloseOthers);
    bind(close_others, Chord::of(Key::Z));
    apply_rebinding(app, state, close_others, close_others.default_chord(), true);
    EXPECT_EQ(app.key_bindings.chord_for(close_others), Chord::of(Key::E));
    EXPECT_EQ(app.key_bindings.chord_for(BindingTarget::file_menu(cmd::kSaveSelection)), Chord::of(Key::T));

    // Access letters and command chords never take from each other.
    bind(BindingTarget::file_menu(cmd::kSave), Chord::of(Key::W));
    bind(BindingTarget::of(cmd::kUndo), Chord::of(Key::N));
    EXPECT_EQ(app.key_bindings.chord_for(BindingTarget::file_menu(cmd::kNew)), Chord::of(Key::N));

    // "Reset all" empties the map, ends a capture and saves, also when nothing was overridden.
    state.notice = "x";
    state.capture = BindingTarget::of(cmd::kFind);
    int before = saves;
    reset_all_bindings(app, state);
    EXPECT_TRUE(app.key_bindings.entries().empty());
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_FALSE(state.capture.has_value());
    EXPECT_EQ(saves, before + 1);
    reset_all_bindings(app, state);
    EXPECT_TRUE(app.key_bindings.entries().empty());
    EXPECT_EQ(saves, before + 2);
}

FrameInput pressed(Key key, Modifiers m = {}) {
    FrameInput input;
    input.events.push_back(InputEvent::key_press(key, m));
    input.events.push_back(InputEvent::key_release(key, m));
    InputEvent text;
    text.kind = InputKind::Text;
    text.text = "x";
    input.events.push_back(text);
    return input;
}

TEST_F(RebindTest, CaptureTakesTheFirstKeyPressAndNothingElseSeesIt) {
    const Modifiers ctrl_shift{.ctrl = true, .shift = true, .command = true};
    state.capture = BindingTarget::of(cmd::kFind);
    FrameInput input = pressed(Key::F, ctrl_shift);
    window.take_keys(app, input);
    EXPECT_TRUE(input.events.empty()) << "the press, its release and its text are gone";
    EXPECT_FALSE(state.capture.has_value());
    EXPECT_EQ(chord(cmd::kFind), Chord::ctrl_of(Key::F, true)) << "stored with the command flag alone";

    // The tab-stepping commands keep Ctrl beside the command flag.
    state.capture = BindingTarget::of(cmd::kNextTab);
    input = pressed(Key::F9, Modifiers{.ctrl = true, .command = true});
    window.take_keys(app, input);
    EXPECT_EQ(chord(cmd::kNextTab), Chord::of(Key::F9, Modifiers{.ctrl = true, .command = true}));

    // Refused keys leave a notice and the capture waits on.
    struct Refusal {
        BindingTarget target;
        Key key;
        Modifiers mods;
        const char* notice;
    };
    const Refusal refusals[] = {
        {BindingTarget::menu(1), Key::C, {.ctrl = true, .command = true}, "That key is reserved."},
        {BindingTarget::file_menu(cmd::kSave), Key::S, {.ctrl = true, .command = true},
         "Press one letter or number for a File menu access key."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.notice);
        state.capture = r.target;
        input = pressed(r.key, r.mods);
        const KeyBindings before = app.key_bindings;
        window.take_keys(app, input);
        EXPECT_TRUE(input.events.empty());
        ASSERT_TRUE(state.capture.has_value());
        EXPECT_EQ(*state.capture, r.target);
        ASSERT_TRUE(state.notice.has_value());
        EXPECT_EQ(*state.notice, r.notice);
        EXPECT_EQ(app.key_bindings.entries().size(), before.entries().size());
    }

    // Escape ends only the capture; a second Escape closes the window and forgets the filter.
    state.filter = "find";
    input = pressed(Key::Escape);
    window.take_keys(app, input);
    window.apply(app);
    EXPECT_FALSE(state.capture.has_value());
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_TRUE(state.open);
    input = pressed(Key::Escape, {.shift = true});
    window.take_keys(app, input);
    window.apply(app);
    EXPECT_TRUE(state.open) << "only a plain Escape closes the window";
    input = pressed(Key::Escape);
    window.take_keys(app, input);
    window.apply(app);
    EXPECT_FALSE(state.open);
    EXPECT_TRUE(state.filter.empty());
}

// The list is laid out for the rows each frame draws: when the filter narrows it to one row or
// the row's keys change, the row's button stands in the first frame that shows it where the
// frames after keep it. The frame after may come only when the pointer moves, so a press where
// the first frame showed the button has to land on it.
TEST_F(RebindTest, ARowsButtonStaysWhereItsFirstFrameShowsIt) {
    const BindingTarget* font = nullptr;
    for (const BindingTarget& t : all_binding_targets()) {
        if (t.id_text() == "font") font = &t;
    }
    ASSERT_NE(font, nullptr);
    test::HeadlessUi ui;
    const auto draw = [&] {
        test::draw_window(window, std::as_const(app));
        window.apply(app);
    };
    const auto frame = [&] { ui.frame(draw); };
    const auto place = [&]() -> std::optional<std::array<float, 4>> {
        const ProbeItem* item = ui.probe().find("shortcuts/bind/font");
        if (!item || !item->visible) return std::nullopt;
        return std::array<float, 4>{item->x0, item->y0, item->x1, item->y1};
    };
    ASSERT_TRUE(ui.frames_until(draw, [&] {
        const ProbeItem* filter = ui.probe().find("shortcuts/filter");
        return filter && filter->visible;
    }));
    for (int i = 0; i < 3; ++i) frame();

    // Typed into the filter: the frame whose field first holds the text lists only the row it
    // finds, where the next frame keeps it.
    ASSERT_TRUE(ui.click("shortcuts/filter"));
    ui.type("fon");
    ASSERT_TRUE(ui.frames_until(draw, [&] {
        const ProbeItem* filter = ui.probe().find("shortcuts/filter");
        return filter && filter->text == "fon";
    }));
    std::vector<std::string> listed;
    for (const ProbeItem& item : ui.probe().items()) {
        if (item.id.starts_with("shortcuts/bind/")) listed.push_back(item.id);
    }
    EXPECT_EQ(listed, std::vector<std::string>{"shortcuts/bind/font"});
    const auto typed = place();
    ASSERT_TRUE(typed.has_value());
    frame();
    EXPECT_EQ(place(), typed);

    // Changes of the row itself.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the row captures", [&] { state.capture = *font; }},
        {"the row gets long keys", [&] { bind(*font, Chord::of(Key::F12, Modifiers{.alt = true, .ctrl = true, .shift = true, .command = true})); }},
        {"the row's keys are cleared", [&] { bind(*font, Chord::none()); }},
        {"the row captures again", [&] { state.capture = *font; }},
        {"the row gets short keys", [&] { bind(*font, Chord::of(Key::F2)); state.capture.reset(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        frame();
        const auto first = place();
        ASSERT_TRUE(first.has_value());
        frame();
        EXPECT_EQ(place(), first);
    }
}

TEST(ShortcutRowsTest, TheFilterFindsRowsByWordsKeysAndTheDash) {
    KeyBindings bindings;
    const auto rows = [&](std::string_view filter) {
        std::vector<std::string> out;
        for (const BindingTarget& t : all_binding_targets()) {
            if (text_matches_words(filter, binding_row_search_text(bindings, t))) out.push_back(binding_row_label(t));
        }
        return out;
    };
    const auto all = rows("");
    ASSERT_EQ(all.size(), kRibbonTabCount + kFileMenuEntryCount + all_commands().size());
    EXPECT_EQ(all.front(), "Open menu: File");
    EXPECT_EQ(all[kRibbonTabCount], "File menu access key: New");
    EXPECT_EQ(binding_chord_text(bindings, BindingTarget::menu(0)), "Alt+F");
    for (const char* f : {"alt+h", "ALT+H"}) {
        SCOPED_TRACE(f);
        const auto found = rows(f);
        EXPECT_NE(std::find(found.begin(), found.end(), "Open menu: Help"), found.end());
    }
    const auto dashed = rows("\xE2\x80\x94");
    EXPECT_NE(std::find(dashed.begin(), dashed.end(), "File menu access key: Open folder\xE2\x80\xA6"), dashed.end());
    EXPECT_EQ(std::find(dashed.begin(), dashed.end(), "Home: Find\xE2\x80\xA6"), dashed.end());
    const auto access = rows("access");
    EXPECT_GE(access.size(), kFileMenuEntryCount);
    EXPECT_EQ(access.front(), "File menu access key: New");
    bindings.set(BindingTarget::of(cmd::kFind), Chord::none());
    EXPECT_EQ(binding_chord_text(bindings, BindingTarget::of(cmd::kFind)), "\xE2\x80\x94");
}

}  // namespace
}  // namespace quorvel
