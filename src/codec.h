// Text codecs: conversions of a UTF-8 text to and from Base64, URL percent-encoding, hex
// digits, HTML character references and JSON string escapes, plus the small formatters that
// the table, export and histogram code share. Pure functions over values in memory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "textops.h"

namespace quorvel {

// Decoders fail with a message shown to the user unchanged.
template <class T>
using CodecResult = std::expected<T, std::string>;

// Runs the codec of `op` (B64Decode .. JsonEscape) on `text`; other ops give "not a decoding".
// The result is bytes, which the Base64, URL and hex decoders need not make valid UTF-8.
CodecResult<std::string> apply_codec(TextOp op, std::string_view text);

std::string base64_encode(std::string_view text);
// `text` already trimmed by the caller. Accepts both alphabets and skips white space.
CodecResult<std::string> base64_decode(std::string_view text);
std::string url_encode(std::string_view text);
// `text` already trimmed by the caller.
CodecResult<std::string> url_decode(std::string_view text);
CodecResult<std::string> hex_decode(std::string_view text);
// Appends each byte as two lower-case hex digits.
void push_hex(std::string_view bytes, std::string& out);
std::string html_escape(std::string_view text);
std::string html_unescape(std::string_view text);
std::string json_escape(std::string_view text);
CodecResult<std::string> json_unescape(std::string_view text);

// Lines of 16 bytes: offset, hex column padded to 48, printable column; capped near 256 KiB.
std::string hex_dump_text(std::string_view bytes);
// The text as a JSON string literal, quotes included.
std::string json_quote_string(std::string_view text);
// One comma-separated field, quoted only where a reader would otherwise misread it.
std::string csv_quote_comma(std::string_view value);
// A histogram bin bound: whole numbers without a point, others with at most six decimals.
std::string format_bin_bound(double x);

}  // namespace quorvel
