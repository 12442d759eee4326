// The text view: draws one Document of any size into a rectangle of the window by reading only
// the rows on screen in every frame, and turns the pointer and keys aimed at it into caret
// moves and Document edits. It holds no text between frames; its state lives on the Document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/document.h"
#include "view/match_overlay.h"
#include "view/merge_labels.h"
#include "view/text_rows.h"
#include "view/vertical_bar.h"
#include "view/view_frame.h"

namespace quorvel::platform {
struct A11yTree;
}

namespace quorvel {

class TextLayer;
struct MatchOverlay;
class FrameInput;
struct CodePaint;

// What the view asks of its caller after a frame.
struct ViewRequest {
    // EditRefused: a key that edits was pressed in a tab that follows its file.
    // ClipboardRefused: a copy or cut the clipboard did not take, `reason` saying why; a cut
    // then left its text.
    enum class Kind : std::uint8_t { TooLong, Escape, EditRefused, ClipboardRefused };
    Kind kind = Kind::Escape;
    bool cut = false;
    std::uint64_t length = 0;
    std::string reason;
};

// One visible row as drawn: its document range and the characters shown (UTF-8), for the
// accessibility text and for tests that compare the screen with the file.
struct VisibleRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string line_number;  // "12", "~12", "\u21AA" for a continued line, "" for a wrap
    std::string text;
    float top = 0;  // where the row is drawn (below the filler rows above it)
};

// Where the vertical bar stood in a frame and the tooltip it showed (empty when none).
struct VerticalBarShown {
    BarRect rect;
    std::string tip;
};

struct TextViewOptions {
    float font_size = 14;  // points (drawn at 6 to 72); a zoom gesture asks for another
    bool wrap = false;
    std::optional<std::uint32_t> wrap_at_column;
    std::optional<std::uint32_t> ruler;
    bool show_whitespace = false;
    bool line_numbers = true;
    bool leaves_escape = false;  // a focused tool window answers Escape: it stays in the input
    std::uint8_t pane = 0;
    std::vector<ViewRequest>* requests = nullptr;
    std::vector<VisibleRun>* runs = nullptr;  // filled when given
    const CodePaint* code = nullptr;  // span colours and indent guides, when highlighting is on
    const MatchOverlay* overlay = nullptr;    // the search and highlight matches to paint
    MergeLabelColours merge_labels;           // the file labels' colours of a merged log
    // The gutter's diamond on the row a background result moved the caret to (packed, as the
    // toolkit packs colours): orange unless the caller's accessibility colours say otherwise.
    std::uint32_t jump_mark_colour = 0xFF1F6CE6;
    // More spans for the rows in view, [first, last], painted over the overlay's (the changed
    // characters of a side-by-side comparison).
    std::function<std::vector<OverlaySpan>(std::uint64_t first, std::uint64_t last)> extra_spans;
    const std::vector<MergedFileMatcher>* merge_matchers = nullptr;  // and the selectors of its files' lines
    const std::vector<std::string>* merge_sources = nullptr;         // and its inputs, in order
    // The frame's accessibility tree, when one is built (a screen reader listens): the view adds
    // its text area with the visible rows' runs and its vertical bar.
    platform::A11yTree* a11y = nullptr;
    // Empty filler rows between the text's rows (a side-by-side comparison keeps equal lines
    // level): how many go just before the row that starts 0-based `line`, and how many above
    // the first row drawn.
    std::function<std::uint64_t(std::uint64_t line)> fillers_before;
    std::uint64_t top_fillers = 0;
    std::shared_ptr<FindAllJob> bar_matches;  // the tab's Find All run, marked on the vertical bar
    BarLineList bar_filter;           // the filter's kept lines, marked on the vertical bar
    const std::vector<std::uint64_t>* bar_differences = nullptr;  // a comparison's line starts, marked too
    VerticalBarShown* bar = nullptr;  // filled with what the vertical bar showed, when given
};

// The rectangle and the frame's services.
struct TextViewFrame : ViewFrame {};

class TextView {
public:
    // Draws one frame; answers the font size a zoom gesture asked for, for the caller to take.
    [[nodiscard]] static std::optional<ViewZoom> show(const TextViewFrame& frame, Document& doc,
                                                      TextViewOptions& options);
};

// `text` broken into lines no wider than `width` as `measure` finds them: at spaces, and between
// characters inside a word too wide for a line of its own (a long path). The view's placeholder
// ("Opening {file}…", why a file cannot be read) shows a long file name whole this way.
std::vector<std::string> placeholder_lines(std::string_view text, float width,
                                           const std::function<float(std::string_view)>& measure);

// Selects the word at `offset` (or the run of blanks or of other characters there), looked up in
// the visual line around it; with `wrap` off the whole line is that visual line.
void select_word_at(Document& doc, std::uint64_t offset, bool wrap, std::uint32_t cols);

}  // namespace quorvel
