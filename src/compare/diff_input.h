// The random-access inputs the line diff reads: an opened file (SourceInput, file.h) or a
// document snapshot. Both answer only their length and "fill this buffer from that offset";
// a failed read is a plain false, and the engines turn it into their own message.
#pragma once

#include <cstdint>
#include <span>

#include "file.h"
#include "text/tree.h"

namespace quorvel {

using DiffInput = ByteInput;

// A document snapshot as a diff input: its text length, and ranges copied piece by piece.
class TreeInput final : public DiffInput {
public:
    explicit TreeInput(PieceTree snapshot) : tree_(std::move(snapshot)) {}
    std::uint64_t len() const override { return tree_.len(); }
    bool read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    const PieceTree& tree() const { return tree_; }

private:
    PieceTree tree_;
};

}  // namespace quorvel
