// The text view's keyboard, wheel and bar steps on a toolkit context without a window: input
// method compositions, their commit and their end, the caret's place handed to the input method,
// the zoom the wheel asks for, the rows painted in the frame a press on the vertical bar moves,
// and cuts that the clipboard takes or refuses.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/document/multi_cursor.h"
#include "app/input/clipboard_refusal.h"
#include "app/input/input_events.h"
#include "support/headless_ui.h"
#include "view/text_rows.h"
#include "platform/a11y_nodes.h"
#include "view/text_view.h"

namespace quorvel {
namespace {

class TextViewInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc = Document::new_untitled(1, 1);
        doc->tree.replace(0, 0, "first line\nsecond\n");
        doc->line_breaks = LineBreakKind::Lf;
        doc->saved_modification_id = doc->modification_id;
    }

    // One frame of the view with these events; `focused`: the view has the keyboard.
    void frame(std::vector<InputEvent> events, bool focused = true) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("central");
        FrameInput input;
        input.events = std::move(events);
        TextViewFrame f;
        f.right = 800;
        f.bottom = 600;
        f.input = &input;
        f.has_keyboard = focused;
        TextViewOptions options;
        options.font_size = font_size;
        options.a11y = a11y;
        options.runs = &runs;
        options.bar = &bar;
        requests.clear();
        options.requests = &requests;
        zoom = TextView::show(f, *doc, options);
        ImGui::End();
        ImGui::Render();
    }

    static InputEvent composition(std::string text, std::uint32_t cursor) {
        InputEvent e = InputEvent::simple(InputKind::Composition);
        e.text = std::move(text);
        e.cursor_start = cursor;
        return e;
    }
    std::string text() const { return doc->tree.read_vec(0, doc->text_length()).value_or("<failed>"); }

    test::HeadlessUi ui{800, 600};
    std::unique_ptr<Document> doc;
    float font_size = 14;          // the caller's size
    platform::A11yTree* a11y = nullptr;  // the nodes for screen readers, when one listens
    std::optional<ViewZoom> zoom;  // what the last frame asked for
    std::vector<VisibleRun> runs;  // the rows the last frame painted
    VerticalBarShown bar;          // where the vertical bar stood and what its tooltip said
    std::vector<ViewRequest> requests;  // and what else it asked of its caller
};

TEST_F(TextViewInputTest, ACompositionIsShownUntilItsCommitTypesTheText) {
    doc->set_caret(5);
    frame({composition("\xE3\x81\x8B", 1)});  // か, composed
    ASSERT_TRUE(doc->view.preedit.has_value());
    EXPECT_EQ(doc->view.preedit->text, "\xE3\x81\x8B");
    EXPECT_EQ(doc->view.preedit->cursor_start, 1u);
    EXPECT_EQ(doc->view.preedit->caret, 5u);
    EXPECT_EQ(text(), "first line\nsecond\n") << "nothing is in the document yet";
    frame({composition("\xE6\xBC\xA2", 1)});  // 漢, the input method's next guess
    EXPECT_EQ(doc->view.preedit->text, "\xE6\xBC\xA2");
    frame({InputEvent::typed("\xE6\xBC\xA2")});  // the commit
    EXPECT_FALSE(doc->view.preedit.has_value());
    EXPECT_EQ(text(), "first\xE6\xBC\xA2 line\nsecond\n");
    EXPECT_EQ(doc->caret(), 8u);
    // An empty composition ends it without typing.
    frame({composition("x", 1)});
    frame({composition("", 0)});
    EXPECT_FALSE(doc->view.preedit.has_value());
    EXPECT_EQ(text(), "first\xE6\xBC\xA2 line\nsecond\n");
}

TEST_F(TextViewInputTest, ACompositionEndsWhenTheCaretMovesOrTheFocusGoes) {
    doc->set_caret(2);
    frame({composition("ab", 2)});
    ASSERT_TRUE(doc->view.preedit.has_value());
    frame({InputEvent::key_press(Key::Right)});
    EXPECT_FALSE(doc->view.preedit.has_value()) << "the caret moved away";

    frame({composition("ab", 2)});
    InputEvent lost = InputEvent::simple(InputKind::Focus);
    lost.pressed = false;
    frame({lost});
    EXPECT_FALSE(doc->view.preedit.has_value()) << "the window lost the focus";

    frame({composition("ab", 2)});
    frame({}, false);
    EXPECT_FALSE(doc->view.preedit.has_value()) << "the view lost the keyboard";

    doc->set_read_only(true);
    frame({composition("ab", 2)});
    EXPECT_FALSE(doc->view.preedit.has_value()) << "a read-only document takes no composition";
}

TEST_F(TextViewInputTest, TheCaretsPlaceGoesToTheInputMethod) {
    doc->set_caret(12);  // on the second row
    frame({});
    ASSERT_TRUE(doc->view.ime_rect.has_value());
    const auto& r = *doc->view.ime_rect;
    EXPECT_GT(r[1], doc->view.text_top) << "below the first row";
    EXPECT_FLOAT_EQ(r[3] - r[1], doc->view.row_height);
    EXPECT_FLOAT_EQ(r[0], doc->view.text_left + doc->view.char_width) << "one column in";
    EXPECT_FLOAT_EQ(ImGui::GetCurrentContext()->PlatformImePos.x, r[0]);
    EXPECT_FLOAT_EQ(ImGui::GetCurrentContext()->PlatformImePos.y, r[1]);
}

TEST_F(TextViewInputTest, AltPageKeysPutTheCaretOnTheScreensEdgesWithoutScrolling) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    doc->tree.replace(0, doc->text_length(), lines);
    frame({});
    const std::uint64_t rows = doc->view.rows_visible;
    ASSERT_GT(rows, 3u);
    InputEvent alt_down = InputEvent::key_press(Key::PageDown);
    alt_down.modifiers.alt = true;
    frame({alt_down});
    EXPECT_EQ(doc->caret(), lines.find("line " + std::to_string(rows - 1) + "\n"));
    EXPECT_EQ(doc->view_top(), 0u) << "no scrolling";
    InputEvent alt_up = InputEvent::key_press(Key::PageUp);
    alt_up.modifiers.alt = true;
    frame({alt_up});
    EXPECT_EQ(doc->caret(), 0u);
    // Plain Page Down moves the caret and the view by a page.
    frame({InputEvent::key_press(Key::PageDown)});
    EXPECT_EQ(doc->caret(), lines.find("line " + std::to_string(rows - 1) + "\n"));
    EXPECT_GT(doc->view_top(), 0u);
}

// A press or drag on the vertical bar moves the top, and the frame in which it moves paints the
// rows of the new top, under a tooltip that names their first line: no frame shows the rows of
// the old top with the new top's tooltip.
TEST_F(TextViewInputTest, TheBarsPressAndDragPaintTheNewTopsRowsInTheirOwnFrame) {
    std::string lines;
    for (int i = 1; i <= 2000; ++i) lines += "line " + std::to_string(i) + " of the file\n";
    doc->tree.replace(0, doc->text_length(), lines);
    frame({});
    const float x = (bar.rect.left + bar.rect.right) / 2;
    ASSERT_GT(bar.rect.bottom, bar.rect.top + 100);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, (bar.rect.top + bar.rect.bottom) / 2);
    frame({});  // the pointer rests over the bar before the press
    struct Case {
        const char* what;
        float y;  // the pointer's height
    };
    const Case cases[] = {
        {"pressed halfway down", (bar.rect.top + bar.rect.bottom) / 2},
        {"dragged below the bar", bar.rect.bottom + 40},
        {"dragged to the top", bar.rect.top + 1},
        {"dragged a quarter down", bar.rect.top + (bar.rect.bottom - bar.rect.top) / 4},
    };
    io.MouseDown[0] = true;
    std::uint64_t before = doc->view_top();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io.MousePos = ImVec2(x, c.y);
        frame({});
        EXPECT_NE(doc->view_top(), before) << "the bar moved the top";
        before = doc->view_top();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().start, doc->view_top()) << runs.front().text;
        const std::uint64_t line = std::uint64_t(std::count(lines.begin(), lines.begin() + std::ptrdiff_t(before), '\n')) + 1;
        EXPECT_EQ(runs.front().text, "line " + std::to_string(line) + " of the file");
        const std::string number = line < 1000 ? std::to_string(line) : fmt::format("{},{:03}", line / 1000, line % 1000);
        EXPECT_TRUE(bar.tip.starts_with("Ln " + number + " ")) << bar.tip << " over " << runs.front().text;
    }
    io.MouseDown[0] = false;
    frame({});
}

// Enter between a pair of brackets indents the new line by the document's own step.
TEST_F(TextViewInputTest, EnterAfterAnOpenerIndentsByTheDocumentsStep) {
    struct Case {
        std::optional<std::uint32_t> step;
        const char* text;
    };
    for (const Case& c : {Case{2, "f() {\n  \n}\n"}, Case{8, "f() {\n        \n}\n"}, Case{std::nullopt, "f() {\n    \n}\n"}}) {
        doc->tree.replace(0, doc->text_length(), "f() {}\n");
        doc->language_override = std::uint8_t(LanguageTag::JavaScript);
        doc->code_view.indent_step.reset();
        if (c.step) doc->code_view.indent_step = IndentStep{*c.step, doc->version()};
        doc->set_caret(5);
        frame({InputEvent::key_press(Key::Enter)});
        EXPECT_EQ(text(), c.text) << (c.step ? *c.step : 0);
        EXPECT_EQ(doc->caret(), std::string(c.text).find('\n') + 1 + (c.step ? *c.step : 4));
    }
}

TEST_F(TextViewInputTest, EnterWithAModifierStillBreaksTheLine) {
    doc->set_caret(5);
    InputEvent ctrl_enter = InputEvent::key_press(Key::Enter);
    ctrl_enter.modifiers.ctrl = ctrl_enter.modifiers.command = true;
    frame({ctrl_enter});
    EXPECT_EQ(text(), "first\n line\nsecond\n");
}

TEST_F(TextViewInputTest, ANumberThatIsAUnixTimeGetsAHint) {
    doc->tree.replace(0, doc->text_length(), "at 1700000000 ok\nword here\n");
    frame({});
    const auto tooltip_shown = [&] {
        ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        return w && w->Active;
    };
    const auto hover = [&](int row, int column) {
        ImGui::GetIO().MousePos = ImVec2(doc->view.text_left + doc->view.char_width * (float(column) + 0.5f),
                                         doc->view.text_top + doc->view.row_height * (float(row) + 0.5f));
        frame({});
        frame({});
    };
    hover(0, 6);
    EXPECT_TRUE(tooltip_shown()) << "over a digit of the number";
    hover(1, 2);
    EXPECT_FALSE(tooltip_shown()) << "over a letter";
    hover(0, 6);
    ImGui::GetIO().KeyCtrl = true;
    frame({});
    EXPECT_FALSE(tooltip_shown()) << "with Ctrl held";
}

TEST_F(TextViewInputTest, AltShiftArrowsMakeABlockThatTypesInEveryRow) {
    doc->tree.replace(0, doc->text_length(), "abcd\nefgh\nijkl\n");
    doc->set_caret(1);
    InputEvent down = InputEvent::key_press(Key::Down);
    down.modifiers.alt = down.modifiers.shift = true;
    frame({down, down});
    ASSERT_TRUE(doc->block.has_value());
    EXPECT_EQ(doc->block->anchor, 0u);
    EXPECT_EQ(doc->block->caret, 10u);
    EXPECT_EQ(doc->block->caret_cell, 1u);
    frame({InputEvent::typed("|")});
    EXPECT_EQ(text(), "a|bcd\ne|fgh\ni|jkl\n");
    ASSERT_TRUE(doc->block.has_value()) << "the block stays for the next keystroke";
    frame({InputEvent::key_press(Key::Backspace)});
    EXPECT_EQ(text(), "abcd\nefgh\nijkl\n");
    frame({InputEvent::key_press(Key::Escape)});
    EXPECT_FALSE(doc->block.has_value());
}

TEST_F(TextViewInputTest, AltClickAddsACursorAndTypingGoesToBoth) {
    doc->set_caret(0);
    frame({});
    const auto at = [&](int row, int column) {
        return ImVec2(doc->view.text_left + doc->view.char_width * float(column), doc->view.text_top + doc->view.row_height * (float(row) + 0.5f));
    };
    const ImVec2 p = at(1, 3);
    ImGui::GetIO().MousePos = p;
    frame({});
    InputEvent press = InputEvent::simple(InputKind::PointerButton);
    press.pressed = true;
    press.x = p.x;
    press.y = p.y;
    press.modifiers.alt = true;
    InputEvent release = press;
    release.pressed = false;
    frame({press, release});
    EXPECT_FALSE(doc->block.has_value()) << "a click without a drag makes no block";
    EXPECT_EQ(doc->caret(), 14u) << "the new cursor is the main one";
    ASSERT_EQ(doc->selections.size(), 1u);
    EXPECT_EQ(doc->selections[0].caret, 0u) << "the old selection stays as it was";
    frame({InputEvent::typed("#")});
    EXPECT_EQ(text(), "#first line\nsec#ond\n");
    frame({InputEvent::key_press(Key::Escape)});
    EXPECT_TRUE(doc->selections.empty());
}

// A frame that builds the nodes for screen readers leaves on the document what they were given:
// the rows, the caret's line and column, the first row and the selection. A frame without them
// leaves it as it was.
TEST_F(TextViewInputTest, TheViewKeepsASummaryOfWhatScreenReadersGet) {
    frame({});
    EXPECT_EQ(doc->view_summary, "") << "no screen reader listens";
    platform::A11yTree tree;
    a11y = &tree;
    doc->set_selection(11, 13);
    frame({});
    EXPECT_TRUE(doc->view_summary.find(" rows; Ln 2, Col 3; first: first line; selection ") != std::string::npos)
        << doc->view_summary;
    EXPECT_FALSE(doc->view_summary.starts_with("0 rows")) << doc->view_summary;
    EXPECT_FALSE(tree.nodes.empty());
}

TEST(WordCharactersTest, LettersAndDigitsOfEveryScriptMakeWords) {
    for (const char32_t c : {U'a', U'Z', U'_', U'7', U'\u00E9', U'\u0436', U'\u4E2D', U'\u0663', U'\u0301'})
        EXPECT_TRUE(is_word_char(c)) << std::uint32_t(c);
    for (const char32_t c : {U'+', U' ', U'-', U'\u2014', U'\u00AB', U'\u00B7', U'\u3000', U'\U0001F600'})
        EXPECT_FALSE(is_word_char(c)) << std::uint32_t(c);
    EXPECT_FALSE(has_non_word_char("snake_case\u00E9t\u00E9"));
    EXPECT_TRUE(has_non_word_char("a+b"));
    EXPECT_EQ(number_run_at("at 1700000000.25 x", 5), "1700000000.25");
    EXPECT_EQ(number_run_at("at 1700000000.25 x", 1), "");
    EXPECT_EQ(number_run_at("v1.2", 1), "1.2");
}

TEST_F(TextViewInputTest, CtrlWheelAsksForAFontSizeAndLeavesTheSettingToTheCaller) {
    struct Case {
        const char* what;
        float font;
        std::vector<float> notches;  // wheel events of one frame
        Modifiers modifiers;
        std::optional<float> asked;
    };
    const Modifiers ctrl = Modifiers::control();
    const Case cases[] = {
        {"a notch up: 10% larger", 14, {1}, ctrl, 15.4f},
        {"a notch down: 10% smaller", 14, {-1}, ctrl, 14 / 1.1f},
        {"two notches in one frame scale twice", 14, {1, 1}, ctrl, 16.94f},
        {"no larger than 72", 70, {1, 1}, ctrl, 72},
        {"no smaller than 6", 6.5f, {-1}, ctrl, 6},
        {"without Ctrl the wheel scrolls", 14, {1}, Modifiers::none(), std::nullopt},
    };
    ImGui::GetIO().MousePos = ImVec2(400, 300);
    frame({});  // the window exists, so that the pointer is over it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        font_size = c.font;
        std::vector<InputEvent> events;
        for (const float n : c.notches) {
            InputEvent e = InputEvent::simple(InputKind::Wheel);
            e.y = n;
            e.modifiers = c.modifiers;
            events.push_back(e);
        }
        frame(std::move(events));
        ASSERT_EQ(zoom.has_value(), c.asked.has_value());
        if (zoom) {
            EXPECT_NEAR(zoom->font_size, *c.asked, 1e-4);
        }
    }
}

// The clipboard's setter, as the window's is: it notes a refusal where the view looks for it.
struct TestClipboard {
    static inline std::string held;
    static inline std::optional<std::string> refusal;
    static void set(void*, const char* text) {
        if (refusal) last_clipboard_refusal() = refusal;
        else held = text;
    }
};

// A cut removes its text only once the clipboard took it, whichever way the text was selected:
// one selection, a block, several cursors. A refused one leaves the document as it was and asks
// the caller to tell why.
TEST_F(TextViewInputTest, ACutRemovesItsTextOnlyWhenTheClipboardTookIt) {
    struct Case {
        const char* name;
        std::function<void(Document&)> select;
        const char* clipped;
        const char* after_cut;
    };
    const Case cases[] = {
        {"one selection", [](Document& d) { d.set_selection(0, 6); }, "first ", "line\nsecond\n"},
        {"a block",
         [](Document& d) {
             d.set_caret(0);
             d.block = Block{0, 0, 11, 3};
         },
         "fir\nsec", "st line\nond\n"},
        {"two cursors",
         [](Document& d) {
             d.set_selection(0, 5);
             add_selection(d, 11, 17);
         },
         "first\nsecond", " line\n\n"},
    };
    ImGui::GetIO().SetClipboardTextFn = TestClipboard::set;
    for (const Case& c : cases) {
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", refused" : ", taken"));
            SetUp();
            TestClipboard::held = "before";
            TestClipboard::refusal = refused ? std::optional<std::string>("no room on the X server") : std::nullopt;
            c.select(*doc);
            frame({InputEvent::simple(InputKind::Cut)});
            if (refused) {
                EXPECT_EQ(text(), "first line\nsecond\n");
                EXPECT_FALSE(doc->modified());
                EXPECT_EQ(TestClipboard::held, "before");
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(requests[0].kind, ViewRequest::Kind::ClipboardRefused);
                EXPECT_EQ(requests[0].reason, "no room on the X server");
            } else {
                EXPECT_EQ(text(), c.after_cut);
                EXPECT_EQ(TestClipboard::held, c.clipped);
                EXPECT_TRUE(requests.empty());
            }
        }
    }
    // A refused copy is told too; it changes nothing either way.
    TestClipboard::refusal = "no X display";
    SetUp();
    doc->set_selection(0, 5);
    frame({InputEvent::simple(InputKind::Copy)});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, "no X display");
    EXPECT_EQ(text(), "first line\nsecond\n");
    ImGui::GetIO().SetClipboardTextFn = nullptr;
}

}  // namespace
}  // namespace quorvel
