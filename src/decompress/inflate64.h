// Our raw inflater for zip entries compressed with Deflate64 (zip method 9): deflate with a
// 64 KiB window, length code 285 carrying 16 extra bits (lengths 3..65538) and distance codes
// 30 and 31 carrying 14 extra bits (distances up to 65536). zlib does not read this variant.
// The same decoder also reads plain deflate, which lets tests check it against zlib.
//
// The decoder pulls compressed bytes from an input callback and hands unpacked bytes to an
// output callback in pieces of at most 64 KiB; it keeps only the window, so any stream length
// runs in constant memory. Malformed streams end with an InvalidData error, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace quorvel {

enum class DeflateVariant : std::uint8_t { Deflate, Deflate64 };

// Fills the buffer's front with the next compressed bytes and answers how many; 0 means the
// input has ended. An error ends the decoding with that same error (a cancel, say).
using InflateInput = std::function<IoResult<std::size_t>(std::span<std::uint8_t>)>;

// Receives unpacked bytes in order; answers false to stop (the decoder then fails with
// IoError::stopped(), kind Stopped).
using InflateOutput = std::function<bool(std::string_view)>;

// Decodes one raw stream (no zlib or gzip wrapper) up to and including its final block.
// Bytes after the final block are not read further than the decoder's look-ahead.
IoStatus inflate_raw(DeflateVariant variant, const InflateInput& input, const InflateOutput& output);

// The whole of `compressed` decoded into memory; more than `max_output` unpacked bytes is the
// InvalidData error "output too large".
IoResult<std::string> inflate_raw_buffer(DeflateVariant variant, std::string_view compressed,
                                         std::size_t max_output);

}  // namespace quorvel
