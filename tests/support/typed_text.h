// A text as if typed into an empty document: all of it in the add buffer, no file behind it.
#pragma once

#include <string>
#include <string_view>

#include "encoding.h"
#include "index.h"
#include "text/tree.h"

namespace quorvel::test {

inline PieceTree typed(const std::string& text) {
    PieceTree t;
    t.replace(0, 0, text);
    return t;
}

// Such a text in `encoding` (`bytes` already encoded), its line index over the empty file.
inline PieceTree typed(std::string_view bytes, const Encoding& encoding) {
    PieceTree tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}), encoding);
    tree.replace(0, 0, bytes);
    return tree;
}

}  // namespace quorvel::test
