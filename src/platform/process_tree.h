// A child program started under a small supervisor process of its own, so that every process
// the program starts can be ended, also those that leave its process group or session
// (`setsid`, daemons that fork twice). The supervisor is a subreaper (PR_SET_CHILD_SUBREAPER):
// whatever the program starts and then abandons becomes the supervisor's child, so on a kill
// order it ends its children until none is left. It also ends them when the caller goes away.
//
// The program gets only the three descriptors it is handed as its standard input, output and
// error: every other descriptor of this process is closed in the supervisor and the program.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "error.h"

namespace quorvel::platform {

class SupervisedChild {
public:
    // Starts `argv` (argv[0] is looked up on PATH unless it holds a "/") with `stdin_fd`,
    // `stdout_fd` and `stderr_fd` as its standard streams, in a process group of its own. The
    // three descriptors stay the caller's. Fails with the system's error when the program
    // cannot be started (not found, not executable), and then nothing runs.
    static IoResult<SupervisedChild> start(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
                                           int stderr_fd);

    SupervisedChild(SupervisedChild&& other) noexcept;
    SupervisedChild& operator=(SupervisedChild&&) = delete;
    SupervisedChild(const SupervisedChild&) = delete;
    ~SupervisedChild();  // releases (see release)

    // Blocks until the program itself has exited and gives its wait status. Processes it left
    // running are still watched.
    IoResult<int> wait_exit_status();
    // Orders the end of the program and of every process it started; the supervisor exits once
    // none is left (release waits for that). Safe from any thread, also while another waits in
    // wait_exit_status.
    void kill_tree();
    // Lets the supervisor go and waits for it: after kill_tree once everything has ended, else
    // at once, leaving whatever still runs alone.
    void release();

private:
    SupervisedChild(pid_t supervisor, int channel) noexcept : supervisor_(supervisor), channel_(channel) {}
    void send_order(char order);

    std::mutex lock_;  // guards orders and the end of the supervisor
    pid_t supervisor_ = -1;
    int channel_ = -1;  // socket to the supervisor: orders out, reports in
    bool released_ = false;
};

}  // namespace quorvel::platform
