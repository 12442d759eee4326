// The log level bar ("levels"): the four levels as toggles that filter the document down to the
// chosen levels, two arrows that jump to the previous or next line of those levels (the
// "next-level" job, wrapping at the ends of the text), and a close glyph that hides the bar.
// Hovering a level shows its first line and the times of its first and last line, looked up
// in the background by the same searches the arrows run.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/app_message.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "log/levels.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

struct App;
class Document;

// The levels the arrows look for: those of the level filter, else ERROR.
Levels navigation_levels(const App& app);

// The search of the "next-level" job: the first match after the caret's line (next), or the
// last one before it (previous), wrapping around the text once.
msg::NextLevelResult find_next_level(const PieceTree& text, const Matcher& matcher, std::uint64_t caret, bool next,
                                     const CancelFlag& cancel);

// NextLevel and PrevLevel, and the arrows.
void start_next_level(App& app, bool next);

// The line starts of the first and of the last line of one level.
struct LevelSpan {
    std::uint64_t first = 0, last = 0;
    friend bool operator==(const LevelSpan&, const LevelSpan&) = default;
};

// The first match from the text start and the last one searched backwards from its end, as
// line starts; none when no line has a match or the search was cancelled.
std::optional<LevelSpan> find_level_span(const PieceTree& text, const Matcher& matcher, const CancelFlag& cancel);

// A document's level spans for one version of its text, filled by background searches as the
// tooltip asks for each level.
struct LevelSpanScan {
    LevelSpanScan(std::uint64_t id, std::uint64_t v) : document_id(id), version(v) {}
    ~LevelSpanScan() { cancel.set(); }
    const std::uint64_t document_id, version;
    CancelFlag cancel;
    std::mutex mutex;
    std::array<bool, 4> started{};
    // Per level: unset while looking; then the span, or none when the level has no line.
    std::array<std::optional<std::optional<LevelSpan>>, 4> found;
};

// The texts of a level's tooltip: the first line as the document has it (none when it cannot
// be read within 4,096 bytes), "first {time} · last {time}" when both lines carry a time, and
// the hint of what a click does.
struct LevelTooltip {
    std::optional<std::string> line;
    std::optional<std::string> times;
    std::string hint;
    friend bool operator==(const LevelTooltip&, const LevelTooltip&) = default;
};
LevelTooltip level_bar_tooltip(const Document& doc, const std::optional<LevelSpan>& span, bool selected);

class LevelBar : public Panel {
public:
    std::string_view id() const override { return "levels"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

private:
    // The span of `level` in the active document when its lookup has ended.
    std::optional<LevelSpan> level_span(const App& app, Level level);
    // Starts the lookup of a level's span in `doc`, once per version of its text.
    void start_level_span(App& app, const Document& doc, Level level);

    // What a click asked for this frame: a level's chip switched, the next or previous line of
    // the kept levels, or the bar hidden.
    struct ToggleLevel {
        std::uint8_t level = 0;
    };
    struct StepLevel {
        bool next = true;
    };
    struct Hide {};
    std::optional<std::variant<ToggleLevel, StepLevel, Hide>> choice_;
    std::optional<Level> hovered_;  // its span is looked up for the tooltip
    // The tooltip drawn last: the toolkit sizes a tooltip to what it held the frame before, so a
    // change of its texts asks for one more frame.
    std::optional<LevelTooltip> drawn_tip_;
    std::uint64_t document_id_ = 0;
    // The lookups of the tab last hovered; a new version or another tab starts afresh.
    std::shared_ptr<LevelSpanScan> spans_;
};

}  // namespace quorvel
