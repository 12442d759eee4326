// Child processes get this process's environment, with the entries a command adds on top
// (replacing a variable of the same name).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/child_process.h"

namespace quorvel::platform {
namespace {

std::string output_of(const ProcessCommand& command) {
    auto child = ChildProcess::spawn(command);
    if (!child) return "spawn failed";
    OwnedFd out = child->take_stdout();
    std::string text = read_all(out.fd);
    (void)child->wait();
    return text;
}

TEST(ChildProcessEnvironment, AddedEntriesReplaceInheritedOnesAndTheRestIsKept) {
    ::setenv("QUORVEL_CHILD_TEST_KEPT", "kept", 1);
    ::setenv("QUORVEL_CHILD_TEST_REPLACED", "old", 1);
    ProcessCommand command;
    command.program = "/bin/sh";
    command.args = {"-c", "printf '%s|%s|%s' \"$QUORVEL_CHILD_TEST_KEPT\" \"$QUORVEL_CHILD_TEST_REPLACED\" \"$QUORVEL_CHILD_TEST_NEW\""};
    command.stdout_mode = StreamMode::Pipe;
    EXPECT_EQ(output_of(command), "kept|old|") << "no entries: the environment as it is";
    command.environment = {"QUORVEL_CHILD_TEST_REPLACED=new", "QUORVEL_CHILD_TEST_NEW=a=b"};
    EXPECT_EQ(output_of(command), "kept|new|a=b");
    ::unsetenv("QUORVEL_CHILD_TEST_KEPT");
    ::unsetenv("QUORVEL_CHILD_TEST_REPLACED");
}

}  // namespace
}  // namespace quorvel::platform
