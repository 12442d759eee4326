// The in-memory record scanner and field splitter: `scan_records` finds the records of a byte
// buffer (the sample of dialect detection), `split_fields` cuts one record into field spans. Both
// run the shared quote machine, so they agree byte for byte with the document-wide walkers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "table/dialect_types.h"

namespace quorvel {

// One record of a buffer: its text without the terminator (and without a CR right before an LF),
// its start offset in the buffer and the offset where the next record starts.
struct RecordSlice {
    std::string_view text;
    std::size_t start = 0;
    std::size_t next = 0;
};

struct ScanOptions {
    bool quote_aware = true;  // false: records end at every terminator, quotes ignored
    Dialect dialect;          // only the delimiter and the quote are used
};

// The first `limit` records of `buffer`. `complete`: the buffer ends where the document ends, so
// a last record without a terminator counts; otherwise that tail is left out.
std::vector<RecordSlice> scan_records(const Encoding& encoding, const ScanOptions& options, std::string_view buffer,
                                      bool complete, std::size_t limit);

// Clears `spans` and fills it with the fields of `record` (offsets relative to its first byte).
// There is always at least one span; a trailing delimiter gives a last, empty field.
void split_fields(const Encoding& encoding, const Dialect& dialect, std::string_view record,
                  std::vector<FieldSpan>& spans);

}  // namespace quorvel
