// The fields of the caret's line for the log fields panel: the line read (at most 64 KiB) and
// split into key and value rows by the log engine, kept in a one-entry cache so a caret that
// stays on its line costs no read; the text a grid cell shows of a long value; the search query
// that finds the lines holding one field's value; and the "Counting values" task that counts
// every value of a field into a new tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/fields.h"
#include "search/query.h"

namespace quorvel {

struct App;
class Document;

// The longest caret line the panel reads, bytes.
inline constexpr std::uint64_t kMaxFieldsLine = 65'536;
// A value cell shows at most this many characters and lines of a value.
inline constexpr std::size_t kValueCellChars = 300;
inline constexpr std::size_t kValueCellLines = 8;

struct CaretLineFields {
    enum class Kind : std::uint8_t {
        None,         // no loaded text tab, or the line was not found or could not be read
        NotAnObject,  // neither a JSON object nor logfmt pairs
        TooLong,      // longer than kMaxFieldsLine
        Fields,
    };
    Kind kind = Kind::None;
    RecordFields fields;  // with Fields
};

// The last caret line result and what it was read for; a None result is never kept.
struct CaretFieldsCache {
    struct Key {
        std::uint64_t document_id = 0;
        std::uint64_t version = 0;
        std::uint64_t line_start = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::optional<std::pair<Key, CaretLineFields>> last;
    std::uint64_t reads = 0;  // lines read and split (not served from the cache)
};

// The fields of the line that holds the document's caret.
CaretLineFields caret_line_fields(const Document* doc, CaretFieldsCache& cache);

// A value as its grid cell shows it: at most 8 lines and 300 characters, with "…" when cut.
std::string clip_value_text(std::string_view value);
// Whether clip_value_text cut the value (the cell then shows it whole on hover).
bool value_is_clipped(std::string_view value);

// The case-sensitive regular expression that finds lines holding the field with its raw value:
// `key=value` between blanks for logfmt, `"last key": value` followed by , } or ] for JSON. Key
// and value come from the line, so every character with a meaning in a pattern is escaped.
SearchQuery field_value_regex(const RecordField& field, bool logfmt);

// Letters and digits of any script kept, every other character "_"; at most 120 bytes, so the
// name with its suffix stays a valid file name whatever the key.
std::string file_safe_name(std::string_view text);

// Starts the "Counting values" task over a snapshot of the active tab: the values of `key`
// written as a CSV table and opened in a new tab titled "{key} values ({name})".
void start_count_field_values(App& app, const std::string& key, RecordKind kind);

}  // namespace quorvel
