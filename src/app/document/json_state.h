// What a tab keeps of its folds.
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

}  // namespace quorvel
