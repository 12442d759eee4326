// The status bar's items worked out from its facts: the left group left to right and the
// right-hand group in drawing order (the first item stands at the bar's right edge), each with
// its text, hover text, colour and what a click does. Pure: the drawing only places them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status.h"
#include "app/status_bar/status_facts.h"
#include "app/ui/theme.h"

namespace quorvel {

enum class ItemKind : std::uint8_t {
    Label,        // text
    Button,       // frameless button that looks like the text around it
    SmallButton,  // small framed button
    MenuButton,   // frameless button that opens the menu named by `menu`
    Progress,     // progress bar `width` points wide with `text` over it
    Separator,    // short vertical line
    SkewField,    // drag number field over the link's offset in seconds
    CrumbPart,    // a part of the JSON path: click jumps, right click copies the whole path
};

enum class ItemColour : std::uint8_t { Normal, Good, Warning, Info, Error, Weak };

// What a click on the item does besides recording `action`.
enum class ItemClick : std::uint8_t {
    None,
    Action,           // records `action`
    CancelTask,       // sets the CancelFlag of task `task`
    CancelUnpack,
    CancelDiskOp,
    DismissMessage,
    ShowInFolder,     // the message's file in its folder
    OpenMessageFile,  // the message's file: by the system for "xlsx", else in a tab
    FollowId,         // `value` becomes the id the tab is filtered by
};

enum class ItemMenu : std::uint8_t { None, Parts, LineBreaks, Encoding, MergedFiles };

struct StatusItem {
    ItemKind kind = ItemKind::Label;
    std::string id;  // the probe's name ("status/position"); empty for separators
    std::string text;
    std::string hover;
    ItemColour colour = ItemColour::Normal;
    ItemClick click = ItemClick::None;
    ItemMenu menu = ItemMenu::None;
    std::optional<UiAction> action;      // recorded on a click (Action, CrumbPart)
    std::optional<UiAction> alt_action;  // recorded on a right click (CrumbPart)
    bool pointer_hand = false;           // the pointer becomes a hand over it
    float width = 0;                     // Progress
    double fraction = 0;                 // Progress
    std::uint64_t task = 0;              // CancelTask
    std::string value;                   // FollowId
    std::optional<Rgba> background;      // a merged file's colour behind its name
    std::int64_t skew_ms = 0;            // SkewField: the link's offset
    bool tight = false;                  // drawn 3 points after the previous item (the JSON path)
};

struct StatusItems {
    std::vector<StatusItem> left;
    std::vector<StatusItem> right;  // right edge first
    std::optional<int> repaint_after_ms;  // 500 while a message shows, 250 while unpacking
    bool drop_message = false;            // the message is older than 12 s
};

StatusItems status_items(const StatusFacts& facts, const StatusFields& fields, bool dark);

// ---- Text rules (each used by the items above) ----------------------------------------------

// "Ln {line}, Col {col}".
std::string position_text(const StatusFacts& facts);
std::string column_text(const StatusFacts& facts);
// "Offset 1234 (0x4D2)".
std::string offset_text(std::uint64_t offset);
// "Sel: …" with grouped numbers.
std::string selection_text(const StatusFacts::Selection& selection);
// The value cut to its first 23 characters and "…" when it has 25 or more (Unicode scalars).
std::string cut_label(std::string_view text);
// min(done / total, 1), 0 when total is 0.
double progress_fraction_of(const ProgressFacts& progress);
// "{label} {percent}%".
std::string progress_label(std::string_view label, const ProgressFacts& progress);
std::string_view line_break_name(LineBreakKind kind);
std::string line_breaks_text(LineBreakKind breaks, std::optional<LineBreakKind> conversion);
std::string_view delimiter_name(std::optional<std::uint8_t> delimiter);
// The skew field's seconds as stored milliseconds: rounded, NaN 0, clamped to the i64 range.
std::int64_t skew_milliseconds(double seconds);
// "FOLLOW" or "FOLLOW ×{rotations + 1}".
std::string follow_text(std::uint64_t rotations);
// Labels of the JSON path's steps: a key as it is, an index as "[n]", each cut as above.
std::vector<std::string> json_crumb_labels(const std::vector<JsonCrumbStep>& parts);
// The path as the crumb's tooltip shows it: whole up to kCrumbHoverBytes, else "…" and its last
// bytes from a character start.
std::string crumb_hover_path(std::string_view path);
// Whether the file name's extension is "xlsx" in any ASCII case (".xlsx" alone has none).
bool opens_in_system(const std::filesystem::path& path);
// Colour i of a merged log's files: palette entry i mod 8, premultiplied by the theme's alpha.
Rgba merged_file_colour(std::size_t index, bool colour_blind_safe, bool dark, bool high_contrast);

}  // namespace quorvel
