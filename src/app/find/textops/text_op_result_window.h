// The window that shows what a text operation made when it is not to go into the document: a
// decoded token, bytes that are not text (as a hex dump), or characters the document's encoding
// cannot hold. "Copy" puts the whole text on the clipboard; "Open in a new tab" puts the result
// into a new untitled tab (the bytes themselves, in the hex view, for a hex result).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/app_message.h"
#include "app/ui/window.h"
#include "textops.h"

namespace quorvel {

struct App;

// The most bytes of the text the window puts into its text area.
inline constexpr std::size_t kResultShownBytes = 262'144;

struct DecodedResult {
    std::string text;   // UTF-8: the hex dump for a hex result
    std::string bytes;  // the raw decoded bytes for a hex result, else the text
    bool hex = false;
    TextOp op = TextOp::B64Decode;
};

// The text's first `limit` bytes, cut back to the start of a character.
std::string_view shown_part(std::string_view text, std::size_t limit = kResultShownBytes);

// Shows a result, replacing an earlier one.
void show_text_op_result(App& app, TextOp op, TextOpShown shown);

class TextOpResultWindow : public Window {
public:
    std::string_view id() const override { return "text-op-result"; }
    bool shown(const App&) const override { return result_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    void show(DecodedResult result) { result_ = std::move(result); }
    const std::optional<DecodedResult>& result() const { return result_; }
    // Closes the window, as its close button does.
    void close() { result_.reset(); }

private:
    std::optional<DecodedResult> result_;
    std::string shown_;  // the text area's copy
    struct Copy {};
    struct OpenTab {};
    struct Close {};
    std::optional<std::variant<Copy, OpenTab, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
