// Whether a text field has the keyboard, as the text view asks before it takes the typed keys:
// also in the very frame in which a field that was just opened takes the keyboard, before the
// toolkit reports it at the start of the next frame.
#include "app/ui/ui_context.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(TextFieldKeyboard, AFieldFocusedWhenItOpensHasTheKeysInItsFirstActiveFrame) {
    test::HeadlessUi ui;
    std::string text;
    bool focus = true;
    std::optional<unsigned> seen_after_field;
    const auto draw = [&] {
        ImGui::Begin("panel");
        if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text.data(), text.capacity() + 1);
        ImGui::End();
        // What a view drawn after the panel sees in the same frame.
        seen_after_field = ctx_memory_flag(ImGui::GetCurrentContext());
    };
    text.reserve(64);
    ui.frame(draw);  // the focus is asked for
    ui.frame(draw);  // the field takes the keyboard in this frame
    EXPECT_TRUE(seen_after_field.has_value()) << "the keys typed now belong to the field";
    ui.key(ImGuiKey_Escape);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_FALSE(seen_after_field.has_value()) << "Escape gave the keyboard back";
}

}  // namespace
}  // namespace quorvel
