/*
 * Draws parsed release notes afresh each frame, placing every word of running text as an ImGui
 * item of its own so that mixed styles can share a row. Each block goes through spans, which feeds
 * a WordFlow living for that block alone. A click travels back as a return value, from the word up
 * to release_notes_view, which answers the address and opens nothing itself. Starting the browser
 * is a separate call to open_web_address.
 */
#include "app/side/notes_view.h"

#include <imgui.h>

#include <cmath>

#include "i18n.h"
#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/system_open.h"
#include "view/fonts/widget_font.h"
#include "version.h"

namespace quorvel {

namespace {

enum class Style : std::uint8_t { Plain, Strong, Code, Link };

// Lays words out left to right, starting a new row when the next word does not fit.
class WordFlow {
public:
    explicit WordFlow(float indent) : indent_(indent) { start_row(); }

    // Draws `text` word by word; answers whether it was clicked (links).
    bool add(std::string_view text, Style style) {
        bool clicked = false;
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t space = text.find(' ', i);
            // The space stays with the word before it, so "a b" becomes "a " and "b". Drawn with
            // no gap between items, the pieces give back the original spacing, even across spans.
            const std::size_t end = space == std::string_view::npos ? text.size() : space + 1;
            // The compound assignment still calls word() after a click, so the rest of the text is
            // drawn in that frame too.
            clicked |= word(text.substr(i, end - i), style);
            i = end;
        }
        return clicked;
    }

private:
    void start_row() {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent_);
        row_started_ = false;
    }
    bool word(std::string_view w, Style style) {
        // Through the widget font, which adds glyphs it has not drawn before on its next build.
        const std::string text = widget_text(w);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        // SameLine moves the cursor behind the previous word, so the width then available is what
        // remains of the row. The first word of a row skips this test: one wider than the window
        // is drawn there anyway and leaves no empty row above it.
        if (row_started_) {
            ImGui::SameLine(0, 0);
            if (ImGui::GetContentRegionAvail().x < size.x) {
                ImGui::NewLine();
                start_row();
            }
        }
        row_started_ = true;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
        if (style == Style::Code) colour = ImGui::GetColorU32(ImVec4(0.85f, 0.7f, 0.45f, 1));
        if (style == Style::Link) colour = ImGui::GetColorU32(ImVec4(0.4f, 0.65f, 1.0f, 1));
        // The draw list only paints; this item is what takes up the space and can be hovered. The
        // position was read before it because it moves the cursor.
        ImGui::Dummy(size);
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddText(at, colour, text.c_str());
        // One font only: strong text is drawn a second time a pixel to the right.
        if (style == Style::Strong) list->AddText(ImVec2(at.x + 1, at.y), colour, text.c_str());
        if (style == Style::Link && hovered) {
            list->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), colour);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        return style == Style::Link && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    }

    float indent_;
    bool row_started_ = false;
};

// The spans of a block; `strong` makes plain text strong (headings).
std::optional<std::string> spans(const std::vector<NoteSpan>& list, bool strong, float indent, std::string_view bullet = {}) {
    std::optional<std::string> clicked;
    WordFlow flow(indent);
    // The bullet goes through the same flow as the text, so the first word follows it on the same
    // row.
    if (!bullet.empty()) flow.add(bullet, Style::Plain);
    for (const NoteSpan& span : list) {
        if (const auto* t = std::get_if<note::Text>(&span)) flow.add(t->text, strong ? Style::Strong : Style::Plain);
        if (const auto* b = std::get_if<note::Bold>(&span)) flow.add(b->text, Style::Strong);
        if (const auto* c = std::get_if<note::Code>(&span)) flow.add(c->text, Style::Code);
        if (const auto* l = std::get_if<note::Link>(&span); l && flow.add(l->label, Style::Link)) clicked = l->url;
    }
    return clicked;
}

}  // namespace

std::optional<std::string> release_notes_view(const std::vector<NotesEntry>& entries) {
    std::optional<std::string> clicked;
    const float base = ImGui::GetFontSize();
    for (const NotesEntry& entry : entries) {
        const std::string title = translate_format(
            "What's new in {v}", {{"v", version_text(entry.version)}});
        // Scales the title to 16 * 4 / 3, about 21.3 pixels: a base size of 16 gives a factor of
        // 1.33. The test avoids a division by zero.
        ImGui::SetWindowFontScale(base > 0 ? 16.0f * 4 / 3 / base : 1.0f);
        ImGui::TextUnformatted(title.c_str());
        // The scale belongs to the window and would otherwise enlarge everything drawn after the
        // title.
        ImGui::SetWindowFontScale(1.0f);
        if (entry.blocks.empty()) ImGui::TextDisabled("%s", translate("No release notes."));
        for (const NoteBlock& block : entry.blocks) {
            std::optional<std::string> here;
            if (const auto* h = std::get_if<note::Heading>(&block)) {
                ImGui::Dummy(ImVec2(0, 4));
                here = spans(h->spans, true, 0);
            } else if (const auto* p = std::get_if<note::Paragraph>(&block)) {
                here = spans(p->spans, false, 0);
            } else if (const auto* i = std::get_if<note::Item>(&block)) {
                // Each level adds 16 to a margin of 4, so level 0 starts at 4 and level 2 at 36.
                const float indent = std::round((float(i->indent) * 16 + 4) * 32) / 32;
                here = spans(i->spans, false, indent, is_numbered_item(*i) ? "" : "\xE2\x80\xA2 ");
            } else if (const auto* c = std::get_if<note::CodeBlock>(&block)) {
                // Works on a copy, since the entries are const. Trailing line breaks would draw as
                // empty rows. The code is drawn as one text and not as flowing words, which keeps
                // its own line breaks and spacing.
                std::string code = c->text;
                while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) code.pop_back();
                const std::string shown = widget_text(code);
                ImGui::TextUnformatted(shown.c_str());
            }
            // Later blocks without a click must not erase the address found in an earlier one.
            if (here) clicked = here;
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    return clicked;
}

void open_web_address(const std::string& url) {
    // Addresses come from release notes: only web addresses are handed on, and as one argument.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;
    const auto started = platform::start_program(platform::SystemCommand{"xdg-open", {url}, std::nullopt});
    if (!started) return;
    // The wait runs on a worker so that the window does not stall until the program ends. The
    // process id is captured by value because `started` is gone when this function returns.
    spawn_worker(thread_names::shell, [pid = *started] { (void)platform::wait_program(pid); });
}

}  // namespace quorvel
