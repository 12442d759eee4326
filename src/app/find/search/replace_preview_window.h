// "Replace preview (first {n})": the first matches Replace All would change, each with its line,
// the matched text, "→" and the replacement, line breaks shown as "↵". A click on a line number
// moves the caret to that match while the previewed document is the active tab. The preview is
// shown as it came: it is not refreshed when the document changes, and closing it drops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <string_view>
#include <vector>

#include "app/ui/window.h"
#include "snippets.h"

namespace quorvel {

// A matched or replacement text as one row shows it: every line feed becomes "↵" (a CR before
// it goes too, so a CRLF shows one mark).
std::string preview_row_text(std::string_view text);

class ReplacePreviewWindow : public Window {
public:
    std::string_view id() const override { return "replace-preview"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    bool take(App& app, Document* doc, AppMessage& message) override;

private:
    struct Preview {
        std::vector<PreviewRow> rows;
        std::vector<std::uint64_t> line_numbers;
        std::uint64_t document_id = 0;
    };
    void draw_rows(const Preview& preview, bool same_document);

    std::optional<Preview> preview_;
    // What the last frame asked for.
    struct GoTo {
        std::uint64_t offset = 0;  // the row's match, in the previewed document
    };
    struct Close {};
    std::optional<std::variant<GoTo, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
