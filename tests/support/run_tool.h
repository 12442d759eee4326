// Runs a system program with an argument vector (never through a shell) and collects its
// standard output, for tests that check our files with the system's own tools.
#pragma once

#include <string>
#include <vector>

namespace quorvel::test {

struct ToolRun {
    int exit_code = -1;  // -1 when it could not be started or did not exit normally
    std::string out;     // standard output
};

// argv[0] is looked up on PATH. Standard input is empty; standard error is discarded.
ToolRun run_tool(const std::vector<std::string>& argv);

// Whether `program` is on PATH.
bool tool_available(const std::string& program);

}  // namespace quorvel::test
