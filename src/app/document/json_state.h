// What a tab keeps of its folds and of the last move to a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs.h"
#include "json/children.h"  // ChildKind
#include "json/path.h"
#include "snippets.h"  // Fold

namespace quorvel {

// The folds of a tab, sorted by start, and the document version they were made for.
struct FoldList {
    std::vector<Fold> folds;
    std::uint64_t version = 0;
};

// Where a move to a time (of every tab at once) placed the caret, and at which version.
struct TimeMoveMark {
    std::uint64_t version = 0;
    std::uint64_t offset = 0;
};

}  // namespace quorvel
