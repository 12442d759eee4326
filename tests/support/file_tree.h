// A written file as the text a job reads: a snapshot of a text tree over the file's own source
// (not chunked), in the default encoding, with a line index of one block that the tree fills in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "index.h"
#include "text/tree.h"

namespace quorvel::test {

// The file at `path` as such a snapshot; a file that cannot be opened fails the test.
inline PieceTree tree_of(const std::filesystem::path& path) {
    auto source = open_source(path, false);
    EXPECT_TRUE(source.has_value());
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
}

}  // namespace quorvel::test
