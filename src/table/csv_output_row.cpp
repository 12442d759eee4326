/*
 * Adds CSV fields to a row, counting the skipped one so later positions stay right.
 */
#include "table/csv_output_row.h"

#include "codec.h"

namespace quorvel {

void push_csv_field(CsvOutputRow& row, std::string_view value) {
    if (row.fields != row.skip_column) {
        row.text += ',';
        row.text += csv_quote_comma(value);
    }
    ++row.fields;
}

}  // namespace quorvel
