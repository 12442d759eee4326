// The window layer end to end on a real (virtual) display: run through run_under_xvfb.sh.
// Without a display every test here is skipped.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/shell/placement.h"
#include "app/frame/app_frame.h"
#include "app/input/chord_match.h"
#include "app/status.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/shell/screenshot.h"
#include "app/ui/error.h"
#include "view/fonts/fallback_fonts.h"
#include "view/fonts/user_font.h"
#include "view/text_layer.h"
#include "app/shell/window_session.h"
#include "i18n.h"
#include "utf8.h"
#include "jobs/channel.h"
#include "support/program_window.h"
#include "support/run_tool.h"
#include "support/wait.h"

// Last: the X headers it pulls in define macros (None, Status, Bool…) that would clash above.
#include <SDL_syswm.h>

namespace quorvel {
namespace {

// Asks for the next frame at once, so a test runs its frames without input.
void keep_running(FrameContext& ctx) { ctx.repaint->request_now(); }

// Waits (at most 20 s) for the fallback font worker to finish what was asked of it, then
// installs the fonts it loaded, as the App's frame does.
void settle_fallback_fonts(TextLayer& text) {
    // A missing loader counts as finished, so the wait ends at once when there is nothing to wait
    // for.
    test::wait_until([&] { return !text.fallback_loader() || !text.fallback_loader()->worker_running(); });
    // Runs shaped before this call keep the glyphs of the fonts known then, so callers shape their
    // text again after it.
    reload_font_if_requested(text, std::nullopt);
}

// Counts the pixels inside [x0,x1) x [y0,y1) whose brightest channel exceeds `threshold`.
int bright_pixels(const RgbaImage& img, int x0, int y0, int x1, int y1, int threshold = 160) {
    int n = 0;
    // The box is cut to the picture, so a caller may pass one that reaches past the edges; a box
    // wholly outside counts 0.
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) {
            // Four bytes a pixel, row after row. In a picture 1200 wide, pixel (830, 730) starts
            // at byte (730 * 1200 + 830) * 4 = 3,507,320. The cast makes the whole index
            // std::size_t instead of int.
            const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
            // Alpha is left out of the maximum, since it would make an opaque black pixel count as
            // bright.
            if (std::max({p[0], p[1], p[2]}) > threshold) ++n;
        }
    }
    return n;
}

TEST_F(WindowTest, OpensAtItsSizeWithIconAndRunsEveryStepInOrder) {
    int w = 0, h = 0;
    session->shell().size_points(w, h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 960);
    EXPECT_TRUE(session->shell().has_icon());
    int major = 0, minor = 0;
    ASSERT_TRUE(parse_gl_version(session->shell().gl_version(), major, minor)) << session->shell().gl_version();
    EXPECT_GE(major, 2);

    const fs::path trace_file = dir / "trace.txt";
    session->loop().trace().set_output_file(trace_file.string());
    FrameHooks hooks;
    std::vector<std::uint64_t> drained;
    hooks[FrameStep::DrainMessages] = [&](FrameContext& ctx) { drained.push_back(ctx.frame_number); };
    // Nothing else asks for frames here, so each frame has to request the next. The quit asked for
    // in frame 3 lets that frame finish, which is why run returns 3.
    hooks[FrameStep::EndOfFrame] = [](FrameContext& ctx) {
        keep_running(ctx);
        if (ctx.frame_number == 3) ctx.request_quit();
    };
    bool exited = false;
    hooks.on_exit = [&] { exited = true; };
    EXPECT_EQ(session->loop().run(hooks), 3u);
    EXPECT_TRUE(exited);
    EXPECT_EQ(drained, (std::vector<std::uint64_t>{1, 2, 3}));

    const auto& frames = session->loop().trace().frames();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& steps : frames) {
        // Only two steps have a hook, yet the trace must hold each step of the frame: steps are
        // recorded whether or not anything is hooked to them, in the order of the FrameStep
        // values.
        ASSERT_EQ(steps.size(), kFrameStepCount);
        for (std::size_t i = 0; i < kFrameStepCount; ++i) EXPECT_EQ(steps[i], FrameStep(i));
    }
    std::ifstream in(trace_file);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // One line for each frame, so index 1 is frame 2. The session is still open, which means that
    // the lines must have reached the file by the time run returns.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "frame 2: start navigation-history drain-messages pending-compare side-by-side close-request "
              "user-font dropped-files scripted-run sample-log theme keys-and-pointer tab-upkeep json-path "
              "follow-ended alerts index-jobs compare-marks fullscreen panels central-view dialogs end-of-frame");
}

TEST_F(WindowTest, CloseRequestWithoutHookEndsTheLoop) {
    FrameHooks hooks;
    hooks[FrameStep::Start] = [](FrameContext& ctx) {
        // The event is queued while frame 2 is already running, so frame 3 is the first that can
        // see it and also the last to run.
        if (ctx.frame_number == 2) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        ASSERT_LT(ctx.frame_number, 10u) << "the close request was never seen";
        keep_running(ctx);
    };
    const std::uint64_t frames = session->loop().run(hooks);
    EXPECT_EQ(frames, 3u);
}

// Two threads take part: the loop runs here and counts its frames, while the worker watches that
// count from outside until it stands still. The counters they share are atomic; arrived_in is
// touched by this thread alone and needs no such care.
TEST_F(WindowTest, WorkerMessageWakesTheIdleLoopForTheNextFrame) {
    auto [sender, receiver] = make_channel<int>();
    RepaintNotifier notifier = session->repaint().notifier();
    std::atomic<std::uint64_t> frames_done{0};
    std::atomic<std::uint64_t> frame_before_send{0};
    std::atomic<bool> saw_idle{false};
    std::uint64_t arrived_in = 0;

    FrameHooks hooks;
    hooks[FrameStep::DrainMessages] = [&](FrameContext& ctx) {
        for (int m : receiver.drain()) {
            EXPECT_EQ(m, 42);
            arrived_in = ctx.frame_number;
            // The message is the only thing that ends this loop, so the worker must send it in
            // every case, also when it never saw the loop idle.
            ctx.request_quit();
        }
    };
    hooks[FrameStep::EndOfFrame] = [&](FrameContext& ctx) { frames_done = ctx.frame_number; };

    // The worker gets a sender of its own, while the notifier and the counters are used by
    // reference and must outlive it. The join below ensures that.
    std::thread worker([&, sender = sender] {
        // Wait until the loop runs no frames for a while: it is blocked waiting for events.
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));
        // The time limit stops the watching, not the test: the message is sent anyway, the loop
        // ends, and the check of saw_idle reports the failure.
        while (!saw_idle && std::chrono::steady_clock::now() < until) {
            const std::uint64_t before = frames_done;
            test::pause(std::chrono::milliseconds(250));
            // A count that has not moved in 250 ms means a blocked loop. A count of 0 is left out,
            // as it would only mean that the first frame has not ended yet.
            saw_idle = before > 0 && frames_done == before;
        }
        // Read before the send, because afterwards the loop may already have finished the frame
        // that the message woke.
        frame_before_send = frames_done.load();
        sender.send(42);
        // The wake comes after the send. The other way round, the woken frame could find the
        // channel empty and the loop would go back to waiting with the message unread.
        notifier();
    });
    session->loop().run(hooks);
    worker.join();
    EXPECT_TRUE(saw_idle) << "the loop kept running frames without input";
    // If the loop went idle after frame 5, the message has to be drained in frame 6: the wake may
    // not cost an extra frame.
    EXPECT_EQ(arrived_in, frame_before_send + 1);
    EXPECT_GT(session->loop().stats().waits, 0u);

    // A notifier kept by a worker after the window is gone does nothing.
    session.reset();
    notifier();
}

TEST_F(WindowTest, DelayedRepaintRunsOneFrameWhenDue) {
    FrameHooks hooks;
    std::chrono::steady_clock::time_point asked{}, ran{};
    hooks[FrameStep::EndOfFrame] = [&](FrameContext& ctx) {
        // Frames 1 and 2 ask for the next at once. Frame 3 makes only the delayed request, so
        // frame 4 can start through nothing else but that timer or a stray event.
        if (ctx.frame_number < 3) keep_running(ctx);
        if (ctx.frame_number == 3) {
            asked = std::chrono::steady_clock::now();
            ctx.repaint->request_after(std::chrono::milliseconds(300));
        } else if (ctx.frame_number == 4) {
            ran = std::chrono::steady_clock::now();
            ctx.request_quit();
        }
    };
    session->loop().run(hooks);
    // The frame may come up to 10 ms early, which leaves room for rounding in the timers. There is
    // no upper limit, so a slow machine does not fail the test.
    EXPECT_GE(ran - asked, std::chrono::milliseconds(290));
}

TEST_F(WindowTest, ScreenshotShowsWidgetLabelAndSupplementaryPlaneGlyph) {
    TextLayer* text = session->text();
    ASSERT_NE(text, nullptr);
    const fs::path png = dir / "shot.png";
    // Filled by the hook in every frame and read after the run, when they hold the values of the
    // last frame drawn.
    ImVec2 label_min, label_max;
    ShapedRun glyph_run;
    const float glyph_x = 60, glyph_y = 420, glyph_px = 64;

    FrameHooks hooks;
    hooks[FrameStep::Panels] = [&](FrameContext& ctx) {
        // The window covers x 20 to 440 and y 20 to 180. It stays clear of the glyph at y 420 and
        // of the area from (700, 600) that is checked to be empty.
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(420, 160));
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("Quorvel window label WWWW");
        label_min = ImGui::GetItemRectMin();
        label_max = ImGui::GetItemRectMax();
        ImGui::End();
        // U+1D400 MATHEMATICAL BOLD CAPITAL A: beyond the toolkit's 16-bit atlas. The first
        // frame asks for a fallback font; the next ones draw with it once it is installed.
        if (ctx.frame_number > 1) settle_fallback_fonts(*ctx.text);
        glyph_run = ctx.text->shape("\xF0\x9D\x90\x80", glyph_px);
        // The foreground list is drawn over the windows, so no widget can cover the glyph.
        ctx.text->draw(ImGui::GetForegroundDrawList(), glyph_x, glyph_y, glyph_run, IM_COL32(255, 255, 255, 255));
        keep_running(ctx);
        // Frame 3 is late enough for the glyph, whose font is installed from frame 2 on. The quit
        // waits one frame more, so the loop does not end in the frame that asks for the picture.
        if (ctx.frame_number == 3) ctx.request_screenshot(png.string());
        if (ctx.frame_number == 4) ctx.request_quit();
    };
    session->loop().run(hooks);

    ASSERT_EQ(glyph_run.glyphs.size(), 1u);
    const ShapedGlyph& g = glyph_run.glyphs[0];
    // Glyph 0 is what a font gives for a character it lacks, so any other number means that a font
    // really has it.
    EXPECT_NE(g.glyph, 0u) << "no font has U+1D400";
    EXPECT_GT(g.advance, 10.0f);
    EXPECT_GT(text->font_count(), 1u) << "the monospace font should not have it; a fallback should";

    auto shot = read_png(png.string());
    ASSERT_TRUE(shot.has_value()) << shot.error().message;
    int pw = 0, ph = 0;
    session->shell().size_pixels(pw, ph);
    // The picture is measured in pixels and the boxes below come from widget coordinates. The two
    // agree as long as one point is one pixel.
    ASSERT_EQ(shot->width, pw);
    ASSERT_EQ(shot->height, ph);
    // The upper bounds are exclusive and int() cuts off the fraction, so 1 is added to keep the
    // last column and row inside the box.
    const int label = bright_pixels(*shot, int(label_min.x), int(label_min.y), int(label_max.x) + 1, int(label_max.y) + 1);
    EXPECT_GT(label, 40) << "the label's text is not on the picture";
    const int glyph_box = bright_pixels(*shot, int(glyph_x), int(glyph_y), int(glyph_x + g.advance) + 4,
                                        int(glyph_y + glyph_run.ascent + glyph_run.descent) + 1);
    EXPECT_GT(glyph_box, 100) << "the supplementary-plane glyph has no pixels";
    // Guards the counts above: if the background itself were bright, they would pass without any
    // text being drawn.
    EXPECT_EQ(bright_pixels(*shot, 700, 600, 900, 800), 0) << "an empty area is not empty";
}

TEST_F(WindowTest, TextLayerFindsAFontForEveryScript) {
    TextLayer* text = session->text();
    ASSERT_NE(text, nullptr);
    struct Case {
        const char* what;
        std::string utf8;
        std::size_t min_glyphs;
    };
    // min_glyphs is a lower bound, as a font may join characters: "e" with a combining acute can
    // become one glyph or two. The invalid byte must still yield a glyph of its own between a and
    // b. Its literal is written in two parts, because "\xFFb" would be read as one longer hex
    // escape.
    const std::vector<Case> cases = {
        {"ASCII", "Hello, log", 10},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 6},
        {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97", 2},
        {"combining acute", "e\xCC\x81", 1},
        {"supplementary plane", "\xF0\x9D\x90\x80\xF0\x9D\x90\x81", 2},
        {"invalid bytes", "a\xFF" "b", 3},
    };
    // The first shaping asks the fallback worker for what the built-in font lacks.
    for (const auto& c : cases) (void)text->shape(c.utf8, 16.0f);
    // The runs of the loop above are thrown away; they serve to make the requests. Only after the
    // worker is done and its fonts are installed does shaping the same texts give the real glyphs.
    settle_fallback_fonts(*text);
    for (const auto& c : cases) {
        const ShapedRun run = text->shape(c.utf8, 16.0f);
        EXPECT_GE(run.glyphs.size(), c.min_glyphs) << c.what;
        for (const ShapedGlyph& g : run.glyphs) {
            EXPECT_NE(g.glyph, 0u) << c.what << " at byte " << g.cluster << " lacks a glyph";
            // A cluster has to point at a byte inside the text, or a caller could not map a glyph
            // back to its character.
            EXPECT_LT(g.cluster, c.utf8.size()) << c.what;
        }
        EXPECT_GT(run.width, 0.0f) << c.what;
    }
    // Clusters are byte offsets into the shaped text, in order for left-to-right text.
    const ShapedRun mixed = text->shape("a\xE6\xBC\xA2" "b", 16.0f);
    // "a" takes byte 0, the Chinese character bytes 1 to 3 and "b" byte 4, hence the clusters 0, 1
    // and 4. Only the middle glyph comes from a fallback; "b" must return to the first font and
    // not stay in the last one used.
    ASSERT_EQ(mixed.glyphs.size(), 3u);
    EXPECT_EQ(mixed.glyphs[0].cluster, 0u);
    EXPECT_EQ(mixed.glyphs[1].cluster, 1u);
    EXPECT_EQ(mixed.glyphs[2].cluster, 4u);
    EXPECT_NE(mixed.glyphs[1].font, mixed.glyphs[0].font);
    EXPECT_EQ(mixed.glyphs[2].font, mixed.glyphs[0].font);
}

TEST_F(WindowTest, DrawListAboveSixteenBitVertexCountDrawsItsLastShapes) {
    const fs::path png = dir / "many.png";
    FrameHooks hooks;
    hooks[FrameStep::Panels] = [&](FrameContext& ctx) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        // 30,000 small quads (120,000 vertices) far beyond one 16-bit index range.
        for (int i = 0; i < 30000; ++i) {
            // 200 quads in a row, 2 points apart: the last one, i = 29,999, lies at (398, 298).
            // The quads therefore stay far from the red square at (800, 700).
            const float x = float(i % 200) * 2, y = float(i / 200) * 2;
            list->AddRectFilled(ImVec2(x, y), ImVec2(x + 1, y + 1), IM_COL32(40, 40, 200, 255));
        }
        // Added last, so its vertices come after the 120,000 of the quads. An index cut to 16 bits
        // would point back at vertices of the small quads and the square would be missing.
        list->AddRectFilled(ImVec2(800, 700), ImVec2(860, 760), IM_COL32(250, 30, 30, 255));
        // Proves the premise: with fewer vertices the test would pass without ever leaving the
        // 16-bit range.
        ASSERT_GT(list->VtxBuffer.Size, 65535);
        keep_running(ctx);
        if (ctx.frame_number == 2) ctx.request_screenshot(png.string());
        if (ctx.frame_number == 3) ctx.request_quit();
    };
    session->loop().run(hooks);
    auto shot = read_png(png.string());
    ASSERT_TRUE(shot.has_value()) << shot.error().message;
    // The sample is (830, 730), the middle of the square, away from its smoothed edges. The square
    // is drawn as 250, 30, 30, so the limits leave room for small colour changes but not for the
    // blue quads or the background.
    const std::uint8_t* p = &shot->pixels[(std::size_t(730) * shot->width + 830) * 4];
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 80);
    EXPECT_LT(p[2], 80);
}

// Pushes a key press (and optionally its typed text) into the window library's queue.
void push_key(SDL_Keycode key, bool down, Uint16 mod = KMOD_NONE) {
    // Zeroed first, so that the fields not set here, such as the repeat count, have a defined
    // value.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    // Derived from the key through the current layout, so the two codes agree whichever of them a
    // reader of the event uses.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    // The queue takes a copy of the event, so a local variable is enough.
    SDL_PushEvent(&e);
}

void push_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds its text in a fixed array: a longer text is cut to fit and still ends in a
    // zero.
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

TEST_F(WindowTest, ConsumedKeyNeverReachesATextFieldAndQuickTapsStillDo) {
    char buffer[64] = "";
    int consumed_b = 0;
    FrameHooks hooks;
    hooks[FrameStep::KeysAndPointer] = [&](FrameContext& ctx) {
        // Dropping the text matters as much as taking the key. A press and its typed text are two
        // events, and with only the key consumed the "b" would still land in the field.
        if (chord_pressed_dropping_text(*ctx.input, Chord::of(Key::B))) ++consumed_b;
    };
    hooks[FrameStep::Panels] = [&](FrameContext& ctx) {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(300, 80));
        ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
        // Focus is asked for once, in the first frame, and the field keeps it. The first keys are
        // pushed two frames later, when it is ready for typing.
        if (ctx.frame_number == 1) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", buffer, sizeof buffer);
        ImGui::End();
        keep_running(ctx);
        // Events pushed here are read by a later frame, and the toolkit may spread quick presses
        // and releases over several frames. The gaps between the cases let each batch settle
        // before the next.
        switch (ctx.frame_number) {
        case 3:  // "b" runs a command, "c" is typed
            push_key(SDLK_b, true);
            push_text("b");
            push_key(SDLK_b, false);
            push_key(SDLK_c, true);
            push_text("c");
            push_key(SDLK_c, false);
            break;
        case 6:  // "d" typed, then Backspace pressed and released within one frame
            push_key(SDLK_d, true);
            push_text("d");
            push_key(SDLK_d, false);
            break;
        case 8:
            // Press and release are both queued before the next frame. A field that looked only at
            // which keys are down when the frame starts would miss the tap.
            push_key(SDLK_BACKSPACE, true);
            push_key(SDLK_BACKSPACE, false);
            break;
        case 12:
            ctx.request_quit();
            break;
        default:
            break;
        }
    };
    session->loop().run(hooks);
    EXPECT_EQ(consumed_b, 1);
    // The buffer goes from "c" to "cd" and, with the Backspace, back to "c". A result of "bc"
    // would mean that the command's text leaked in, and "cd" that the quick tap was lost.
    EXPECT_STREQ(buffer, "c");
}

// Pushes a press or release of the first button at (x, y).
void push_button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    // The type and the state both say whether the button is down and have to agree, as a reader
    // may look at either.
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Pushes one notch of the wheel up.
void push_wheel() {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    // The precise amount is set beside the whole one, since a reader may use either; left at zero,
    // it would look like a wheel that did not turn.
    e.wheel.preciseY = 1.0f;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

TEST_F(WindowTest, ClicksAndTheWheelCarryTheModifiersHeldAtThemEvenWhenLetGoInTheSameFrame) {
    std::vector<Modifiers> presses;
    std::vector<Modifiers> wheels;
    FrameHooks hooks;
    hooks[FrameStep::KeysAndPointer] = [&](FrameContext& ctx) {
        for (const InputEvent& e : ctx.input->events) {
            // Only presses are collected. The release of each click arrives as an event too and
            // would double the count.
            if (e.kind == InputKind::PointerButton && e.pressed) presses.push_back(e.modifiers);
            if (e.kind == InputKind::Wheel) wheels.push_back(e.modifiers);
        }
    };
    hooks[FrameStep::Panels] = [&](FrameContext& ctx) {
        keep_running(ctx);
        switch (ctx.frame_number) {
        case 3:  // Ctrl+Shift held, a click, both let go: all before the next frame reads them
            // The last argument gives the modifiers in force once the event has happened: letting
            // go of Shift leaves Ctrl, and letting go of Ctrl leaves none.
            push_key(SDLK_LCTRL, true, KMOD_LCTRL);
            push_key(SDLK_LSHIFT, true, KMOD_LCTRL | KMOD_LSHIFT);
            push_button(true, 50, 50);
            push_button(false, 50, 50);
            push_wheel();
            push_key(SDLK_LSHIFT, false, KMOD_LCTRL);
            push_key(SDLK_LCTRL, false, KMOD_NONE);
            break;
        case 6:  // a plain click after them
            push_button(true, 60, 60);
            push_button(false, 60, 60);
            push_wheel();
            break;
        case 10:
            ctx.request_quit();
            break;
        default:
            break;
        }
    };
    session->loop().run(hooks);
    ASSERT_EQ(presses.size(), 2u);
    // The releases sit in the same batch as the click. Modifiers read once for the whole frame
    // would already be off by then, so each event has to carry the ones that held at its place in
    // the queue.
    EXPECT_TRUE(presses[0].ctrl && presses[0].shift) << "the modifiers of the click";
    EXPECT_FALSE(presses[1].ctrl || presses[1].shift) << "let go before the second click";
    // The wheel too: Ctrl+wheel zooms the text view.
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_TRUE(wheels[0].ctrl && wheels[0].shift) << "the modifiers of the wheel";
    EXPECT_FALSE(wheels[1].ctrl || wheels[1].shift) << "let go before the second wheel";
}

// Runs `extra` after the App's own hook of `step`.
void chain(FrameHooks& hooks, FrameStep step, FrameHook extra) {
    // Taken out before the slot is overwritten. Chaining the same step again wraps the wrapper, so
    // hooks run in the order in which they were added.
    FrameHook first = hooks[step];
    hooks[step] = [first = std::move(first), extra = std::move(extra)](FrameContext& ctx) {
        // A step that had no hook leaves an empty one here, which may not be called.
        if (first) first(ctx);
        extra(ctx);
    };
}

TEST_F(WindowTest, AppDrainsAWorkersMessageInTheFrameAfterItWasSent) {
    // Shared ownership, because the App is handed to the frame hooks while the test goes on using
    // it.
    auto app = std::make_shared<App>(session->repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    std::atomic<std::uint64_t> frames_done{0};
    std::atomic<bool> saw_idle{false};
    std::atomic<std::uint64_t> frame_before_send{0};
    std::uint64_t seen_in = 0;
    // Chained after the App's own drain, so the notice is visible here in the very frame that took
    // it from the channel. Once seen_in is set, later frames leave it as it is.
    chain(hooks, FrameStep::DrainMessages, [&](FrameContext& ctx) {
        if (error_shown(*app) && !seen_in) {
            seen_in = ctx.frame_number;
            ctx.request_quit();
        }
        ASSERT_LT(ctx.frame_number, 200u);
    });
    chain(hooks, FrameStep::EndOfFrame, [&](FrameContext& ctx) { frames_done = ctx.frame_number; });

    // The sender and the notifier are copied here, on the thread that owns the App, so the worker
    // never reads the App itself.
    std::thread worker([&, sender = app->message_sender, notify = app->repaint] {
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));
        while (!saw_idle && std::chrono::steady_clock::now() < until) {
            const std::uint64_t before = frames_done;
            test::pause(std::chrono::milliseconds(250));
            saw_idle = before > 0 && frames_done == before;
        }
        frame_before_send = frames_done.load();
        // The order is the same as for a plain channel: count, send, wake. The wake has to be
        // last, so that the woken frame finds the message waiting.
        sender.send(msg::NoticeText{"from the worker"});
        notify();
    });
    session->loop().run(hooks);
    worker.join();
    EXPECT_TRUE(saw_idle) << "an App with nothing to do kept drawing frames";
    EXPECT_EQ(seen_in, frame_before_send + 1);
    EXPECT_EQ(error_text(*app), "from the worker");
    EXPECT_STREQ(SDL_GetWindowTitle(session->shell().sdl_window()), "Pendrasolve");
    // One time is recorded for each finished frame, the last one included.
    EXPECT_EQ(app->frame.times.size(), frames_done.load());
}

TEST_F(WindowTest, StatusBarShowsTheTranslatedStatusText) {
    struct Shot {
        UiLanguage language;
        std::string text;
        RgbaImage image;
    };
    std::vector<Shot> shots = {{UiLanguage::English, {}, {}}, {UiLanguage::German, {}, {}}, {UiLanguage::Spanish, {}, {}}};
    int pw = 0, ph = 0;
    session->shell().size_pixels(pw, ph);
    // By reference, as the loop stores each text and picture in its row for the comparisons after
    // it.
    for (Shot& shot : shots) {
        SCOPED_TRACE(std::string(ui_language_code(shot.language)));
        // The language comes before the App and the translate call, as the status is set as
        // finished text and would not change with a later switch.
        set_ui_language(shot.language);
        auto app = std::make_shared<App>(session->repaint().notifier());
        shot.text = std::string(translate("Copied"));
        app->set_status(shot.text);
        FrameHooks hooks;
        install_app_frame(app, hooks, AppFrameOptions{});
        const fs::path png = dir / ("status-" + std::string(ui_language_code(shot.language)) + ".png");
        chain(hooks, FrameStep::EndOfFrame, [&](FrameContext& ctx) {
            keep_running(ctx);
            // Two frames are drawn before the picture is asked for and one more follows it before
            // the quit.
            if (ctx.frame_number == 3) ctx.request_screenshot(png.string());
            if (ctx.frame_number == 4) ctx.request_quit();
        });
        session->loop().run(hooks);
        auto image = read_png(png.string());
        ASSERT_TRUE(image.has_value()) << image.error().message;
        shot.image = std::move(*image);
        // The message stands in the bar's right-hand group along the bottom edge; between it and
        // the menu bar along the top edge the window stays empty.
        EXPECT_GT(bright_pixels(shot.image, pw - 400, ph - 40, pw, ph), 30) << "no status text at the bottom";
        // The empty band runs from y 40 to 60 above the bottom edge. A notice, a dialog or a
        // document drawn by mistake would show up in it as bright pixels.
        EXPECT_EQ(bright_pixels(shot.image, 0, 40, pw, ph - 60), 0) << "something besides the status bar";
    }
    // The language belongs to the whole process, so it is put back for whatever runs next.
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(shots[0].text, "Copied");
    EXPECT_NE(shots[1].text, shots[0].text) << "no German translation";
    EXPECT_NE(shots[2].text, shots[0].text) << "no Spanish translation";
    // Counts the pixels whose first channel differs, inside the same 400 by 40 corner that the
    // status text was found in. Looking at one channel can only undercount, so a count above the
    // limit is proof enough.
    auto differ = [&](const RgbaImage& a, const RgbaImage& b) {
        int n = 0;
        for (int y = ph - 40; y < ph; ++y) {
            for (int x = pw - 400; x < pw; ++x) {
                const std::size_t i = (std::size_t(y) * a.width + x) * 4;
                n += a.pixels[i] != b.pixels[i];
            }
        }
        return n;
    };
    // Differing strings alone would not show that the bar draws them; the pictures have to differ
    // as well.
    EXPECT_GT(differ(shots[0].image, shots[1].image), 20) << "the German text looks like the English one";
    EXPECT_GT(differ(shots[1].image, shots[2].image), 20) << "the Spanish text looks like the German one";
}

TEST_F(WindowTest, PlacementIsAppliedToTheWindowAndWrittenBack) {
    const fs::path state = dir / "cfg" / "state.txt";
    fs::create_directories(state.parent_path());
    const fs::path file = placement_path_for_state_file(state);
    // The rectangle is left, top, right, bottom: 850 - 50 gives the width 800 and 640 - 40 the
    // height 600.
    std::ofstream(file) << R"({"maximized": false, "normal_rect": [50, 40, 850, 640]})";

    EXPECT_FALSE(restore_window_placement(session->shell().sdl_window(), false, state).has_value());
    int w = 0, h = 0;
    SDL_GetWindowSize(session->shell().sdl_window(), &w, &h);
    EXPECT_EQ(w, 1200) << "no restore was asked for";

    auto target = restore_window_placement(session->shell().sdl_window(), true, state);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->path, file);
    SDL_GetWindowSize(session->shell().sdl_window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // With the old file gone, whatever is read below must have been written by the capture.
    fs::remove(file);
    ASSERT_TRUE(capture_window_placement(*target).has_value());
    auto written = read_saved_placement(file);
    ASSERT_TRUE(written.has_value());
    // Sizes are compared and not positions, since a window manager may place the window elsewhere.
    EXPECT_EQ(written->normal_rect[2] - written->normal_rect[0], 800);
    EXPECT_EQ(written->normal_rect[3] - written->normal_rect[1], 600);
    EXPECT_FALSE(written->maximized);

    // An unusable file still gives a target, so that a good file is written at exit.
    std::ofstream(file, std::ios::trunc) << R"({"normal_rect":[10,10,10,500],"maximized":true})";
    // Left and right are both 10, a width of 0, which makes the rectangle unusable.
    EXPECT_TRUE(restore_window_placement(session->shell().sdl_window(), true, state).has_value());
    // Without a state file there is no path to write to, so there is no target either, even though
    // a restore was asked for.
    EXPECT_FALSE(restore_window_placement(session->shell().sdl_window(), true, std::nullopt).has_value());

    // The dark title bar is asked for also without a restore.
    SDL_SysWMinfo info;
    // The version has to be filled in before the call, which uses it to decide how much of the
    // structure the caller knows.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(session->shell().sdl_window(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    // Sending the error output along with the rest lets the shell's own complaint about a missing
    // program end up in the text examined below.
    const std::string command = "xprop -id " + std::to_string(info.info.x11.window) + " _GTK_THEME_VARIANT 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    // "not found" alone is not enough to skip: xprop says the same about a missing property. Only
    // when the text also names xprop is it the shell missing the program; a missing property goes
    // on and fails the check.
    if (out.find("not found") != std::string::npos && out.find("xprop") != std::string::npos) GTEST_SKIP() << out;
    EXPECT_NE(out.find("\"dark\""), std::string::npos) << out;
}

// The class variables are ours only while the window library starts: programs started from
// the window later must not inherit them.
TEST_F(WindowTest, WindowClassIsTheAppIdAndItsVariablesAreRestored) {
    // The fixture's window is already open, so this looks at the environment after a start in
    // which neither variable had been set.
    EXPECT_EQ(std::getenv("SDL_VIDEO_X11_WMCLASS"), nullptr);
    EXPECT_EQ(std::getenv("SDL_VIDEO_WAYLAND_WMCLASS"), nullptr);
    // The old window is closed first, so that the next open starts the window library again with
    // the variable now set to "mine".
    session.reset();
    ::setenv("SDL_VIDEO_X11_WMCLASS", "mine", 1);
    auto opened = WindowSession::open(WindowOptions{});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    session = std::move(*opened);
    const char* kept = std::getenv("SDL_VIDEO_X11_WMCLASS");
    // A value set by the user has to come back as it was. Simply removing the variable after the
    // start would pass the two checks at the top but fail here.
    EXPECT_STREQ(kept ? kept : "(unset)", "mine");
    EXPECT_EQ(std::getenv("SDL_VIDEO_WAYLAND_WMCLASS"), nullptr);
    ::unsetenv("SDL_VIDEO_X11_WMCLASS");

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(session->shell().sdl_window(), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    const test::ToolRun run = test::run_tool({"xprop", "-id", std::to_string(info.info.x11.window), "WM_CLASS"});
    // A negative exit code stands for a tool that could not be run at all, which is no verdict on
    // the window.
    if (run.exit_code < 0) GTEST_SKIP() << "xprop is not installed (Debian package x11-utils)";
    // The property holds two strings, the instance name and the class name, and both have to be
    // the id.
    EXPECT_EQ(run.out, "WM_CLASS(STRING) = \"pendrasolve\", \"pendrasolve\"\n");
}

TEST_F(WindowTest, AppRestoresThePlacementAtTheFirstFrameAndWritesItAtExit) {
    const fs::path state = dir / "data" / "state.txt";
    const fs::path file = placement_path_for_state_file(state);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"normal_rect":[30,20,930,720],"maximized":false})";

    struct Case {
        const char* what;
        bool fullscreen_at_exit;
        bool rewritten;
    };
    // Both cases share one window and one file, and the second relies on overwriting that file
    // before its run.
    for (const Case c : {Case{"normal", false, true}, Case{"full screen", true, false}}) {
        SCOPED_TRACE(c.what);
        // The file gets a rectangle of 400 by 300, which differs from the 900 by 700 window of the
        // first case. A write at exit would therefore change the text and be noticed.
        if (c.fullscreen_at_exit) std::ofstream(file, std::ios::trunc) << R"({"normal_rect":[1,1,401,301],"maximized":true})";
        auto app = std::make_shared<App>(session->repaint().notifier());
        FrameHooks hooks;
        install_app_frame(app, hooks, AppFrameOptions{state, true});
        int w = 0, h = 0;
        chain(hooks, FrameStep::NavigationHistory, [&](FrameContext& ctx) {
            // Navigation history is the step right after start, so a size read here in frame 1
            // shows what the restore had done by then: 930 - 30 = 900 wide and 720 - 20 = 700
            // high.
            if (ctx.frame_number == 1) SDL_GetWindowSize(session->shell().sdl_window(), &w, &h);
            if (ctx.frame_number == 2 && c.fullscreen_at_exit)
                SDL_SetWindowFullscreen(session->shell().sdl_window(), SDL_WINDOW_FULLSCREEN_DESKTOP);
        });
        chain(hooks, FrameStep::EndOfFrame, [&](FrameContext& ctx) {
            keep_running(ctx);
            if (ctx.frame_number == 4) ctx.request_quit();
        });
        // Called on the spot, so the file is read and closed again before the loop gets to run and
        // write at exit.
        const std::string before = [&] {
            std::ifstream in(file);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        session->loop().run(hooks);
        if (!c.fullscreen_at_exit) {
            EXPECT_EQ(w, 900);
            EXPECT_EQ(h, 700);
        }
        // The App's setting tells whether the switch really took place. On a display that refuses
        // it, the window would close as a normal one and the file would rightly be rewritten.
        if (c.fullscreen_at_exit && !app->settings.fullscreen) GTEST_SKIP() << "the display cannot go full screen";
        std::ifstream in(file);
        const std::string after(std::istreambuf_iterator<char>(in), {});
        if (c.rewritten) {
            auto written = parse_saved_placement(after);
            ASSERT_TRUE(written.has_value()) << after;
            EXPECT_EQ(written->normal_rect[2] - written->normal_rect[0], 900);
            EXPECT_EQ(written->normal_rect[3] - written->normal_rect[1], 700);
        } else {
            // The whole text is compared, not just the rectangle, so a rewrite that changes only
            // the maximized flag or the layout counts as well.
            EXPECT_EQ(after, before) << "a window closed in full screen leaves the previous file";
        }
    }
}

TEST_F(WindowTest, CopiesFromWorkerMessagesAndActionsReachTheClipboard) {
    auto app = std::make_shared<App>(session->repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    std::string seen;
    chain(hooks, FrameStep::EndOfFrame, [&](FrameContext& ctx) {
        keep_running(ctx);
        if (ctx.frame_number == 2) {
            // The text is a copy owned by the caller and has to be given back with SDL_free, not
            // with free or delete.
            if (char* text = SDL_GetClipboardText()) {
                seen = text;
                SDL_free(text);
            }
            ctx.request_quit();
        }
    });
    // Sent before the loop starts, so the message is already waiting at the first drain. The
    // clipboard is read in frame 2, when the copy has to be done.
    ASSERT_TRUE(app->message_sender.send(msg::CopyText{false, "from a copy job \xD0\xAF", false, 0, 0, 1, 1}));
    session->loop().run(hooks);
    EXPECT_EQ(seen, "from a copy job \xD0\xAF");

    // The second way to the clipboard needs no frame: the action is applied at once, and the text
    // can be read straight after it.
    apply_ui_action(*app, session->ui(), ui_action::CopyText{"from the status bar"});
    char* text = SDL_GetClipboardText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "from the status bar");
    SDL_free(text);
    EXPECT_EQ(app->status.announcement, "Copied");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A language switch must never leave widget labels as "?": the widget font carries every
// character that any interface text uses, Cyrillic, Turkish, Uzbek and Chinese included.
TEST_F(WindowTest, WidgetFontHasEveryCharacterOfEveryLanguage) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_FALSE(atlas->Fonts.empty());
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // This builds the atlas if that has not happened yet, and glyphs can be looked up only after
    // that. The pixels themselves are not used.
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImFont* font = atlas->Fonts[0];
    for (const UiLanguage lang : all_ui_languages()) {
        SCOPED_TRACE(std::string(ui_language_code(lang)));
        std::string missing;
        for (const TranslationRow& row : translation_table(lang)) {
            std::size_t i = 0;
            const std::string_view t = row.translated;
            while (i < t.size()) {
                const std::size_t at = i;
                // The call moves i past the character, so its start is kept in at for cutting out
                // the bytes to report. An i that did not move would loop forever.
                const char32_t c = utf8::next(t, i);
                // Control characters such as line breaks need no glyph. Above 0xFFFF a character
                // does not fit the 16-bit index of the widget font and the cast below would turn
                // it into another one.
                if (c < 0x20 || c > 0xFFFF) continue;
                // The plain lookup would answer with the fallback glyph and hide the gap; this one
                // returns null. The list stops growing at about 200 bytes, enough to see what kind
                // of characters are missing.
                if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c)) && missing.size() < 200)
                    missing += std::string(t.substr(at, i - at)) + " ";
            }
        }
        EXPECT_EQ(missing, "") << "characters without a glyph in the widget font";
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Drives the running program from outside with simulated input and reads its state from text
// dumps. After each input the test waits for a dump that shows the effect, since the program works
// at its own pace; the next positions are then taken from that dump. The steps build on one
// another: selection, text and undo history are carried along to the end.
TEST_F(ProgramWindowTest, TwoFilesOpenInTabsScrollSelectTypeUndoAndClose) {
    const std::string a = numbered_lines("alpha", 40);
    const std::string b = numbered_lines("beta", 3000);
    std::ofstream(dir / "a.txt") << a;
    std::ofstream(dir / "b.txt") << b;
    start({(dir / "a.txt").string(), (dir / "b.txt").string()});

    // Both tabs, the second active, its first screen equal to the file.
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.txt") && t.find("\n0\t") != std::string::npos; }, "b.txt shown");
    auto rows = rows_of(d);
    ASSERT_GE(rows.size(), 20u);
    // Only the rows on screen are in the dump, so the loop ends with them. Row numbers count from
    // 1 while i counts from 0.
    for (std::size_t i = 0; i < rows.size() && i < 3000; ++i) {
        EXPECT_EQ(rows[i].number, std::to_string(i + 1));
        EXPECT_EQ(rows[i].text, "beta " + std::to_string(i + 1) + " of the file");
    }
    screenshot("documents-two-tabs");

    // The wheel scrolls down (3 rows a notch), Page Down by a page.
    point_at(d, 5, 5);
    xdo({"click", "--repeat", "2", "5"});
    d = wait_dump([](const std::string& t) { return rows_of(t).size() > 1 && rows_of(t)[0].number == "7"; }, "wheel scrolled 6 rows");
    EXPECT_EQ(rows_of(d)[0].start, b.find("beta 7 of"));
    xdo({"key", "Next"});
    d = wait_dump([](const std::string& t) { return rows_of(t)[0].number != "7"; }, "Page Down");
    // The last row may be cut off by the window's edge, so it is not counted as visible.
    const int rows_visible = int(rows_of(d).size()) - 1;
    // The exact size of a page is left open: with 40 visible rows the top line must lie beyond 7 +
    // 20 = 27.
    EXPECT_GT(std::stoi(rows_of(d)[0].number), 7 + rows_visible / 2);
    screenshot("documents-paged-down");

    // A click puts the caret; Shift+click and a drag select.
    xdo({"key", "ctrl+Home"});
    d = wait_dump([](const std::string& t) { return field(t, "top") == 0 && field(t, "caret") == 0; }, "Ctrl+Home");
    point_at(d, 2, 5);
    xdo({"click", "1"});
    const std::uint64_t line3 = b.find("beta 3 of");
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == line3 + 5; }, "caret by click");
    EXPECT_EQ(field(d, "anchor"), line3 + 5);
    point_at(d, 4, 2);
    xdo({"keydown", "shift"});
    xdo({"click", "1"});
    xdo({"keyup", "shift"});
    const std::uint64_t line5 = b.find("beta 5 of");
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == line5 + 2; }, "Shift+click");
    // The anchor stays where the plain click put it and only the caret moves; the selection is
    // what lies between the two.
    EXPECT_EQ(field(d, "anchor"), line3 + 5);
    screenshot("documents-shift-click-selection");
    point_at(d, 1, 0);
    xdo({"mousedown", "1"});
    // A stop inside the first row gives the program a move with the button held before the jump to
    // row 3.
    point_at(d, 1, 4);
    point_at(d, 3, 9);
    xdo({"mouseup", "1"});
    const std::uint64_t line2 = b.find("beta 2 of"), line4 = b.find("beta 4 of");
    d = wait_dump([&](const std::string& t) { return field(t, "anchor") == line2 && field(t, "caret") == line4 + 9; }, "drag selection");
    screenshot("documents-drag-selection");

    // Typing replaces the selection; Backspace deletes; undo and redo.
    xdo({"type", "--delay", "30", "XYZ"});
    d = wait_dump([](const std::string& t) { return t.find("\tXYZ the file\n") != std::string::npos; }, "typed over the selection");
    EXPECT_EQ(field(d, "modified"), 1u);
    EXPECT_EQ(rows_of(d)[1].text, "XYZ the file") << "rows 2 to 4 became one";
    EXPECT_EQ(rows_of(d)[2].text, "beta 5 of the file");
    screenshot("documents-typed");
    xdo({"key", "BackSpace"});
    d = wait_dump([](const std::string& t) { return t.find("\tXY the file\n") != std::string::npos; }, "Backspace");
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) { return t.find("\tXYZ the file\n") != std::string::npos; }, "undo of the Backspace");
    xdo({"key", "ctrl+z"});
    // A single undo takes back all three typed letters and the replaced selection together,
    // whereas the Backspace before it was a step of its own.
    d = wait_dump([&](const std::string& t) { return rows_of(t).size() > 3 && rows_of(t)[1].text == "beta 2 of the file"; }, "undo of the typing");
    EXPECT_EQ(field(d, "modified"), 0u) << "undone to the loaded text";
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(rows_of(d)[i].text, "beta " + std::to_string(i + 1) + " of the file");
    xdo({"key", "ctrl+y"});
    d = wait_dump([](const std::string& t) { return t.find("\tXYZ the file\n") != std::string::npos; }, "redo");
    // The redo matters for the end of the test: it leaves b.txt modified, which the closing
    // question depends on.
    EXPECT_EQ(field(d, "modified"), 1u);

    // Switching tabs: holding Ctrl, Tab opens the switcher on the tab used before; releasing
    // Ctrl switches to it. Then Ctrl+Tab back and a click on the first tab's label.
    xdo({"keydown", "ctrl"});
    xdo({"key", "Tab"});
    const std::string shown = wait_dump([](const std::string& t) { return t.find("\nswitcher ") != std::string::npos; }, "the switcher");
    screenshot("documents-tab-switcher");
    EXPECT_TRUE(shown.starts_with("tab 2/2")) << "no switch while Ctrl is held";
    xdo({"keyup", "ctrl"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt"); }, "Ctrl+Tab");
    EXPECT_EQ(rows_of(d)[0].text, "alpha 1 of the file");
    xdo({"key", "ctrl+Tab"});
    // The tab's place is read from this dump, so the wait also asks for the item to be in it and
    // not just for the switch.
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.txt") && item_at(t, "tabs/0"); },
                  "Ctrl+Tab back");
    const auto first_tab = item_at(d, "tabs/0");
    ASSERT_TRUE(first_tab) << d;
    xdo({"mousemove", "--window", window, std::to_string(first_tab->first), std::to_string(first_tab->second)});
    xdo({"click", "1"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt"); }, "click on the first tab");
    screenshot("documents-first-tab");

    // Dragging the first tab onto the second moves it there; it stays the active tab.
    const auto second_tab = item_at(d, "tabs/1");
    ASSERT_TRUE(second_tab) << d;
    // The pointer is still on the first tab from the click before, so the press takes hold of that
    // tab.
    xdo({"mousedown", "1"});
    for (const int step : {1, 2, 3}) {
        // Three equal moves: with the tabs at x 60 and 180 the pointer goes to 100, 140 and 180.
        // Multiplying before dividing makes the last step land exactly on the second tab.
        const int x = first_tab->first + (second_tab->first - first_tab->first) * step / 3;
        xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(first_tab->second)});
    }
    xdo({"mouseup", "1"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 a.txt"); }, "a.txt dragged behind b.txt");

    // Closing (Ctrl+F4): the clean tab closes at once, the modified one asks.
    xdo({"key", "ctrl+F4"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 b.txt"); }, "closed a.txt");
    xdo({"key", "ctrl+F4"});
    // Seeing the question also shows that the tab did not simply close with its changes.
    d = wait_dump([](const std::string& t) { return t.find("confirm ") != std::string::npos; }, "the question about b.txt");
    EXPECT_NE(d.find("has unsaved changes. Close it anyway?"), std::string::npos);
    screenshot("documents-unsaved-question");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A file of 8 GiB (sparse: lines at both ends, a hole between) shows its first screen while
// the line index is still counting, and Ctrl+End reaches its end before the index does. A line
// of 100 MiB and a binary file draw without holding up the frame.
TEST_F(ProgramWindowTest, HugeFilesLongLinesAndBinaryFilesDrawAtOnce) {
    const fs::path huge = dir / "huge.log";
    {
        std::ofstream out(huge, std::ios::binary);
        for (int i = 1; i <= 1000; ++i) out << "head line " << i << "\n";
    }
    constexpr std::uint64_t kSize = 8ULL << 30;
    const std::string tail = "\nlast line of the huge file\n";
    // Growing the file fills the gap with zero bytes, which a file system with sparse files does
    // not store. Room is left for the tail, so that the append below ends at exactly 8 GiB.
    fs::resize_file(huge, kSize - tail.size());
    {
        std::ofstream out(huge, std::ios::binary | std::ios::app);
        out << tail;
    }
    ASSERT_EQ(fs::file_size(huge), kSize);
    const fs::path line = dir / "line.txt";
    {
        std::ofstream out(line, std::ios::binary);
        // Written as 100 blocks of 1 MiB, so the test never holds the whole line in memory.
        const std::string block(1 << 20, 'w');
        for (int i = 0; i < 100; ++i) out << block;
        out << "\nafter\n";
    }
    const fs::path binary = dir / "bin.dat";
    {
        std::ofstream out(binary, std::ios::binary);
        // The factor 7 is odd, so each run of 256 bytes contains every byte value once. The first
        // byte is 0, and the check of row 0 at the end relies on that.
        for (int i = 0; i < 4096; ++i) out.put(char(i * 7));
    }
    start({binary.string(), line.string(), huge.string()});

    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 3/3 huge.log") && t.find("head line 1\n") != std::string::npos; }, "first screen of the 8 GiB file");
    auto rows = rows_of(d);
    ASSERT_GE(rows.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(rows[i].text, "head line " + std::to_string(i + 1));
    screenshot("documents-huge-first-screen");
    // Noted from the first dump, as a fast machine may have finished counting by then. The check
    // for estimated numbers is made only when the count was still running.
    const bool indexing = d.find("complete 0") != std::string::npos;
    xdo({"key", "ctrl+End"});
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == kSize; }, "Ctrl+End in the 8 GiB file");
    rows = rows_of(d);
    ASSERT_FALSE(rows.empty());
    // The file ends in a line break, so after it comes an empty row that starts at the very end of
    // the file. The last line with text is therefore the second row from the end.
    EXPECT_EQ(rows.back().start, kSize) << "the empty last line is on screen";
    EXPECT_EQ(rows[rows.size() - 2].text, "last line of the huge file");
    if (indexing) {
        EXPECT_NE(rows.back().number.find('~'), std::string::npos) << "estimated line numbers while counting";
    }
    screenshot("documents-huge-end");

    // The 100 MiB line: rows of 64 KiB, continuations marked.
    // The least recently used tab first: the long line's (the tabs were opened in order).
    xdo({"key", "ctrl+shift+Tab"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/3 line.txt"); }, "the long line's tab");
    rows = rows_of(d);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].number, "1");
    // The first row holds bytes 0 to 65,535 of the line, so the second starts at 65,536. It
    // belongs to the same line and shows an arrow where a line number would stand.
    EXPECT_EQ(rows[1].start, 65536u);
    EXPECT_EQ(rows[1].number, "\xE2\x86\xAA");
    EXPECT_EQ(rows[0].text.substr(0, 50), std::string(50, 'w'));
    xdo({"key", "ctrl+End"});
    d = wait_dump([](const std::string& t) { return t.find("\tafter\n") != std::string::npos; }, "the end of the long line");
    screenshot("documents-long-line");

    xdo({"key", "ctrl+shift+Tab"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/3 bin.dat"); }, "the binary file's tab");
    rows = rows_of(d);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].text.find("\xE2\x88\x85"), std::string::npos) << "NUL shows as the empty-set sign";
    screenshot("documents-binary");
    fs::remove(huge);
}

}  // namespace
}  // namespace quorvel
