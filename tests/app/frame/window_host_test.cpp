// Which windows take which keys out of a frame's input in the keys step, and the commands the
// windows ask the host to run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/frame/frame_test_documents.h"
#include "app/frame/window_host.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/ui/window_frame.h"
#include "support/wait.h"

namespace quorvel {
namespace {

// Each value is a bit of its own, so one mask can open several windows: Paste | Palette is 1 + 4 =
// 5, and open_windows tests the bits one by one.
enum Open : unsigned { Paste = 1, Symbols = 2, Palette = 4, QuickOpen = 8, GoTo = 16 };

// What one window is expected to take. Here down is a number of presses while escape is a flag,
// and a key left out of the initializer keeps its default.
struct Taken {
    const char* window;
    ListKeys keys;
};

// With Paste | Palette, the paste history takes both plain Downs and Escape but reports down as 1.
// The palette then takes Shift+Down, so none of the four presses is left.
struct KeysCase {
    const char* name;
    unsigned open;
    std::vector<Taken> taken;   // every other window takes nothing
    std::size_t presses_left;   // of the frame's four presses (Down, Down, Shift+Down, Escape)
};

// The symbols branch dereferences active_document(), so a tab has to be added before this is
// called with that bit set.
void open_windows(App& app, unsigned open) {
    if (open & Paste) {
        auto& paste = app.windows.find<PasteHistoryWindow>();
        // One entry is recorded before the window opens, so its list is not empty.
        paste.history().record("copied");
        paste.open(app);
    }
    if (open & Symbols) {
        app.active_document()->language_override = std::uint8_t(LanguageTag::Python);
        app.windows.find<GotoSymbolWindow>().start(app);
    }
    if (open & Palette) app.windows.find<CommandPalette>().open();
    if (open & QuickOpen) app.windows.find<QuickOpenWindow>().open();
    if (open & GoTo) open_goto_window(app, GotoMode::Line);
}

// Adding the bool counts 1 for a key press and 0 for a release, typed text or any other kind of
// event.
std::size_t presses(const FrameInput& input) {
    std::size_t n = 0;
    for (const InputEvent& e : input.events) n += e.kind == InputKind::Key && e.pressed;
    return n;
}

TEST(WindowKeysTest, EachOpenWindowTakesItsKeysInTheHostsOrder) {
    const std::vector<KeysCase> cases = {
        {"nothing open leaves the keys to the view", 0, {}, 4},
        {"the palette takes every list key", Palette, {{"palette", {.down = 3, .escape = true}}}, 0},
        {"the palette before quick open", Palette | QuickOpen, {{"palette", {.down = 3, .escape = true}}}, 0},
        {"the palette before the go-to window", Palette | GoTo, {{"palette", {.down = 3, .escape = true}}}, 0},
        {"quick open before the go-to window", QuickOpen | GoTo, {{"quick-open", {.down = 3, .escape = true}}}, 0},
        {"the go-to window takes Escape only", GoTo, {{"goto", {.escape = true}}}, 3},
        // The paste history takes the presses without modifiers, counted once; the palette
        // after it finds Shift+Down.
        {"the paste history before the palette", Paste | Palette,
         {{"paste-history", {.down = 1, .escape = true}}, {"palette", {.down = 1}}}, 0},
        {"the symbols window before the palette", Symbols | Palette, {{"symbols", {.down = 3, .escape = true}}}, 0},
    };
    const char* const windows[] = {"paste-history", "symbols", "palette", "quick-open", "goto"};
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh App for each case keeps the windows opened by one case from taking keys in the
        // next.
        App app{RepaintNotifier{}};
        add_text_tab(app, "def f():\n    pass\n");
        open_windows(app, c.open);
        FrameInput input;
        input.events.push_back(InputEvent::key_press(Key::Down));
        input.events.push_back(InputEvent::key_press(Key::Down));
        input.events.push_back(InputEvent::key_press(Key::Down, Modifiers{.shift = true}));
        input.events.push_back(InputEvent::key_press(Key::Escape));

        const WindowKeys keys = take_window_keys(app, input);

        // All five windows are asked, not just those in taken: one without an entry there is
        // compared with a default ListKeys, which proves that it got nothing.
        for (const char* window : windows) {
            ListKeys expected;
            for (const Taken& t : c.taken) {
                // Going through string_view compares the characters; two bare const char* would
                // compare addresses.
                if (std::string_view(t.window) == window) expected = t.keys;
            }
            const ListKeys got = keys.for_window(window);
            EXPECT_EQ(got.up, expected.up) << window;
            EXPECT_EQ(got.down, expected.down) << window;
            EXPECT_EQ(got.enter, expected.enter) << window;
            EXPECT_EQ(got.escape, expected.escape) << window;
        }
        EXPECT_EQ(presses(input), c.presses_left);
        // The symbols' scan runs on a thread of its own: it ends before its App and the process do.
        GotoSymbolWindow& symbols = app.windows.find<GotoSymbolWindow>();
        // The deadline bounds the polling, so a scan that never finishes shows up in the
        // expectation after the loop. Where no scan is running, the loop body is skipped.
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
        while (symbols.scanning() && std::chrono::steady_clock::now() < until) {
            symbols.step({});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(symbols.scanning());
    }
}

// The command is put into the frame by hand. It is seen to run by the palette opening, and to run
// only once by the list being empty afterwards: a command left there would run again with the next
// call.
TEST(WindowKeysTest, CommandsTheWindowsAskForRunOnce) {
    App app{RepaintNotifier{}};
    add_text_tab(app, "text\n");
    WindowFrame frame;
    frame.commands.push_back(Command(cmd::kPalette));
    run_window_commands(app, frame);
    EXPECT_TRUE(app.windows.find<CommandPalette>().is_open());
    EXPECT_TRUE(frame.commands.empty()) << "a command asked for in one frame does not run again in the next";
}

}  // namespace
}  // namespace quorvel
