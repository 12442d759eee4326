// The text view's keyboard step on a toolkit context without a window: input method
// compositions, their commit and their end, and the caret's place handed to the input method.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/input_events.h"
#include "view/text_view.h"

namespace quorvel {
namespace {

class TextViewInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        doc = Document::new_untitled(1, 1);
        doc->tree.replace(0, 0, "first line\nsecond\n");
        doc->saved_modification_id = doc->modification_id;
    }
    void TearDown() override { ImGui::DestroyContext(context); }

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
        TextViewOptions options;
        float size = 14;
        options.font_size = &size;
        options.has_keyboard = focused;
        TextView::show(f, *doc, options);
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

    ImGuiContext* context = nullptr;
    std::unique_ptr<Document> doc;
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

}  // namespace
}  // namespace quorvel
