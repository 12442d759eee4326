// The text operations applied to a selection or a whole document. Values 14 to 23 are the
// codecs of src/codec.h; the others transform lines or the whole text.
//
// Two ways to apply them: apply_text_op on a UTF-8 text held in memory, and transform_document,
// which streams a document range through one of the operations that work on a piece of text at
// a time (Upper to JsonMinify) and writes the whole new file content into a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "json/reformat.h"
#include "line_order/numeric_key.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;
struct SaveOpOutcome;

enum class TextOp : std::uint8_t {
    SortAsc = 0,
    SortDesc = 1,
    SortNumeric = 2,
    Reverse = 3,
    JoinLines = 4,
    Unique = 5,
    Upper = 6,
    Lower = 7,
    TrimTrailing = 8,
    TabsToSpaces = 9,
    SpacesToTabs = 10,
    JsonPretty = 11,
    JsonMinify = 12,
    CountDuplicates = 13,
    B64Decode = 14,
    B64Encode = 15,
    UrlDecode = 16,
    UrlEncode = 17,
    HexDecode = 18,
    HexEncode = 19,
    HtmlUnescape = 20,
    HtmlEscape = 21,
    JsonUnescape = 22,
    JsonEscape = 23,
};

inline constexpr bool is_codec(TextOp op) {
    const auto v = static_cast<std::uint8_t>(op);
    return v >= 14 && v <= 23;
}

// Upper to JsonMinify: the operations that can work on a piece of text at a time.
inline constexpr bool is_streamable(TextOp op) {
    const auto v = static_cast<std::uint8_t>(op);
    return v >= 6 && v <= 12;
}

// The tab width every caller passes.
inline constexpr std::size_t kTabWidth = 4;

// The new text, or the message to show.
using TextOpResult = std::expected<std::string, std::string>;

// Runs `op` on the UTF-8 `text`. Line operations keep the text's own separator (CR LF if it
// holds one, else LF, else CR) and whether it ended with one. Upper and Lower use the full
// Unicode case mappings. Codecs whose bytes are not UTF-8 give "The result is not text.".
// `tab_width` is at least 1.
TextOpResult apply_text_op(TextOp op, std::string_view text, std::size_t tab_width = kTabWidth);

// Every break (LF, or CR in CR mode) that is not the text's last character becomes one space,
// in LF mode with a CR right before it; a final break (and its CR) stays.
// The full case mapping of the root locale (one character may become several).
std::string change_case(std::string_view text, bool upper);

std::string join_lines_with_spaces(std::string_view text, bool cr_mode);

// Per line: a TAB at column c becomes width - (c mod width) spaces, columns counted in characters.
std::vector<std::string> expand_tabs(const std::vector<std::string>& lines, std::size_t width);
// Per line: the n leading spaces (U+0020) become n div width TABs and n mod width spaces.
std::vector<std::string> leading_spaces_to_tabs(const std::vector<std::string>& lines, std::size_t width);
inline std::vector<std::string> unexpand_tabs(const std::vector<std::string>& lines, std::size_t width) {
    return leading_spaces_to_tabs(lines, width);
}


// A JSON Web Token as readable text ("header:", the header as indented JSON, "payload:", the
// payload, and the signature's byte count, never verified), or none when the text is not a
// token of three dot-separated parts whose first two decode to JSON objects.
std::optional<std::string> decode_jwt(std::string_view text);
// One token part decoded and pretty-printed (two spaces, LF), or none when it is not a JSON
// object in Base64. A part that decodes but does not re-format is given as decoded.
std::optional<std::string> decode_jwt_segment(std::string_view part);

// Chunk sizes of the streaming transform; tests shrink them to push seams into small texts.
struct TransformSizes {
    std::uint64_t chunk = 4'194'304;      // first try per chunk
    std::uint64_t max_chunk = 67'108'864;  // line ops double up to this when no break is found
    std::size_t json_output = 1'048'576;   // JSON re-formatting writes its output in steps of this
};

inline constexpr std::string_view kNeedsAllLines = "this operation needs all the lines at once";
inline constexpr std::string_view kLineTooLong = "A line is longer than 64 MB.";

struct TransformDone {
    bool cancelled = false;
    std::uint64_t written = 0;  // bytes written, when not cancelled
};

// Writes the document with [start, end) transformed by `op` (bytes outside copied unchanged)
// into `out`. Errors: kNeedsAllLines (kind unsupported, at once, nothing written),
// "Could not read the document" (kind other), the writer's own errors, and of the kind invalid
// data kLineTooLong, the invalid-bytes message and the messages of the operation. A failed run
// leaves a partial output for the caller to discard. Progress: total = the document length,
// done = the absolute offset reached after each chunk.
IoResult<TransformDone> transform_document(const PieceTree& doc, std::uint64_t start, std::uint64_t end, TextOp op,
                                           std::size_t tab_width, const ByteWriter& out, const CancelFlag& cancel,
                                           const ProgressPair* progress, const TransformSizes& sizes = {});

// The command-line transform: the whole document, tab width 4, never cancelled; the error's text.
std::optional<std::string> run_transform(const PieceTree& doc, TextOp op, const ByteWriter& out);

// The writer of save kind 7: transform_document over the whole document; numbers.last = bytes written.
SaveOpOutcome transform_for_save(const PieceTree& doc, TextOp op, std::size_t tab_width, const ByteWriter& out,
                                 const CancelFlag& cancel, const ProgressPair* progress);

}  // namespace quorvel
