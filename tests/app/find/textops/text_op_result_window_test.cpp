// A text operation's result that does not go into the document: decoded bytes that are not text
// reach the result window as a hex dump, "Open in a new tab" puts the bytes into a new tab in the
// hex view, and the text area holds at most 256 KiB, cut at a character start.
#include <gtest/gtest.h>

#include <string>

#include "app/frame/frame_test_documents.h"
#include "app/find/textops/text_op_result_window.h"
#include "app/find/textops/text_op_runner.h"
#include "codec.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(TextOpResultWindow, BinaryDecodedBytesAreShownInHexAndOpenInANewHexTab) {
    App app([] {});
    test::HeadlessUi ui;
    const std::string word = base64_encode(std::string("\x00\x01\x02", 3));
    Document& doc = add_text_tab(app, "key " + word + " end\n");
    const std::string before = text_of(doc);
    doc.set_caret(5);
    run_text_op(app, TextOp::B64Decode);
    TextOpResultWindow& window = app.windows.find<TextOpResultWindow>();
    ASSERT_TRUE(drain_until(app, [&] { return window.result().has_value(); }));
    EXPECT_TRUE(window.result()->hex);
    EXPECT_TRUE(window.result()->text.starts_with("00000000")) << window.result()->text;
    EXPECT_EQ(text_of(doc), before) << "the document is left as it was";

    const auto frame = [&] {
        ui.frame([&] {
            if (window.shown(app)) test::draw_window(window, app);
            window.apply(app);
        });
    };
    for (int i = 0; i < 5; ++i) frame();
    const ProbeItem* first = ui.probe().find("text-op-result/first");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "3 bytes that are not text, shown in hex.");
    ASSERT_TRUE(ui.click("text-op-result/open"));
    while (ui.pending()) frame();
    EXPECT_FALSE(window.result());
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(text_of(*app.active_document()), std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(app.active_document()->hex_view());
}

TEST(TextOpResultWindow, ShowsAtMost256KibCutAtACharacterStart) {
    const std::string text = std::string(kResultShownBytes - 1, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(shown_part(text).size(), kResultShownBytes - 1);
    EXPECT_EQ(shown_part("short"), "short");
}

}  // namespace
}  // namespace quorvel
