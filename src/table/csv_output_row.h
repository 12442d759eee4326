// One comma-separated output row built field by field, leaving out one column (the join key of
// the table that is joined in, whose value the row already holds).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quorvel {

struct CsvOutputRow {
    std::string text;
    std::uint64_t skip_column = std::numeric_limits<std::uint64_t>::max();  // the column left out
    std::uint64_t fields = 0;                                               // fields pushed so far
};

// Appends "," and the value quoted for CSV unless this field is the column left out; the field
// count grows in every case.
void push_csv_field(CsvOutputRow& row, std::string_view value);

}  // namespace quorvel
