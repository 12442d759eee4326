// Line keys: each line of a diff input reduced to where it lies, how long it is and a 64-bit
// hash of its compared text. The line diff compares keys, never texts. A KeyReader walks one
// input forward through a window buffer and hands out the key of each line in turn; the line
// diff also moves it directly (its position and line count are plain fields).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compare/compare_options.h"
#include "compare/diff_input.h"

namespace quorvel {

struct LineKey {
    std::uint64_t offset = 0;             // first byte of the line in its input
    std::uint64_t length = 0;             // raw bytes of the line, its LF included
    std::uint64_t hash = 0;               // line_hash of the compared text
    std::uint64_t normalised_length = 0;  // bytes of the compared text
    bool has_break = true;                // false for a last line that ends without an LF

    // Offset and raw length take no part: equal keys mean equal compared texts. A last line
    // without its LF never equals a line with one, whatever the normalising ignores: a diff
    // that took them for the same line could not say that the break was added or taken away.
    bool same_as(const LineKey& other) const {
        return hash == other.hash && normalised_length == other.normalised_length && has_break == other.has_break;
    }
    std::uint64_t end() const { return offset + length; }
};

// Buffer sizes of the line diff. The defaults are the program's; tests shrink them so that
// window seams and window limits fall inside small inputs.
struct DiffSizes {
    std::size_t window = 4'194'304;                // bytes per read window of each input
    std::size_t key_window_keys = 4'096;           // keys per key window
    std::uint64_t key_window_bytes = 16'777'216;   // raw bytes per key window (the crossing key stays)
    std::size_t normalised_prefix = 1'048'576;     // bytes of a line that decide a normalised key
    // Keys read first at a difference; the windows grow (4 times per step) only while no anchor
    // is settled. The changes are those of whole windows whatever this is.
    std::size_t first_window_keys = 64;
};

// What fill() gives: the bytes from the position to the window's end, the end of the input,
// or a failed read.
struct FillResult {
    enum class State { Bytes, End, Failed } state = State::End;
    std::span<const std::uint8_t> bytes;
};

class KeyReader {
public:
    // `input` and `options` are borrowed for the reader's life.
    KeyReader(const DiffInput& input, const CompareOptions& options, const DiffSizes& sizes = {});
    // Both are borrowed, so temporaries are refused.
    KeyReader(const DiffInput&, CompareOptions&&, const DiffSizes& = {}) = delete;
    KeyReader(DiffInput&&, const CompareOptions&, const DiffSizes& = {}) = delete;

    // The unread bytes the window holds from the position, refilling it when the position lies
    // outside it.
    FillResult fill();
    // Reads the window afresh from the position (the bytes after the current window's end
    // become available). Same results as fill().
    FillResult refill();

    const DiffInput& input() const { return input_; }
    const CompareOptions& options() const { return options_; }

    std::uint64_t position = 0;    // offset of the next unread byte
    std::uint64_t line_count = 0;  // LF bytes consumed so far

private:
    friend std::optional<LineKey> next_line_key(KeyReader& reader);
    FillResult read_window();

    std::vector<std::uint8_t> window_;
    std::string line_;
    const DiffInput& input_;
    const CompareOptions& options_;
    std::size_t normalised_prefix_;
    std::uint64_t window_start_ = 0;
    std::uint64_t window_length_ = 0;
};

// The key of the next line, advancing the position and line count past it. None at the end of
// the input, and also after a failed read: then the position is still below the input's length.
std::optional<LineKey> next_line_key(KeyReader& reader);

}  // namespace quorvel
