// The central view: what fills the window between the panels. It chooses how the active tab is
// shown (beside a partner tab, as hex, as a table, side by side with another file, in two panes,
// or as text), draws it, and then carries out what the views asked of the App: the table column
// actions, the scroll link of a split, the save of a changed view state and the copy requests.
// The choice and the scroll link are operations on the App and its documents, so tests drive
// them without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/kit/central_area.h"
#include "app/shell/view_frame.h"
#include "app/split/split_link.h"
#include "app/shell/frame_loop.h"
#include "view/text_view.h"

namespace quorvel {

enum class CentralKind : std::uint8_t { Empty, Split, Hex, Table, SideBySide, SecondPane, Text };

// How the active tab is shown this frame. `partner` is the split's other tab.
struct CentralChoice {
    CentralKind kind = CentralKind::Empty;
    Document* partner = nullptr;
};
CentralChoice choose_central_view(App& app);

// "split", "hex", … as the view dump names the kinds.
std::string_view central_kind_name(CentralKind kind);

// The two panes of a split at the middle of [left, right) (rounded to a whole point), each 2
// points away from the dividing line.
struct PaneSpan {
    float start = 0, end = 0;
};
struct SplitSpans {
    PaneSpan first, second;
    float line = 0;
};
SplitSpans split_spans(float start, float end);

// The partner's top of view that follows the active tab's top: by position (its share of the
// text, to the start of its visual row) or by line number (capped at the partner's last line).
std::uint64_t position_linked_top(const Document& active, const Document& partner);
std::uint64_t line_linked_top(const Document& active, const Document& partner);

// The most bytes read back to find the line at the active tab's top.
inline constexpr std::uint64_t kTimeLinkLineLimit = 65'536;

// Step 10 after the view: moves the partner when the active tab's top moved since it was last
// synced. Answers a repaint delay when a time link has to wait (the link's state: split/split_link.h).
std::optional<std::chrono::milliseconds> sync_split(App& app, Document& active, Document& partner,
                                                    std::chrono::steady_clock::time_point now);

// Step 11: a changed view state is saved with the session.
void save_changed_view_state(App& app, Document& doc);

// Step 12: copies (at once up to 100 MiB, else after asking) and the leave-zen request.
void apply_view_requests(App& app, std::uint64_t document_id, const std::vector<ViewRequest>& requests);

// What the central view drew this frame (the view dump notes it).
struct CentralDrawn {
    const Document& doc;
    std::vector<VisibleRun> runs;
    CentralChoice choice;
};

// The step: the active tab drawn by the painter of its kind of view into the rest the panels
// left, then the views' requests carried out (column actions, the split's link, the view state,
// copies). Answers what was drawn; none without a tab.
std::optional<CentralDrawn> draw_central_view(App& app, FrameContext& ctx);

}  // namespace quorvel
