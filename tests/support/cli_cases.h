// Command mode tried as a script would: quorvel-cli run in a folder with an argument vector, and
// tables of command lines with the standard output bytes, standard error and exit code each
// must give.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/source_paths.h"

namespace quorvel::test {

inline const std::string kCliProgram = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";

// Runs quorvel-cli in `dir` (through env -C, so relative names stay as typed), in the C locale.
inline ChildRun run_in(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"env", "-C", dir.string(), kCliProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, {{"LC_ALL", "C"}});
}

struct CliCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
};

inline void expect_cases(const std::filesystem::path& dir, const std::vector<CliCase>& cases) {
    for (const auto& c : cases) {
        const auto run = run_in(dir, c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
        EXPECT_EQ(run.err, c.err) << c.label;
    }
}

// ASCII text as UTF-16 LE with its byte-order mark.
inline std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace quorvel::test
