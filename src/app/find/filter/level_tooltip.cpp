// The tooltip texts of one level of the level bar. Apart from level_bar.cpp because the line
// lookup it uses names its line record like the line reader does.
#include <algorithm>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/find/filter/level_bar.h"
#include "i18n.h"
#include "log/times.h"
#include "log/timestamp.h"

namespace quorvel {

namespace {

// How far the tooltip looks for the ends of a level's first line.
constexpr std::uint64_t kTooltipLineReach = 4096;

std::string time_text(const Timestamp& t) { return format_timestamp(t.ms, t.has_date, true); }

}  // namespace

LevelTooltip level_bar_tooltip(const Document& doc, const std::optional<LevelSpan>& span, bool selected) {
    LevelTooltip tip;
    // A click takes a chosen level out of the filter and adds any other one.
    tip.hint = selected ? translate("Click to stop showing these lines")
                        : translate("Show only the lines of this level (click more levels to add them)");
    if (!span) return tip;
    if (const std::optional<LineSpan> line = line_around(doc, span->first, kTooltipLineReach)) {
        const std::uint64_t from = std::max(line->start, std::min(doc.text_start(), line->text_end));
        if (const auto bytes = doc.tree.read_vec(from, line->text_end))
            tip.line = doc.tree.encoding().decode_to_string(*bytes);
    }
    const std::optional<Timestamp> first = line_timestamp(doc.tree, span->first);
    const std::optional<Timestamp> last = line_timestamp(doc.tree, span->last);
    if (first && last && first->present() && last->present()) {
        tip.times = translate_format("first {time}", {{"time", time_text(*first)}}) + " \u00b7 " +
                    translate_format("last {time}", {{"time", time_text(*last)}});
    }
    return tip;
}

}  // namespace quorvel
