// The one forward reader of the JSON engines, and the decoding of string tokens.
//
// A JsonCursor walks a PieceTree snapshot from an absolute offset towards its end, holding one
// private window of at most 1 MiB; it never moves back (a walk that must look at an earlier
// place makes a new cursor at a remembered offset, valid for the snapshot's whole life). It
// reads the stored bytes as UTF-8 and checks only what its operations need: values are skipped
// by bracket depth and string state, without pairing bracket kinds and without the grammar
// (that is the checker's job). Nesting costs a counter, never stack.
//
// JSON white space is exactly space, TAB, LF and CR. The CancelFlag is read once per window
// refill, so a cancelled walk ends with "cancelled" when its window is used up. Errors are the
// short English texts of the JSON engines with a kind (json/error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "jobs.h"
#include "json/error.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

// Bytes per cursor window; tests pass smaller windows so that seams fall inside small texts.
inline constexpr std::size_t kJsonWindow = 1'048'576;
// The first window of a cursor; each refill reads twice as much, up to the window size. Walks
// make a cursor for every small value they look into, and those must not read a whole window.
inline constexpr std::size_t kJsonFirstWindow = 4'096;
// Raw key bytes read_key keeps; later bytes of a longer key are read and dropped.
inline constexpr std::size_t kJsonKeyCap = 4'104;
// The limit that skip_value_within never reaches.
inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

constexpr bool is_json_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class JsonCursor {
public:
    // A cursor at absolute `offset` with an empty window: the first fill loads from there.
    JsonCursor(PieceTree tree, CancelFlag cancel, std::uint64_t offset, std::size_t window = kJsonWindow);

    // True when a byte is available at the position, false at the end of the text. Reads the
    // next window when the current one is used up: "cancelled" when the flag is set by then
    // (even at the very end), "could not read the file" when the read fails.
    JsonResult<bool> fill();
    // The next byte without consuming it; none at the end of the text.
    JsonResult<std::optional<unsigned char>> peek();
    // Consumes JSON white space.
    JsonResult<void> skip_ws();
    // Consumes white space and then exactly `b`: "expected '{}' at the end of the file" or
    // "expected '{}' at byte {}, found '{}'" (the found byte is not consumed).
    JsonResult<void> expect_byte(unsigned char b);
    // Consumes white space and one quoted string; its decoded text from the first 4,104 raw
    // bytes. "unterminated string" when the text ends inside it.
    JsonResult<std::string> read_key();
    // Consumes white space and one value. True when the value was skipped whole, false when the
    // cursor passed `limit` (an absolute offset) inside a string or container and stopped just
    // after that byte; scalars are always skipped whole.
    JsonResult<bool> skip_value_within(std::uint64_t limit);
    // The deepest nesting that the last skip_value_within met: 0 for a scalar or string, 1 for a
    // container holding no container.
    std::uint64_t deepest_skipped() const { return deepest_skipped_; }
    // Consumes white space and one value and writes the value's bytes to `sink`, leaving out
    // white space outside strings. A failed write gives the sink's error text (kind Write).
    JsonResult<void> copy_value(const ByteWriter& sink);

    // The absolute position of the next unread byte.
    std::uint64_t offset() const { return window_start_ + position_; }
    // The byte at the position; only after fill() answered true.
    unsigned char byte() const { return static_cast<unsigned char>(window_[position_]); }
    // Consumes `n` bytes of the current window (n <= available()).
    void advance(std::size_t n = 1) { position_ += n; }
    // The unread bytes of the current window.
    std::string_view available() const { return {window_.data() + position_, window_length_ - position_}; }

    const PieceTree& tree() const { return tree_; }
    const CancelFlag& cancel() const { return cancel_; }
    std::size_t window_size() const { return window_size_; }

private:
    JsonResult<bool> skip_string_within(std::uint64_t limit);
    JsonResult<bool> skip_container_within(std::uint64_t limit);
    JsonResult<void> skip_scalar();

    std::string window_;
    std::size_t window_length_ = 0;
    PieceTree tree_;
    CancelFlag cancel_;
    std::uint64_t window_start_ = 0;
    std::size_t position_ = 0;
    std::size_t window_size_ = kJsonWindow;
    std::size_t next_window_ = kJsonFirstWindow;  // bytes the next refill reads
    std::uint64_t deepest_skipped_ = 0;
};

// The absolute offset of the first byte of the top-level value: after the Encoding's content
// start (a byte-order mark) and white space. "the file is empty" when nothing else is there.
JsonResult<std::uint64_t> json_document_start(const PieceTree& tree, const CancelFlag& cancel);

// The text of a quoted JSON string token (escapes decoded, invalid UTF-8 and broken \u escapes
// as U+FFFD). A token shorter than two bytes or not starting with a double quote comes back as
// UTF-8 text without unescaping; the last byte is taken as the closing quote unseen. Never fails.
std::string decode_json_string(std::string_view token);

}  // namespace quorvel
