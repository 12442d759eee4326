// The error value of the JSON engines: a kind that callers branch on and the exact short English
// text shown to people ("cancelled", "could not read the file", "unterminated string", ...).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "../error.h"  // IoError (a plain "error.h" names this file)

namespace quorvel {

enum class JsonErrorKind {
    Cancelled,   // the job's CancelFlag was set; the text is exactly "cancelled"
    ReadFailed,  // the snapshot could not be read
    Empty,       // only white space after the content start
    Syntax,      // the text is not the JSON the walk needs at that place
    NotFound,    // a path or value that does not exist in the document
    Write,       // a byte sink refused a write; the text is the sink's
    Invalid,     // a request that cannot be served (bad path text, wrong encoding, ...)
};

struct JsonError {
    JsonErrorKind kind = JsonErrorKind::Syntax;
    std::string message;
    // The sink's own error behind a Write: command mode shows its system text and number.
    std::optional<IoError> io;

    static JsonError cancelled() { return {JsonErrorKind::Cancelled, "cancelled"}; }
    static JsonError read_failed() { return {JsonErrorKind::ReadFailed, "could not read the file"}; }
    static JsonError write_failed(const IoError& e) { return {JsonErrorKind::Write, e.message, e}; }
    bool is_cancelled() const { return kind == JsonErrorKind::Cancelled; }
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

inline std::unexpected<JsonError> json_fail(JsonErrorKind kind, std::string message) {
    return std::unexpected<JsonError>(JsonError{kind, std::move(message)});
}
inline std::unexpected<JsonError> json_fail(JsonError e) { return std::unexpected<JsonError>(std::move(e)); }

}  // namespace quorvel
