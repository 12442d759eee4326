// Conversions between the JSON shapes people exchange: JSON Lines to one JSON array, the items
// of a JSON array to JSON Lines, and JSON Lines records to a CSV table with a column per key
// (the keys of the first 1,000 records, in order of first appearance). All stream forward once
// through the line reader or the JSON cursor into a byte sink; only the column window of a CSV
// conversion is held. A stopped JSON Lines conversion (to an array or to CSV) ends with success
// and the output written so far (the array without its closing bracket), so a caller that
// discards a stopped output looks at its own flag; the array streaming reports "cancelled".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jobs.h"
#include "json/cursor.h"
#include "json/error.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

// Records held to fix the CSV columns.
inline constexpr std::size_t kCsvColumnWindow = 1'000;

// A CSV cell: unchanged without comma, double quote, CR or LF; otherwise quoted with inner
// quotes doubled.
std::string csv_quote_cell(std::string_view text);

struct CsvColumns {
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> index;

    // Adds `key` as the next column unless it is one already.
    void add(const std::string& key);
};

struct CsvRowCounters {
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t not_objects = 0;      // non-blank lines that are not JSON objects
    std::uint64_t values_left_out = 0;  // values whose key is not a column
};

// One JSON Lines record to one CSV row (a line that is not an object writes nothing and is
// counted). `cells` is reused from row to row.
IoStatus jsonl_record_to_csv_row(std::vector<std::string>& cells, const CsvColumns& columns, const ByteWriter& sink,
                                 std::string_view line, CsvRowCounters& counters);

// Errors: "JSON Lines must be UTF-8", the sink's and the reader's texts. `stop` is looked at every
// 4,096 rows; when set, the rows so far are the result. `done`, when given, is set to the bytes
// read so far every 4,096 rows.
JsonResult<CsvRowCounters> convert_json_lines_to_csv(const PieceTree& document, const CancelFlag& stop,
                                                     const ByteWriter& sink, const ProgressCounter* done = nullptr);

// Every non-blank line, trimmed, as one item of a JSON array. The number of records. `stop` is
// looked at every 4,096 records; when set, the records so far are the result, without the
// closing bracket. `done`, when given, is set to the bytes read so far every 4,096 records.
// A UTF-16 document is refused with "JSON Lines must be UTF-8".
JsonResult<std::uint64_t> write_json_lines_as_array(const PieceTree& document, const CancelFlag& stop,
                                                    const ByteWriter& sink, const ProgressCounter* done = nullptr);

// The items of the array whose '[' is at `array_start`, each compacted on a line of its own.
// Errors: "JSON must be UTF-8", "the array does not end", "expected ',' or ']' at byte {}, found
// '{}'", the cursor's texts, cancelled, the sink's text. The number of items.
JsonResult<std::uint64_t> for_each_array_item(const PieceTree& document, std::uint64_t array_start,
                                              const CancelFlag& cancel, const ByteWriter& sink,
                                              const ProgressPair* progress = nullptr);
inline JsonResult<std::uint64_t> write_json_array_as_lines(const PieceTree& document, std::uint64_t array_start,
                                                           const CancelFlag& cancel, const ByteWriter& sink) {
    return for_each_array_item(document, array_start, cancel, sink, nullptr);
}

}  // namespace quorvel
