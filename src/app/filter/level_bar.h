// The log level bar ("levels"): the four levels as toggles that filter the document down to the
// chosen levels, two arrows that jump to the previous or next line of those levels (the
// "next-level" job, wrapping at the ends of the text), and a close glyph that hides the bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_message.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "log/levels.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

struct App;

// The levels the arrows look for: those of the level filter, else ERROR.
Levels navigation_levels(const App& app);

// The search of the "next-level" job: the first match after the caret's line (next), or the
// last one before it (previous), wrapping around the text once.
msg::NextLevelResult find_next_level(const PieceTree& text, const Matcher& matcher, std::uint64_t caret, bool next,
                                     const CancelFlag& cancel);

// NextLevel and PrevLevel, and the arrows.
void start_next_level(App& app, bool next);

class LevelBar : public Panel {
public:
    std::string_view id() const override { return "levels"; }
    bool shown(const App& app) const override;
    void draw(const App& app) override;
    void apply(App& app) override;

private:
    std::optional<std::uint8_t> clicked_level_;
    std::optional<bool> step_next_;
    bool hide_ = false;
    std::uint64_t document_id_ = 0;
};

}  // namespace quorvel
