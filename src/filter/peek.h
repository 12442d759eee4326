// A one-block look at a document text for the many small reads of a filter run (line
// boundaries around kept lines, the bytes of a kept line): the 64 KiB block holding the position
// is read once and answers every later question that falls inside it. Answers that need bytes
// outside the block go to the ordinary readers, so the results are always theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "file.h"
#include "text/tree.h"

namespace quorvel {

class TextPeek {
public:
    explicit TextPeek(const PieceTree* text, std::uint64_t block = 65'536);

    // [a, b) when it lies inside one block (b - a at most the block size); none when it does not
    // or the block cannot be read (read it yourself).
    std::optional<std::string_view> bytes(std::uint64_t a, std::uint64_t b);
    // As next_line_start and line_start_before of lines.h.
    std::optional<std::uint64_t> next_line_start(std::uint64_t offset);
    std::optional<std::uint64_t> line_start_before(std::uint64_t offset);

private:
    bool load(std::uint64_t offset);

    const PieceTree* text_;
    std::uint64_t block_;
    std::uint64_t start_ = 0;
    std::optional<ByteView> view_;
};

}  // namespace quorvel
