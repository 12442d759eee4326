// What the code view keeps on a document between frames: the highlighting states of rows seen,
// the JSON highlighter's resume points in them, the guessed indentation step and the guides
// drawn, and the hex view's scroll position.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "view/highlight/row_states.h"

namespace quorvel {

struct IndentStep {
    std::uint32_t columns = 4;
    std::uint64_t version = 0;
};

// Resume points of the JSON highlighter (json_resume_point) in the rows seen, by row start, as
// offsets from the start of the row's highlighted text, for one document version: a row scrolled
// far right is highlighted from near the screen without following its strings from the row's
// start every frame. The first call after an edit empties it.
struct JsonResumeCache {
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> points;  // ascending, each row's from 0
    std::uint64_t version = 0;
};

struct CodeViewState {
    RowStateCache row_states;
    JsonResumeCache json_resume;
    std::optional<IndentStep> indent_step;  // absent until first computed
    std::uint32_t guide_segments = 0;       // indent guide lines drawn in the last frame
    std::uint64_t hex_top_row = 0;          // the hex view's first visible row (16 bytes each)
    float hex_hscroll = 0;                  // how far the hex view is scrolled sideways, points
};

}  // namespace quorvel
