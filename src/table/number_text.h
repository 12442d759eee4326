// Numbers as the table tools write them into their outputs: the shortest decimal text that reads
// back as the same double, never in exponent notation ("3", "2.5", "0.30000000000000004"), with
// "inf", "-inf" and "nan" for the values that are not finite.
#pragma once

#include <string>

namespace quorvel {

std::string shortest_number_text(double value);
// Appends the same text to `out`.
void append_number_text(std::string& out, double value);

}  // namespace quorvel
