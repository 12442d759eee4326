/*
 * Checks how key events are matched to chords and taken out of a frame's input, how a batch of
 * pending events is cut into frames, and how lists, menus, the switcher and the clipboard read
 * their keys. The functions that consume keys edit input.events in place, so their tests look at
 * the answer and then at the events that remain and their order. Tests with many variants are
 * tables whose text is printed when a row fails. The modifier constants at the top are shared by
 * the tests, and frame_of builds the input where a whole frame is needed.
 */
#include "app/input/chord_match.h"

#include <gtest/gtest.h>

#include "app/ui/ui_context.h"

namespace quorvel {
namespace {

// The constants below fill Modifiers by position: alt first, ctrl second, shift third and command
// fifth. Reordering the members of Modifiers would change what they mean without a compile error.
const Modifiers kNone{};
const Modifiers kCtrl = Modifiers::control();  // Control sets ctrl and command here
// Ctrl with Shift or Alt sets both ctrl and command, like Modifiers::control(), so these stand for
// the same Ctrl key with one more modifier held.
const Modifiers kCtrlShift{false, true, true, false, true};
const Modifiers kCtrlAlt{true, true, false, false, true};
const Modifiers kShift{false, false, true, false, false};
const Modifiers kAlt{true, false, false, false, false};
// Ctrl and command set one at a time, to show which of the two bits a chord asks for. A raw ctrl
// chord accepts a press with both bits, while a chord with both accepts neither bit alone.
const Modifiers kRawCtrl{false, true, false, false, false};
const Modifiers kCommandOnly{false, false, false, false, true};

// Sets the events only. The frame's own modifiers keep their defaults, so a test that asks about
// held keys has to set input.modifiers afterwards.
FrameInput frame_of(std::vector<InputEvent> events) {
    FrameInput input;
    input.events = std::move(events);
    return input;
}

TEST(ChordRules, ExactAndLenientMatching) {
    // In this table an exact match is also a lenient one. The lenient rule lets extra Shift or Alt
    // pass, so Ctrl+K accepts Ctrl+Shift+K, but not extra Ctrl: Escape refuses Ctrl+Escape. Both
    // rules accept repeats and refuse releases.
    struct Case {
        const char* what;
        Chord chord;
        InputEvent event;
        bool exact;
        bool lenient;
    };
    const Chord ctrl_k = Chord::ctrl_of(Key::K);
    const std::vector<Case> cases = {
        {"Ctrl+K on Ctrl+K", ctrl_k, InputEvent::key_press(Key::K, kCtrl), true, true},
        {"Ctrl+K on Ctrl+Shift+K", ctrl_k, InputEvent::key_press(Key::K, kCtrlShift), false, true},
        {"Ctrl+K on Ctrl+Alt+K", ctrl_k, InputEvent::key_press(Key::K, kCtrlAlt), false, true},
        {"Ctrl+K on K", ctrl_k, InputEvent::key_press(Key::K), false, false},
        {"Ctrl+K on repeat", ctrl_k, InputEvent::key_press(Key::K, kCtrl, true), true, true},
        {"Ctrl+K on release", ctrl_k, InputEvent::key_release(Key::K, kCtrl), false, false},
        {"Ctrl+K on Ctrl+J", ctrl_k, InputEvent::key_press(Key::J, kCtrl), false, false},
        {"Ctrl+K on raw ctrl", ctrl_k, InputEvent::key_press(Key::K, kRawCtrl), false, false},
        {"raw ctrl on Ctrl", Chord::of(Key::F6, kRawCtrl), InputEvent::key_press(Key::F6, kCtrl), true, true},
        {"raw ctrl+command on command only", Chord::of(Key::F6, kCtrl), InputEvent::key_press(Key::F6, kCommandOnly), false, false},
        {"Escape on Shift+Escape", Chord::of(Key::Escape), InputEvent::key_press(Key::Escape, kShift), false, true},
        {"Escape on Ctrl+Escape", Chord::of(Key::Escape), InputEvent::key_press(Key::Escape, kCtrl), false, false},
        {"Alt+F on Alt+F", Chord::of(Key::F, kAlt), InputEvent::key_press(Key::F, kAlt), true, true},
        {"Alt+F on F", Chord::of(Key::F, kAlt), InputEvent::key_press(Key::F), false, false},
        {"mac cmd chord", Chord{0, 0, 0, 1, 0, std::uint8_t(Key::Q)}, InputEvent::key_press(Key::Q, kCtrl), false, false},
        {"text event", Chord::of(Key::A), InputEvent::typed("a"), false, false},
        {"no chord", Chord::none(), InputEvent::key_press(Key::Down), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_exact(c.event, c.chord), c.exact) << c.what;
        EXPECT_EQ(matches_lenient(c.event, c.chord), c.lenient) << c.what;
    }
    // ctrl_of and of with the control modifiers are two ways to write one chord and count as
    // equivalent. An added Shift makes another chord, and the empty chord does not equal a real
    // one.
    EXPECT_TRUE(chords_equivalent(ctrl_k, Chord::of(Key::K, kCtrl)));
    EXPECT_FALSE(chords_equivalent(ctrl_k, Chord::of(Key::K, kCtrlShift)));
    EXPECT_FALSE(chords_equivalent(ctrl_k, Chord::none()));
}

// Matching is exact here, so Ctrl+Shift+K stays while the press and the repeat of Ctrl+K both go:
// five events become three. A second call finds nothing left and returns false.
TEST(ConsumeChord, RemovesEveryMatchKeepsTheRestInOrder) {
    FrameInput input = frame_of({InputEvent::key_press(Key::K, kCtrl), InputEvent::typed("x"),
                                 InputEvent::key_press(Key::K, kCtrlShift), InputEvent::key_press(Key::K, kCtrl, true),
                                 InputEvent::typed("y")});
    std::vector<InputKind> removed;
    // The listener is told of each removed event. It holds a reference to removed, which therefore
    // has to stay alive while chords are consumed.
    input.set_removal_listener([&](const InputEvent& e) { removed.push_back(e.kind); });
    EXPECT_TRUE(consume_chord(input, Chord::ctrl_of(Key::K)));
    ASSERT_EQ(input.events.size(), 3u);
    EXPECT_EQ(input.events[0].text, "x");
    EXPECT_EQ(input.events[1].modifiers, kCtrlShift);
    EXPECT_EQ(input.events[2].text, "y");
    EXPECT_EQ(removed.size(), 2u);  // both presses, one consumption
    EXPECT_FALSE(consume_chord(input, Chord::ctrl_of(Key::K)));
}

TEST(ConsumeChord, AltFDropsTheTypedLetterInEitherCase) {
    FrameInput input = frame_of({InputEvent::key_press(Key::F, kAlt), InputEvent::typed("f"), InputEvent::typed("F"),
                                 InputEvent::typed("g"), InputEvent::typed("ff")});
    // Text goes when the whole of it is the chord's letter in either case: "f" and "F" are
    // dropped, while "g" and the two-letter "ff" stay.
    EXPECT_TRUE(chord_pressed_dropping_text(input, Chord::of(Key::F, kAlt)));
    ASSERT_EQ(input.events.size(), 2u);
    EXPECT_EQ(input.events[0].text, "g");
    EXPECT_EQ(input.events[1].text, "ff");

    // Either case applies to letters only. "+" is not another case of "=", even where both are on
    // one key, so it stays.
    input = frame_of({InputEvent::key_press(Key::Equals, kAlt), InputEvent::typed("="), InputEvent::typed("+")});
    EXPECT_TRUE(chord_pressed_dropping_text(input, Chord::of(Key::Equals, kAlt)));
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].text, "+");
}

// Ctrl+N and the typing after it in one slow frame: only text the chord's press typed goes with
// it; the letter typed later with a press of its own is the user's.
TEST(ConsumeChord, TheSameLetterTypedAfterTheChordStays) {
    using E = InputEvent;
    // The press of U ends the reach of the first Ctrl+N, so the "n" after the plain N press is
    // kept. The last "n" directly follows the second Ctrl+N and goes with it.
    FrameInput input = frame_of({E::key_press(Key::N, kCtrl), E::key_press(Key::U, {}), E::typed("u"),
                                 E::key_press(Key::N, {}), E::typed("n"), E::key_press(Key::N, kCtrl),
                                 E::typed("n")});
    EXPECT_TRUE(chord_pressed_dropping_text(input, Chord::ctrl_of(Key::N)));
    std::string typed;
    for (const E& e : input.events) typed += e.text;
    EXPECT_EQ(typed, "un");
    EXPECT_EQ(input.events.size(), 4u);  // U, "u", N, "n": both Ctrl+N presses and the second's text go
}

// Keys typed before a shortcut, or before a key a list takes (Up, Down, Enter, Escape), in one
// batch go to an earlier frame than that key, which the frame handles before the view and the
// fields take their typing.
TEST(FrameBatch, EndsBeforeAShortcutOrListKeyThatFollowsTyping) {
    using E = InputEvent;
    const E pointer = E::simple(InputKind::PointerMoved);
    // The number taken counts events from the front of the batch; the event at that index is the
    // first to wait for a later frame.
    struct Case {
        const char* what;
        std::vector<InputEvent> events;
        std::size_t taken;
    };
    // In the first case Shift+N, "N" and the release make 3, and Ctrl+N at index 3 waits. A
    // shortcut at the front is taken rather than held back, so Ctrl+N followed by Ctrl+W gives 1
    // and the batch still moves on. In these cases 0 comes only from an empty batch.
    const std::vector<Case> cases = {
        {"typing, then Ctrl+N and more typing",
         {E::key_press(Key::N, kShift), E::typed("N"), E::key_release(Key::N, kShift), E::key_press(Key::N, kCtrl),
          E::typed("h")},
         3},
        {"a shortcut first takes text without key presses after it, up to the next shortcut",
         {E::key_press(Key::N, kCtrl), E::typed("hello"), E::key_press(Key::W, kCtrl)},
         2},
        {"a shortcut first ends before the next key typed",
         {E::key_press(Key::F, kCtrl), E::key_release(Key::F, kCtrl), E::key_press(Key::Q, kShift), E::typed("Q")},
         2},
        {"the text of an AltGr chord stays with it",
         {E::key_press(Key::Q, kCtrlAlt), E::typed("@"), E::key_release(Key::Q, kCtrlAlt), E::key_press(Key::A), E::typed("a")},
         3},
        {"a paste right after a shortcut waits too",
         {E::key_press(Key::F, kCtrl), E::simple(InputKind::Paste)},
         1},
        {"shortcuts one after another", {E::key_press(Key::N, kCtrl), E::key_press(Key::W, kCtrl)}, 1},
        {"a copy ends before the tab switch after it: it copies from the tab it was pressed in",
         {E::simple(InputKind::Copy), E::key_release(Key::C, kCtrl), E::key_press(Key::Num1, kCtrlAlt)},
         2},
        {"a selection made by keys, then a copy: the copy sees the selection",
         {E::key_press(Key::End, kShift), E::simple(InputKind::Copy)},
         1},
        {"pastes one after another", {E::simple(InputKind::Paste), E::simple(InputKind::Paste)}, 1},
        {"typed text without its key event, then Alt+F", {E::typed("x"), E::key_press(Key::F, kAlt)}, 1},
        {"pointer and releases are not typing", {pointer, E::key_release(Key::A), E::key_press(Key::Z, kCtrl)}, 3},
        {"Shift alone is no shortcut", {E::typed("a"), E::key_press(Key::B, kShift), E::typed("B")}, 3},
        {"Ctrl+Shift after typing", {E::key_press(Key::Enter), E::key_press(Key::Z, kCtrlShift)}, 1},
        {"a query typed, then Enter: the list is to choose from what the query lists",
         {E::key_press(Key::G), E::typed("g"), E::key_release(Key::G), E::key_press(Key::Enter)},
         3},
        {"Down after typing, and Escape after Down",
         {E::typed("x"), E::key_press(Key::Down), E::key_press(Key::Escape)},
         1},
        {"Enter first goes with what follows but typing", {E::key_press(Key::Enter), E::key_release(Key::Enter), E::key_press(Key::A)}, 3},
        {"a function key after typing is a shortcut too",
         {E::key_press(Key::Down, kShift), E::key_release(Key::Down, kShift), E::key_press(Key::F9), E::typed("s")},
         2},
        {"a function key first ends before the next key", {E::key_press(Key::F9), E::key_release(Key::F9), E::key_press(Key::S)}, 2},
        {"Ctrl+Enter after typing is a shortcut too", {E::typed("a"), E::key_press(Key::Enter, kCtrl)}, 1},
        {"nothing pending", {}, 0},
    };
    // No earlier state is passed here, so the cut depends on the batch alone. The next test adds
    // what the last frame showed.
    for (const Case& c : cases) EXPECT_EQ(events_of_one_frame(c.events), c.taken) << c.what;
}

// The toolkit's widgets see one state a frame of each key and pointer button, and one Shift: a
// frame ends before a press that state would hide, so each press has its effect.
TEST(FrameBatch, EndsBeforeAPressTheToolkitsKeyStateWouldHide) {
    using E = InputEvent;
    // Builds a button press or release at a place. The place counts in the cases below: a release
    // at (9, 9) after a press at (5, 5) has to wait, while one at the same spot shares the frame.
    auto click = [](bool pressed, float x, float y, int button = 0) {
        E e = E::simple(InputKind::PointerButton);
        e.pressed = pressed, e.button = button, e.x = x, e.y = y;
        return e;
    };
    auto moved = [](float x, float y) {
        E e = E::simple(InputKind::PointerMoved);
        e.x = x, e.y = y;
        return e;
    };
    // Nothing is down and nothing is being let go, as if no earlier frame had left a key or button
    // to account for.
    ShownInput none;
    ShownInput enter_let_go;  // Enter pressed and let go within the last frame
    // Both bits together mean that the last frame still showed the key down although its release
    // has already come. A new press would look like the same hold, so it waits for a frame that
    // shows the key up.
    enter_let_go.down.set(std::size_t(Key::Enter));
    enter_let_go.releasing.set(std::size_t(Key::Enter));
    // Only down is set, so the key is still held. Its release is taken alone and a press after
    // that waits, which gives 1 for release then press.
    ShownInput left_held;
    left_held.down.set(std::size_t(Key::Left));
    ShownInput clicked_at_ten;  // a click let go within the last frame, at (10, 10)
    // Only button 0 is marked, so a click with button 1 at the same place is taken whole. The
    // position is kept because the pointer has to stay at (10, 10) for the frame that shows the
    // release: moving to (40, 40) gives 0.
    clicked_at_ten.button_releasing[0] = true;
    clicked_at_ten.x = clicked_at_ten.y = 10;
    struct Case {
        const char* what;
        ShownInput shown;
        std::vector<InputEvent> events;
        std::size_t taken;
    };
    // A result of 0 with events pending asks for a frame without events, after which the hidden
    // press can be seen. Within a batch the same rule cuts before the second press: L, "l", L, "l"
    // gives 2. Repeats of a held key are not new presses, so Backspace with two repeats stays
    // together as 3. Text may come before a key that a field acts on but not after it: "a" then
    // Backspace gives 2, Backspace then "a" gives 1.
    const std::vector<Case> cases = {
        {"Shift+Down twice", none,
         {E::key_press(Key::Down, kShift), E::key_release(Key::Down, kShift), E::key_press(Key::Down, kShift)}, 2},
        {"the same letter twice", none, {E::key_press(Key::L), E::typed("l"), E::key_press(Key::L), E::typed("l")}, 2},
        {"two different letters", none, {E::key_press(Key::A), E::typed("a"), E::key_press(Key::B), E::typed("b")}, 4},
        {"a key's repeats while held", none,
         {E::key_press(Key::Backspace), E::key_press(Key::Backspace, kNone, true), E::key_press(Key::Backspace, kNone, true)}, 3},
        {"a press of a key let go in the last frame: an empty frame shows it up", enter_let_go, {E::key_press(Key::Enter)}, 0},
        {"its release and other keys are no press", enter_let_go, {E::key_press(Key::B), E::typed("b")}, 2},
        {"released and pressed again after a frame that showed it down", left_held,
         {E::key_release(Key::Left), E::key_press(Key::Left)}, 1},
        {"a key held since a frame, pressed without a release, is taken", left_held, {E::key_press(Key::Left)}, 1},
        {"two keys a field acts on", none, {E::key_press(Key::Left), E::key_release(Key::Left), E::key_press(Key::Backspace)}, 2},
        {"text after a key a field acts on", none, {E::key_press(Key::Backspace), E::typed("a")}, 1},
        {"text before it, in the order the field takes them", none, {E::typed("a"), E::key_press(Key::Backspace)}, 2},
        {"a paste after a key a field acts on", none, {E::key_press(Key::Home), E::simple(InputKind::Paste)}, 1},
        {"Left, then Shift for a letter", none, {E::key_press(Key::Left), E::key_press(Key::B, kShift), E::typed("B")}, 1},
        {"a capital letter, then Left", none, {E::key_press(Key::B, kShift), E::typed("B"), E::key_press(Key::Left)}, 2},
        {"Shift+End after a capital", none, {E::key_press(Key::H, kShift), E::typed("H"), E::key_press(Key::End, kShift)}, 3},
        {"a second click", none, {click(true, 5, 5), click(false, 5, 5), click(true, 5, 5), click(false, 5, 5)}, 2},
        {"the pointer moving on after a click", none, {click(true, 5, 5), click(false, 5, 5), moved(40, 40)}, 2},
        {"the pointer moving to the click", none, {moved(1, 1), moved(5, 5), click(true, 5, 5), click(false, 5, 5)}, 4},
        {"a drag moves in frames after its press", none, {click(true, 5, 5), moved(6, 6), moved(7, 7)}, 1},
        {"a release elsewhere than the press", none, {click(true, 5, 5), click(false, 9, 9)}, 1},
        {"moving on from a click let go in the last frame", clicked_at_ten, {moved(40, 40)}, 0},
        {"pressing again where a click was let go", clicked_at_ten, {click(true, 10, 10)}, 0},
        {"the other button where a click was let go", clicked_at_ten, {click(true, 10, 10, 1), click(false, 10, 10, 1)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(events_of_one_frame(c.events, c.shown), c.taken) << c.what;
}

// The two peeking questions and consume_escape use the lenient rule, so they accept Shift, while
// the exact question does not. They are asked in this order because consume_escape removes the
// event the others look for.
TEST(QuickQuestions, PeekOrConsumeEnterAndEscape) {
    FrameInput input = frame_of({InputEvent::key_press(Key::Enter, kShift), InputEvent::key_press(Key::Escape, kShift)});
    EXPECT_TRUE(key_enter_pressed(input));
    EXPECT_TRUE(key_escape_pressed(input));
    EXPECT_EQ(input.events.size(), 2u);  // peeking removes nothing
    EXPECT_FALSE(escape_pressed_exact(input));  // Shift+Escape is not plain Escape
    EXPECT_TRUE(consume_escape(input));         // but Escape without Ctrl by the lenient rule
    EXPECT_FALSE(key_escape_pressed(input));

    // Ctrl+Escape is refused even by the lenient rule, so a shortcut on that chord is not eaten as
    // a plain Escape.
    input = frame_of({InputEvent::key_press(Key::Escape, kCtrl)});
    EXPECT_FALSE(consume_escape(input));
    // shift_held reads the modifiers of the frame, not those of its events: the only event here
    // carries Ctrl and no Shift.
    input.modifiers.shift = true;
    EXPECT_TRUE(shift_held(input));
}

// The repeat of Ctrl+J comes first but is not a fresh press, so Ctrl+Shift+P is the chord
// captured. The repeat, the text, the composition and the paste are removed all the same, which
// leaves one of six events.
TEST(CaptureChord, TakesFirstFreshPressAndSwallowsAllTyping) {
    FrameInput input = frame_of({InputEvent::key_press(Key::J, kCtrl, true), InputEvent::key_press(Key::P, kCtrlShift),
                                 InputEvent::typed("p"), InputEvent::simple(InputKind::Composition),
                                 InputEvent::simple(InputKind::Paste), InputEvent::simple(InputKind::PointerMoved)});
    const auto chord = capture_chord(input);
    // ASSERT leaves the test when there is no chord, so the dereference after it is reached only
    // with a value.
    ASSERT_TRUE(chord);
    EXPECT_EQ(*chord, Chord::of(Key::P, kCtrlShift));
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].kind, InputKind::PointerMoved);

    input = frame_of({InputEvent::typed("c"), InputEvent::simple(InputKind::Copy)});
    EXPECT_EQ(capture_chord(input), Chord::ctrl_of(Key::C));  // Ctrl+C arrived as a Copy event
    EXPECT_TRUE(input.events.empty());

    // Typed text alone names no chord but is still removed, so a letter typed during a capture
    // does not land in a field.
    input = frame_of({InputEvent::typed("z")});
    EXPECT_FALSE(capture_chord(input));
    EXPECT_TRUE(input.events.empty());
}

// Only looks at the events: their number is the same before and after each case.
TEST(FileMenuKey, LetterOrDigitAloneOrWithAltOnly) {
    struct Case {
        std::vector<InputEvent> events;
        std::optional<Chord> expected;
    };
    // Presses that do not qualify are passed over rather than ending the search, so Ctrl+O
    // followed by S gives S. Shift+O, F5 and a release give nothing.
    const std::vector<Case> cases = {
        {{InputEvent::key_press(Key::O)}, Chord::of(Key::O)},
        {{InputEvent::key_press(Key::Num3, kAlt)}, Chord::of(Key::Num3, kAlt)},
        {{InputEvent::key_press(Key::O, kCtrl), InputEvent::key_press(Key::S)}, Chord::of(Key::S)},
        {{InputEvent::key_press(Key::F5), InputEvent::key_press(Key::O, kShift)}, std::nullopt},
        {{InputEvent::key_release(Key::O)}, std::nullopt},
    };
    for (const auto& c : cases) {
        FrameInput input = frame_of(c.events);
        EXPECT_EQ(file_menu_key(input), c.expected);
        EXPECT_EQ(input.events.size(), c.events.size());
    }
}

TEST(SwitcherKeys, ConsumesItsKeysAndReadsCtrl) {
    // The chords ask for raw ctrl only, while the events carry ctrl and command together; these
    // still match, as in the matching table above. Shift tells the two chords apart, so
    // Ctrl+Shift+Tab sets prev_tab and not next_tab.
    const Chord next = Chord::of(Key::Tab, kRawCtrl);
    const Chord prev = Chord::of(Key::Tab, Modifiers{false, true, true, false, false});
    // Down is taken although Ctrl is held with it, unlike in list_navigation_keys, where a
    // modifier keeps a key from being taken. The plain A is none of the switcher's keys and stays.
    FrameInput input = frame_of({InputEvent::key_press(Key::Tab, kCtrlShift), InputEvent::key_press(Key::Down, kCtrl),
                                 InputEvent::key_press(Key::Enter), InputEvent::key_press(Key::A)});
    input.modifiers = kCtrl;
    SwitcherKeys keys = switcher_keys(input, next, prev);
    EXPECT_TRUE(keys.prev_tab);
    EXPECT_FALSE(keys.next_tab);
    EXPECT_TRUE(keys.down);
    EXPECT_FALSE(keys.up);
    EXPECT_TRUE(keys.enter);
    EXPECT_FALSE(keys.escape);
    EXPECT_TRUE(keys.ctrl_held);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].key, Key::A);

    // The new frame has default modifiers. The Escape event itself carries Ctrl, yet ctrl_held is
    // false because it comes from the frame.
    input = frame_of({InputEvent::key_press(Key::Escape, kCtrl)});
    keys = switcher_keys(input, next, prev);
    EXPECT_TRUE(keys.escape);
    EXPECT_FALSE(keys.ctrl_held);  // released
}

TEST(CommandChord, ClipboardSecondChordAndZoom) {
    // A chord in this list counts as pressed although no such key event is in the frame, which is
    // how a command bound to it can still run.
    const std::vector<Chord> swallowed = {Chord::ctrl_of(Key::C)};
    FrameInput input = frame_of({InputEvent::key_press(Key::Z, kCtrlShift), InputEvent::typed("z")});
    EXPECT_TRUE(command_chord_pressed(input, swallowed, Chord::ctrl_of(Key::C), std::nullopt));
    EXPECT_EQ(input.events.size(), 2u);  // a swallowed clipboard chord removes nothing
    EXPECT_FALSE(command_chord_pressed(input, {}, Chord::ctrl_of(Key::Y), std::nullopt));
    // The second chord is tried as well: Ctrl+Y is absent, but Ctrl+Shift+Z matches. The "z" typed
    // by that press is removed with it, so both events go.
    EXPECT_TRUE(command_chord_pressed(input, {}, Chord::ctrl_of(Key::Y), Chord::ctrl_of(Key::Z, true)));
    EXPECT_EQ(input.events.size(), 0u);

    // With the last argument true, the Plus key pressed with Ctrl+Shift stands for Ctrl+Equals.
    // The variant with one more modifier still fails, and it has to be asked first because a match
    // removes the press.
    input = frame_of({InputEvent::key_press(Key::Plus, kCtrlShift)});
    EXPECT_FALSE(command_chord_pressed(input, {}, Chord::ctrl_of(Key::Equals, false, true), std::nullopt, true));
    EXPECT_TRUE(command_chord_pressed(input, {}, Chord::ctrl_of(Key::Equals), std::nullopt, true));
    EXPECT_TRUE(input.events.empty());

    // With the last argument false, Plus and Equals are different keys, and an empty chord is not
    // pressed whatever the frame holds.
    input = frame_of({InputEvent::key_press(Key::Plus, kCtrl)});
    EXPECT_FALSE(command_chord_pressed(input, {}, Chord::ctrl_of(Key::Equals), std::nullopt, false));
    EXPECT_FALSE(command_chord_pressed(input, {}, Chord::none(), std::nullopt));
}

// A Copy, Paste or Cut event is dropped when its command no longer has its default chord. That
// default chord is put into swallowed, the kind of list command_chord_pressed accepts, so another
// command bound to Ctrl+C or Ctrl+X can answer to it.
TEST(ReboundClipboard, OnlyEventsWhoseCommandLeftItsDefaultChord) {
    auto frame = [] {
        return frame_of({InputEvent::simple(InputKind::Copy), InputEvent::simple(InputKind::Paste),
                         InputEvent::simple(InputKind::Cut)});
    };
    FrameInput input = frame();
    std::vector<Chord> swallowed;
    // paste is left at its default, so the Paste event is the one that stays.
    ClipboardBindings bindings;
    bindings.copy = Chord::ctrl_of(Key::Insert);  // rebound away
    bindings.cut = Chord::none();                 // unbound
    drop_rebound_clipboard_events(input, false, bindings, swallowed);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].kind, InputKind::Paste);
    EXPECT_EQ(swallowed, (std::vector<Chord>{Chord::ctrl_of(Key::C), Chord::ctrl_of(Key::X)}));

    input = frame();
    // Emptied by hand, so that the check at the end speaks for the second call alone.
    swallowed.clear();
    drop_rebound_clipboard_events(input, true, bindings, swallowed);  // text fields keep them
    EXPECT_EQ(input.events.size(), 3u);
    EXPECT_TRUE(swallowed.empty());
}

// Three presses of Down are all removed and answered as one; with Enter gone too, six events
// become two. Shift+Up is neither reported nor removed, so it is left for others along with the
// typed "q".
TEST(ListKeys, EachKeyOnceAndOnlyWithoutModifiers) {
    FrameInput input = frame_of({InputEvent::key_press(Key::Down), InputEvent::key_press(Key::Down),
                                 InputEvent::key_press(Key::Down), InputEvent::key_press(Key::Up, kShift),
                                 InputEvent::key_press(Key::Enter), InputEvent::typed("q")});
    const ListKeys keys = list_navigation_keys(input);
    EXPECT_TRUE(keys.down);
    EXPECT_FALSE(keys.up);
    EXPECT_TRUE(keys.enter);
    EXPECT_FALSE(keys.escape);
    ASSERT_EQ(input.events.size(), 2u);
    EXPECT_EQ(input.events[0].key, Key::Up);

    // A press of button 3 is read as going back in the history, and forward stays false.
    InputEvent back = InputEvent::simple(InputKind::PointerButton);
    back.button = 3;
    back.pressed = true;
    input = frame_of({back});
    // Set after the assignment above, which replaces the whole FrameInput and would clear the
    // files. The paths come back in the order they were dropped.
    input.dropped_files = {"/a", "/b", "/c"};
    EXPECT_TRUE(mouse_history_buttons(input).back);
    EXPECT_FALSE(mouse_history_buttons(input).forward);
    EXPECT_EQ(dropped_file_paths(input), (std::vector<std::string>{"/a", "/b", "/c"}));
}

}  // namespace
}  // namespace quorvel
