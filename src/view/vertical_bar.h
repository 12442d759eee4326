// The vertical bar beside a view of a document of any size. It stands in for the toolkit's scroll
// bar, which needs a row count that a huge document does not have: the bar maps byte offsets to
// height. It shows where the view is, marks where the Find All matches, the lines the filter
// kept, the marked lines and the bookmarks lie in the whole document, and moves the view when it
// is pressed or dragged. The text, hex and table views share the widget; each maps the bar's
// fraction to its own top.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ImDrawList;

namespace quorvel {

class Document;
struct FindAllJob;

// ---- Geometry ------------------------------------------------------------------------------

// The thumb over a bar `height` points high, from the bar's top.
struct BarThumb {
    float top = 0, height = 0;
    float free = 0;  // the height the thumb travels over
};
// `position`: the top's share of the whole (0 to 1); `share`: the visible part's share.
BarThumb bar_thumb(double position, double share, float height);
// How far down the bar (0 to 1) a pointer `y` points below the bar's top puts the thumb's middle.
double bar_fraction(float y, const BarThumb& thumb);
// The byte offset that fraction of a text of `length` bytes reaches.
std::uint64_t bar_target(double fraction, std::uint64_t length);
// The tooltip of the bar for a top of view on a line (0-based, estimated unless `exact`):
// "Ln 1,234 · 56 %", with "~" before it for an estimate.
std::string bar_tip_text(std::uint64_t line, bool exact, std::uint64_t top, std::uint64_t length);

// The thumb of the horizontal bar under a view, laid along a track `width` points wide by the
// same rules: a sideways scroll of `scroll` out of `max_scroll`, with `shown` of `content`
// points in view.
BarThumb horizontal_thumb(float scroll, float max_scroll, float shown, float content, float width);
// Paints that thumb over the track starting at `left`, 2 points inside `top` and `bottom`.
void paint_horizontal_thumb(ImDrawList* list, float left, float top, float bottom, const BarThumb& thumb,
                            std::uint32_t colour);

// ---- Marks ---------------------------------------------------------------------------------

inline constexpr std::uint8_t kMarkMatch = 1;
inline constexpr std::uint8_t kMarkFilter = 2;
inline constexpr std::uint8_t kMarkBookmark = 4;
inline constexpr std::uint8_t kMarkLine = 8;

// A list of line starts that a worker grows under its mutex (the filter's kept lines), with a
// flag byte per entry when it records them: entries with a `skip` bit set are not marked.
struct BarLineList {
    std::shared_ptr<const void> slot;  // the run the list belongs to; none: no list
    std::mutex* mutex = nullptr;
    const std::vector<std::uint64_t>* starts = nullptr;
    const std::vector<std::uint8_t>* flags = nullptr;
    std::uint8_t skip = 0;
};

// What the marks are made of for one frame.
struct BarMarkSources {
    std::uint64_t version = 0, length = 0;
    const std::vector<std::uint64_t>* bookmarks = nullptr;
    const std::vector<std::uint64_t>* marked_lines = nullptr;
    std::shared_ptr<FindAllJob> matches;  // only a run made for this version
    BarLineList filter;             // only a run made for this version
};
// The document's own sources; the Find All run, the filter's list and the comparison's marked
// lines come from their owners.
BarMarkSources bar_mark_sources(const Document& doc, const std::shared_ptr<FindAllJob>& matches, const BarLineList& filter,
                                const std::vector<std::uint64_t>* marked_lines);

// One byte of mark bits per point of bar height, built for one version and length of the text
// and one Find All and filter run, with how much of each run's list is marked already: each
// frame marks only what the running jobs appended.
struct BarMarks {
    std::vector<std::uint8_t> cells;
    std::uint64_t version = 0, length = 0;
    // The runs by owner, not by address: a new run may be made where a finished one was freed.
    std::weak_ptr<const void> matches;
    std::size_t matches_done = 0;
    std::weak_ptr<const void> filter;
    std::size_t filter_done = 0;
    std::size_t bookmarks = 0, marks = 0;
};

// The cell of byte offset `offset` in a bar of `height` cells over a text of `length` bytes.
std::size_t bar_cell(std::uint64_t offset, std::uint64_t length, std::size_t height);
// Brings the marks up to date for a bar of `height` points (at least one cell).
void update_bar_marks(BarMarks& marks, const BarMarkSources& sources, std::size_t height);

// The colours of the marks, packed for the toolkit.
struct BarMarkColours {
    std::uint32_t match = 0, filter = 0, bookmark = 0, line = 0;
};

// ---- The widget ----------------------------------------------------------------------------

struct BarRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The bar's interaction in a frame: whether the pointer is over it, whether it is held (pressed
// on the bar and not released yet, wherever the pointer went), and while held the fraction the
// pointer asks for.
struct BarPointer {
    bool hovered = false, held = false;
    std::optional<double> fraction;
};
// The press and drag of the bar whose id is made of "vbar" and `salt`; `enabled` false: none.
BarPointer vertical_bar_pointer(const BarRect& bar, const std::string& salt, const BarThumb& thumb, bool enabled);
// The same for the horizontal bar under a view, its id made of "hbar" and `salt`: the thumb
// runs along the bar's width, and the fraction is how far right its middle is put.
BarPointer horizontal_bar_pointer(const BarRect& bar, const std::string& salt, const BarThumb& thumb, bool enabled);
// Paints the track, the thumb (its hovered look while hovered or held) and the marks over it.
void paint_vertical_bar(ImDrawList* list, const BarRect& bar, const BarThumb& thumb, bool lit, const BarMarks* marks,
                        const BarMarkColours& colours);
// The tooltip at the pointer's height, left of the bar.
void paint_bar_tip(const BarRect& bar, float pointer_y, const std::string& text);

// The bar of a text shown from the Document's top: draws it, keeps the Document's marks up to
// date, and while it is held moves the top to the start of what `top_at` finds for the offset the
// pointer asks for (none: the top stays). `visible_end`: where the text on screen ends.
struct DocumentBar {
    BarRect rect;
    std::string salt;
    std::uint64_t visible_end = 0;
    std::function<std::optional<std::uint64_t>(std::uint64_t target)> top_at;
    bool enabled = true;              // takes the pointer this frame
    const BarMarkColours* marks = nullptr;  // none: no marks
    std::shared_ptr<FindAllJob> matches;    // the tab's Find All run, if any
    BarLineList filter;
    const std::vector<std::uint64_t>* differences = nullptr;  // a comparison's line starts on the tab
};
// What the bar did: whether the top moved, and the tooltip text shown (empty when none).
struct DocumentBarDrawn {
    BarThumb thumb;
    BarPointer pointer;
    bool moved = false;
    std::string tip;
};
DocumentBarDrawn draw_vertical_bar(Document& doc, const DocumentBar& bar);
// The same in two steps, for a view whose own widget covers the bar and must not take its
// presses: the pointer (before that widget), then the painting (after the view's contents).
DocumentBarDrawn vertical_bar_input(Document& doc, const DocumentBar& bar);
void paint_document_bar(Document& doc, const DocumentBar& bar, DocumentBarDrawn& drawn);

}  // namespace quorvel
