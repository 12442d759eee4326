// Comma-separated fields written out: the two quoting rules of the CSV files the engines write
// (log reports, value counts, templates, table outputs). A module of its own below both the log
// and the table code, so that the log outputs need nothing of the tables to write a field.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The text as a comma-separated field: quoted only for CR, LF, the double quote or the comma.
std::string csv_quote(std::string_view text);
// As csv_quote, and also quoted when it has white space at either end.
std::string csv_quote_trimmed(std::string_view text);
// As csv_quote, and also quoted when its first or last byte is a space (the web log tables and
// the log conversion; a tab or other white space at an end is written as it is).
std::string csv_quote_spaced(std::string_view text);

}  // namespace quorvel
