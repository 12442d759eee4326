// Small helpers of the text-model tests: a document text opened over a temporary file with a
// line index indexed up to a chosen block, a reference count of breaks, and a check of the
// tree's structural invariants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "fatal.h"
#include "file.h"
#include "index.h"
#include "support/source_kinds.h"
#include "text/tree.h"

namespace quorvel::test {

// Breaks before every 64 KiB block of `bytes`, for the first `blocks` blocks (entry 0 included):
// the totals an indexer would have appended by then.
inline std::vector<std::uint64_t> block_totals(std::string_view bytes, const Encoding& enc, std::size_t blocks) {
    std::vector<std::uint64_t> totals{0};
    for (std::size_t b = 0; b < blocks && b * kIndexBlockSize < bytes.size(); ++b) {
        const std::size_t at = b * kIndexBlockSize;
        const auto block = bytes.substr(at, kIndexBlockSize);
        totals.push_back(totals.back() + count_line_breaks(enc, block, at));
    }
    return totals;
}

inline std::size_t all_blocks(std::string_view bytes) { return (bytes.size() + kIndexBlockSize - 1) / kIndexBlockSize; }

// A temporary file opened as a mapped source, with its index reaching `indexed_blocks` blocks
// (all of them when none is given).
struct TextFile {
    std::filesystem::path path;
    SharedSource source;
    SharedLineIndex index;

    TextFile(std::string_view bytes, const Encoding& enc, std::optional<std::size_t> indexed_blocks = std::nullopt) {
        path = write_temp_file({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "text");
        SourceTuning tuning;
        tuning.force_chunked = false;
        tuning.force_pread = false;
        tuning.remote_drive = false;
        auto opened = open_source(path, false, tuning);
        EXPECT_TRUE(opened.has_value());
        source = opened ? *opened : ByteSource::empty();
        index = LineIndex::from_blocks(bytes.size(), block_totals(bytes, enc, indexed_blocks.value_or(all_blocks(bytes))));
    }
    ~TextFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// The reference: a byte string and the break rule of an encoding.
inline std::uint64_t model_breaks(std::string_view text, const Encoding& enc) { return count_line_breaks(enc, text, 0); }

// Checks every structural promise of a tree: leaf sizes, leaf summaries, the prefix index and
// the counted prefix.
inline void expect_sound(const PieceTree& t) {
    const auto& leaves = *t.leaves();
    const auto& starts = *t.leaf_starts();
    const LeafLimits lim = t.leaf_limits();
    ASSERT_EQ(starts.size(), leaves.size() + 1);
    EXPECT_EQ(starts[0], LeafStart{});
    std::optional<std::uint64_t> first_uncounted;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const Leaf& leaf = *leaves[i];
        ASSERT_GE(leaf.pieces.size(), 1u);
        EXPECT_LE(leaf.pieces.size(), lim.max);
        if (leaves.size() > 1) {
            EXPECT_GE(leaf.pieces.size(), lim.min) << "leaf " << i;
        }
        Leaf copy = leaf;
        copy.summarize();
        EXPECT_EQ(copy.bytes, leaf.bytes);
        EXPECT_EQ(copy.breaks, leaf.breaks);
        EXPECT_EQ(copy.first_uncounted, leaf.first_uncounted);
        EXPECT_EQ(starts[i + 1].byte_start, starts[i].byte_start + leaf.bytes);
        EXPECT_EQ(starts[i + 1].break_start, starts[i].break_start + leaf.breaks);
        EXPECT_EQ(starts[i + 1].piece_start, starts[i].piece_start + leaf.pieces.size());
        for (std::size_t j = 0; j < leaf.pieces.size(); ++j) {
            EXPECT_GT(leaf.pieces[j].len, 0u);
            if (!leaf.pieces[j].counted && !first_uncounted) first_uncounted = starts[i].piece_start + j;
        }
    }
    EXPECT_EQ(t.counted_prefix(), first_uncounted.value_or(t.piece_count()));
}

// Turns an internal error into an exception for the duration of a test.
struct FatalThrows {
    struct Error {
        std::string message;
    };
    FatalThrows() { set_fatal_handler([](std::string_view m) { throw Error{std::string(m)}; }); }
    ~FatalThrows() { set_fatal_handler(nullptr); }
};

// The message of the internal error that `f` stops with, or "" when it returns.
template <class F>
std::string fatal_message(F&& f) {
    FatalThrows guard;
    try {
        f();
    } catch (const FatalThrows::Error& e) {
        return e.message;
    }
    return "";
}

inline std::string whole_text(const PieceTree& t) {
    auto v = t.read_vec(0, t.len());
    EXPECT_TRUE(v.has_value());
    return v.value_or("");
}

}  // namespace quorvel::test
