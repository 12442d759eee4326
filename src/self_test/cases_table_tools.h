// The parts of the table tool cases that need no window: their fixture files, the check of the
// rows check's problems and the quoted form of a delimiter.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "self_test/self_test.h"
#include "table/checks.h"

namespace quorvel {

class Document;

// (file name, bytes) of every fixture the table tool cases open.
std::vector<std::pair<std::string, std::string>> table_tool_fixture_files();

// Pass when the problems of broken.csv are exactly a short row at byte 11 and text in the number
// column 1 at byte 13; else the failure text "{problems} at {offsets}".
StepResult check_problem_rows(const std::vector<ProblemRow>& rows);

// A byte as a quoted character: ';' or '\t'.
std::string quote_char(std::uint8_t c);

}  // namespace quorvel
