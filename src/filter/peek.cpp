/*
 * Answers small reads and line-boundary questions from one cached, aligned block of the text. Each
 * query first has load() bring in the block around its position; the boundary searches fall back
 * to the general readers when that block cannot settle the answer.
 */
#include "filter/peek.h"

#include <algorithm>

#include "lines.h"

namespace quorvel {

// Rounded down to an even size of at least 2 (5 becomes 4), so blocks start at even offsets.
TextPeek::TextPeek(const PieceTree* text, std::uint64_t block)
    : text_(text), block_(std::max<std::uint64_t>(2, block & ~std::uint64_t{1})) {}

// The old view is dropped before reading, so a failed load leaves no stale block behind.
bool TextPeek::load(std::uint64_t offset) {
    const std::uint64_t start = offset - offset % block_;
    if (view_ && start_ == start) return true;
    view_.reset();
    const std::uint64_t len = text_->len();
    if (start >= len) return false;
    MaybeView view = text_->read_range(start, std::min(len, start + block_));
    if (!view) return false;
    view_ = std::move(*view);
    start_ = start;
    return true;
}

// Only the block holding `a` is tried: with 65,536-byte blocks, [65530, 65540) gives none.
std::optional<std::string_view> TextPeek::bytes(std::uint64_t a, std::uint64_t b) {
    if (b <= a || !load(a)) return std::nullopt;
    const std::string_view all = view_->as_chars();
    if (b > start_ + all.size()) return std::nullopt;
    return all.substr(static_cast<std::size_t>(a - start_), static_cast<std::size_t>(b - a));
}

// Without a break in the block, the text's end is the answer only if the block reaches it.
std::optional<std::uint64_t> TextPeek::next_line_start(std::uint64_t offset) {
    const std::uint64_t len = text_->len();
    if (offset < len && load(offset)) {
        const std::string_view all = view_->as_chars();
        if (const auto after = text_->encoding().find_line_break(all, start_, offset)) return *after;
        if (start_ + all.size() >= len) return len;
    }
    return quorvel::next_line_start(*text_, offset);
}

// The unit just before `offset` is left out of the search, so a line start gives the previous
// line's start: in "ab\ncd\n", 6 gives 3.
std::optional<std::uint64_t> TextPeek::line_start_before(std::uint64_t offset) {
    const Encoding& enc = text_->encoding();
    const std::uint64_t unit = enc.unit();
    const std::uint64_t a = std::min(offset, text_->len());
    const std::uint64_t back = a >= unit ? a - unit : 0;
    if (back == 0) return 0;
    if (load(back) && back > start_) {
        const std::string_view before = view_->as_chars().substr(0, static_cast<std::size_t>(back - start_));
        if (const auto pos = enc.rfind_line_break(before, start_)) return start_ + *pos + unit;
        if (start_ == 0) return 0;
    }
    return quorvel::line_start_before(*text_, offset);
}

}  // namespace quorvel
