// Outputs of the whole-document readers of a piece tree (PieceTree::write_range and its
// variants, decode_range_into, write_converted), and the preparation of typed or pasted text
// before it is inserted. Whole-document work moves through 4 MiB windows, so one window buffer
// is held however large the text is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"
#include "error.h"

namespace quorvel {

// Window of every whole-document read, and the step of the writers with a cancel flag.
inline constexpr std::uint64_t kTextWindow = 4'194'304;
inline constexpr std::uint64_t kTextStep = 16'777'216;

// The error of whole-document operations whose text could not be read.
inline constexpr std::string_view kDocumentReadError = "Could not read the document";
IoError document_read_error();

// Writes every given byte or fails.
using ByteWriter = std::function<IoStatus(std::string_view bytes)>;

// A ByteWriter over a write that may take only part of the buffer: repeats the write until all
// bytes are out, retries a write interrupted by a signal, and fails with "failed to write whole
// buffer" (kind Other) when a write takes 0 bytes.
ByteWriter write_whole(std::function<IoResult<std::size_t>(std::string_view bytes)> write_some);

// An output that keeps its last write error instead of returning it: the walk that writes to it
// stops at a failed write and the caller reads the error afterwards.
struct KeptErrorWriter {
    ByteWriter write;
    std::optional<IoError> error;

    // Writes the bytes; a failure replaces (and releases) any earlier error. Returns whether the
    // write succeeded.
    bool put(std::string_view bytes);
};

// The outcome of PieceTree::write_range that is not an error.
struct WriteDone {
    bool cancelled = false;
    std::uint64_t bytes = 0;  // b - a when not cancelled
};

// Line-break mode of a document for inserted text: 0 LF, 1 CRLF, 2 CR; any other value leaves
// the text's breaks as they are.
inline constexpr std::uint8_t kInsertLf = 0;
inline constexpr std::uint8_t kInsertCrlf = 1;
inline constexpr std::uint8_t kInsertCr = 2;

// Typed or pasted UTF-8 text made ready for PieceTree::replace: its line breaks converted to the
// mode (LF: CR LF becomes LF; CRLF: CR LF becomes LF, then every LF becomes CR LF; CR: CR LF
// becomes CR, then every LF becomes CR; a lone CR stays), then encoded in the document encoding.
std::string prepare_inserted_text(std::string_view text, std::uint8_t line_break_mode, const Encoding& encoding);

}  // namespace quorvel
