// The program's start-up: command mode or window, help and errors, the hand-off to a running
// window, standard-input capture, the demo file, and opening the window with the App creator.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/cli_args.h"
#include "app/shell/frame_loop.h"
#include "app/open_request.h"
#include "error.h"
#include "i18n.h"

namespace quorvel {

// What the App creator is given once the window exists.
struct AppCreation {
    OpenRequest request;
    TestRunOptions test;
    std::chrono::steady_clock::time_point start_time;
    bool normal_run = true;
    LocaleVariables locale;  // the environment's, for the interface language
    FrameContext* first_frame = nullptr;  // unused today; the window's first frame context
    // Where the central view writes the rows it shows (QUORVEL_VIEW_DUMP), for tests.
    std::optional<std::filesystem::path> view_dump;
    // The lock file of the instance server a normal run starts; none: no server.
    std::optional<std::filesystem::path> instance_lock;
    // The code the window program ends with (a scripted run sets it before it quits).
    std::shared_ptr<int> exit_code = std::make_shared<int>(0);
};

// Called once the window exists; fills the frame's hooks (the App's steps).
using AppCreator = std::function<void(AppCreation& creation, FrameHooks& hooks,
                                      class RepaintHub& repaint)>;

// Services of other subsystems that start-up calls; an empty one counts as failed or absent.
struct StartupServices {
    std::function<int(const std::vector<std::string>& args)> run_command_mode;
    std::function<std::optional<std::string>()> instance_lock_path;
    std::function<bool(const std::string& lock_path, const OpenRequest& request)> hand_off;
    // Starts copying standard input to a file; gives the file's path or the error.
    std::function<IoResult<std::string>()> start_stdin_capture;
    AppCreator app_creator;
    // Print-and-show (replaced in tests).
    std::function<void(const std::string& text, bool is_error)> print_message;
    std::function<void(const std::string& text)> print_stderr;
    // Opens the window and runs its loop until it closes: 0, or 1 after the failure was shown.
    std::function<int(AppCreation& creation, const AppCreator& creator)> run_window;
    // The locale variables, read from the environment once by the program.
    LocaleVariables locale;
    // QUORVEL_VIEW_DUMP, read once by the program.
    std::optional<std::filesystem::path> view_dump;
};

// What start-up decided before any window (pure up to the services it calls).
struct StartupOutcome {
    std::optional<int> exit_code;  // set when the program ends without a window
    AppCreation creation;          // the window's input otherwise
};

// Steps 1 to 8 of start-up on the arguments after the program name.
StartupOutcome prepare_startup(const std::vector<std::string>& arguments, StartupServices& services,
                               const PathExists& path_exists);

// The whole start-up; returns the exit code.
int run_program(const std::vector<std::string>& arguments, StartupServices& services);

// LC_ALL, LC_MESSAGES, LANG and LANGUAGE of the process environment.
LocaleVariables locale_variables_from_environment();

// The text of the window-creation failure box for the toolkit's error text.
std::string window_failure_text(const std::string& error);

// Opens the window, runs the frame loop with the creator's hooks until it closes; shows the
// failure box and returns 1 when no window or GL 2.0 context can be had.
int run_window_program(AppCreation& creation, const AppCreator& creator);

}  // namespace quorvel

namespace quorvel {

// The services as the program uses them: command mode, message boxes, the hand-off to a
// running window (its lock file in QUORVEL_INSTANCE_DIR or beside the state file), standard
// input capture and the window. The App creator is the frame's (frame/app_frame.h), which
// stands above the shell: the program's main sets it.
StartupServices default_startup_services();

}  // namespace quorvel
