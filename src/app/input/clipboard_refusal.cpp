/*
 * Pairs the toolkit's clipboard call with a shared slot where its setter can leave a refusal.
 */
#include "app/input/clipboard_refusal.h"

#include <imgui.h>

namespace quorvel {

std::optional<std::string>& last_clipboard_refusal() {
    static std::optional<std::string> refusal;
    return refusal;
}

std::optional<std::string> put_on_clipboard(const std::string& text) {
    // Otherwise an earlier refusal would be reported for this write.
    last_clipboard_refusal().reset();
    ImGui::SetClipboardText(text.c_str());
    return last_clipboard_refusal();
}

}  // namespace quorvel
