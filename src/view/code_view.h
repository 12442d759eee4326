// What the code view keeps on a document between frames: the highlighting states of rows seen,
// the guessed indentation step and the guides drawn, and the hex view's scroll position.
#pragma once

#include <cstdint>
#include <optional>

#include "view/highlight/row_states.h"

namespace quorvel {

struct IndentStep {
    std::uint32_t columns = 4;
    std::uint64_t version = 0;
};

struct CodeViewState {
    RowStateCache row_states;
    std::optional<IndentStep> indent_step;  // absent until first computed
    std::uint32_t guide_segments = 0;       // indent guide lines drawn in the last frame
    std::uint64_t hex_top_row = 0;          // the hex view's first visible row (16 bytes each)
    float hex_hscroll = 0;                  // how far the hex view is scrolled sideways, points
};

}  // namespace quorvel
