// A byte writer into a string, for tests that collect what a writer or sink is given (the text
// outputs' `ByteWriter` and the log walks' `ByteSink` are the same callable).
#pragma once

#include <string>
#include <string_view>

#include "text/buffer.h"

namespace quorvel::test {

// Appends every write to `out`, which must outlive the writer; never fails.
inline ByteWriter into(std::string& out) {
    return [&out](std::string_view bytes) -> IoStatus {
        out.append(bytes);
        return {};
    };
}

}  // namespace quorvel::test
