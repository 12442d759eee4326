// The jobs of a document that a worker's result ends: the document keeps one handle of each,
// which the drain releases when the result arrives (app/kit/message_route.h's rules).
#pragma once

#include <cstdint>

namespace quorvel {

// The jobs of a document whose handle a result releases when it arrives.
enum class DocumentJob : std::uint8_t {
    Navigation,      // find-next, fold, next-level, next-occurrence, match-bracket
    Load,            // open, reload
    Unpack,
    DiskOp,          // the running on-disk operation
};

}  // namespace quorvel
