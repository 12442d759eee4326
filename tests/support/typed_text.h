// A text as if typed into an empty document: all of it in the add buffer, no file behind it.
#pragma once

#include <string>

#include "text/tree.h"

namespace quorvel::test {

inline PieceTree typed(const std::string& text) {
    PieceTree t;
    t.replace(0, 0, text);
    return t;
}

}  // namespace quorvel::test
