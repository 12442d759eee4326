// The text view: draws one Document of any size into a rectangle of the window by reading only
// the rows on screen in every frame, and turns the pointer and keys aimed at it into caret
// moves and Document edits. It holds no text between frames; its state lives on the Document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "view/match_overlay.h"
#include "view/merge_labels.h"
#include "view/text_rows.h"

namespace quorvel {

class TextLayer;
struct MatchOverlay;
class FrameInput;
struct CodePaint;

// What the view asks of its caller after a frame.
struct ViewRequest {
    enum class Kind : std::uint8_t { TooLong, Escape };
    Kind kind = Kind::Escape;
    bool cut = false;
    std::uint64_t length = 0;
};

// One visible row as drawn: its document range and the characters shown (UTF-8), for the
// accessibility text and for tests that compare the screen with the file.
struct VisibleRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string line_number;  // "12", "~12", "\u21AA" for a continued line, "" for a wrap
    std::string text;
};

struct TextViewOptions {
    float* font_size = nullptr;  // points; the zoom gestures write it back (6 to 72)
    bool wrap = false;
    std::optional<std::uint32_t> wrap_at_column;
    std::optional<std::uint32_t> ruler;
    bool show_whitespace = false;
    bool line_numbers = true;
    bool has_keyboard = true;
    bool leaves_escape = false;  // a focused tool window answers Escape: it stays in the input
    std::uint8_t pane = 0;
    std::vector<ViewRequest>* requests = nullptr;
    std::vector<VisibleRun>* runs = nullptr;  // filled when given
    const CodePaint* code = nullptr;  // span colours and indent guides, when highlighting is on
    const MatchOverlay* overlay = nullptr;    // the search and highlight matches to paint
    MergeLabelColours merge_labels;           // the file labels' colours of a merged log
    // More spans for the rows in view, [first, last], painted over the overlay's (the changed
    // characters of a side-by-side comparison).
    std::function<std::vector<OverlaySpan>(std::uint64_t first, std::uint64_t last)> extra_spans;
    const std::vector<MergedFileMatcher>* merge_matchers = nullptr;  // and the selectors of its files' lines
};

// The rectangle and the frame's services.
struct TextViewFrame {
    float left = 0, top = 0, right = 0, bottom = 0;
    TextLayer* text = nullptr;
    FrameInput* input = nullptr;
    std::uint64_t frame_number = 0;
    // Asks for a frame after this many milliseconds (the "Loading…" and drag repaints).
    std::function<void(int milliseconds)> repaint_after;
};

class TextView {
public:
    static void show(const TextViewFrame& frame, Document& doc, TextViewOptions& options);
};

// Selects the word at `offset` (or the run of blanks or of other characters there), looked up in
// the visual line around it; with `wrap` off the whole line is that visual line.
void select_word_at(Document& doc, std::uint64_t offset, bool wrap, std::uint32_t cols);

// The pixel size of the text for a size in points.
float text_pixels(float points);

}  // namespace quorvel
