/*
 * The argument list becomes either an exit code or a filled AppCreation, and only the latter leads
 * to a window. run_program calls prepare_startup first, then passes the creation to the run_window
 * service, or straight to run_window_program when that service is empty. Printing, the hand-off
 * and the input capture go through StartupServices, so they can be replaced without changing the
 * decisions; default_startup_services binds the real ones.
 */
#include "app/shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>

#include "app/shell/instance.h"
#include "state/data_folder.h"
#include "app/shell/message_box.h"
#include "app/shell/repaint.h"
#include "app/shell/stdin_capture.h"
#include "app/ui/ui_text.h"
#include "app/shell/window_session.h"
#include "decompress/unpacked.h"
#include "headless.h"

namespace quorvel {

namespace {

std::string replace_first(std::string_view text, std::string_view what, std::string_view with) {
    // Only the first match is replaced. A text without `what` comes back unchanged, so a message
    // lacking its {} is still shown, just without the detail.
    std::string out(text);
    if (auto at = out.find(what); at != std::string::npos) out.replace(at, what.size(), with);
    return out;
}

void report(StartupServices& services, const std::string& text, bool is_error) {
    if (services.print_message) services.print_message(text, is_error);
}

void report_stderr(StartupServices& services, const std::string& text) {
    if (services.print_stderr) services.print_stderr(text);
}

}  // namespace

std::string window_failure_text(const std::string& error) {
    return replace_first(ui_text("Pendrasolve could not open its window:\n\n{}\n\nPendrasolve draws with OpenGL 2.0 "
                                 "or newer; updating the graphics driver usually helps."),
                         "{}", error);
}

LocaleVariables locale_variables_from_environment() {
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        // getenv gives null for an unset variable, so unset and empty both end up as an empty
        // string.
        return std::string(v ? v : "");
    };
    return LocaleVariables{value("LC_ALL"), value("LC_MESSAGES"), value("LANG"), value("LANGUAGE")};
}

StartupOutcome prepare_startup(const std::vector<std::string>& arguments, StartupServices& services,
                               const PathExists& path_exists) {
    StartupOutcome out;
    // Decided before any window option is read; a missing service ends the program with 2.
    if (starts_command_mode(arguments)) {
        out.exit_code = services.run_command_mode ? services.run_command_mode(arguments) : 2;
        return out;
    }
    out.creation.start_time = std::chrono::steady_clock::now();

    WindowCommandLine line = read_window_command_line(arguments, path_exists);
    if (line.stop_message) {
        report_stderr(services, *line.stop_message);
        out.exit_code = 2;
        return out;
    }
    ParsedArgs& args = line.args;
    // Tested before the errors, so a command line that sets both prints the usage and ends with 0.
    if (args.show_help) {
        report(services, std::string(usage_text()), false);
        out.exit_code = 0;
        return out;
    }
    if (!args.errors.empty()) {
        std::string text;
        for (const std::string& e : args.errors) text += e + "\n";
        text += "\n";
        text += usage_text();
        report(services, text, true);
        out.exit_code = 2;
        return out;
    }

    OpenRequest& request = out.creation.request;
    request.files = args.files;
    request.find = args.find;
    request.follow = args.follow;
    TestRunOptions& test = line.test;

    // Standard input belongs to this process, so a run that reads it keeps its own window. Without
    // files there is nothing to hand over, and a window of its own opens as well.
    const bool may_hand_off = test.is_normal_run() && !args.new_window && !args.read_stdin && !request.files.empty();
    if (may_hand_off && services.instance_lock_path && services.hand_off) {
        if (auto lock = services.instance_lock_path()) {
            OpenRequest offered;
            offered.files = request.files;
            offered.find = request.find;
            offered.follow = request.follow;
            // Acceptance ends this process with 0. A refusal falls through with `request` still
            // complete, because only a copy was offered.
            if (services.hand_off(*lock, offered)) {
                out.exit_code = 0;
                return out;
            }
        }
    }

    // The last file named becomes the demo file and leaves the request, so it is not listed twice:
    // files a and b give demo_file b and a request for a alone.
    if (test.demo_dir || test.screenshots_dir) {
        if (!request.files.empty()) {
            test.demo_file = request.files.back().path;
            request.files.pop_back();
        } else {
            test.demo_file = test.demo_dir ? "testdata/random-lines-50g.txt" : "testdata/random-lines-10g.txt";
        }
    }

    // Reached only after the hand-off attempt. A failed capture is reported but does not end
    // start-up: the window still opens, with stdin_file left unset.
    if (args.read_stdin) {
        IoResult<std::string> capture =
            services.start_stdin_capture
                ? services.start_stdin_capture()
                : IoResult<std::string>(io_fail(IoError::other("standard input capture is not available")));
        if (capture) {
            request.stdin_file = *capture;
        } else {
            report(services, replace_first(ui_text("Could not read standard input: {}"), "{}", capture.error().message),
                   true);
        }
    }

    out.creation.normal_run = test.is_normal_run();
    // new_window plays no part here: such a run skips the hand-off above but still receives the
    // lock path.
    if (out.creation.normal_run && services.instance_lock_path) {
        if (auto lock = services.instance_lock_path()) out.creation.instance_lock = std::filesystem::path(*lock);
    }
    out.creation.locale = services.locale;
    out.creation.view_dump = services.view_dump;
    // Moved last, since `test` refers to the same object and is_normal_run had to be read from it
    // first.
    out.creation.test = std::move(test);
    return out;
}

int run_program(const std::vector<std::string>& arguments, StartupServices& services) {
    StartupOutcome outcome = prepare_startup(arguments, services, path_exists_on_disk);
    // This tests whether a code is present, not its value: an exit code of 0, as after help, ends
    // the program here too.
    if (outcome.exit_code) return *outcome.exit_code;
    if (services.run_window) return services.run_window(outcome.creation, services.app_creator);
    return run_window_program(outcome.creation, services.app_creator);
}

int run_window_program(AppCreation& creation, const AppCreator& creator) {
    auto session = WindowSession::open(WindowOptions{});
    if (!session) {
        show_message_box("Pendrasolve", window_failure_text(session.error()), true);
        std::fputs(fmt::format("Error: {}\n", session.error()).c_str(), stderr);
        return 1;
    }
    // The folder of a demo or screenshot run exists before the run writes into it.
    const TestRunOptions& test = creation.test;
    // Done after the window has opened, so a failed window leaves no new folder behind. An error
    // in creating the folder does not stop the run.
    if ((test.demo_dir || test.screenshots_dir) && test.demo_file) {
        std::error_code ignored;
        std::filesystem::create_directories(test.demo_dir ? *test.demo_dir : *test.screenshots_dir, ignored);
    }
    FrameHooks hooks;
    // The hooks must be filled before the loop starts; without a creator the loop runs with
    // default ones.
    if (creator) creator(creation, hooks, (*session)->repaint());
    (*session)->loop().run(hooks);
    // Read after the loop has returned, because the shared value may be set while it runs. A null
    // pointer counts as 0.
    return creation.exit_code ? *creation.exit_code : 0;
}

StartupServices default_startup_services() {
    StartupServices services;
    services.run_command_mode = [](const std::vector<std::string>& args) { return run_command_mode(args); };
    services.print_message = [](const std::string& text, bool is_error) { print_message(text, is_error); };
    services.print_stderr = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    std::optional<std::string> instance_dir;
    if (const char* dir = std::getenv("QUORVEL_INSTANCE_DIR")) instance_dir = dir;
    // Worked out once and captured by value, so both queries in prepare_startup get the same path
    // even if the environment changes in between.
    const std::optional<std::filesystem::path> lock = instance_lock_path(instance_dir, state_file_path(StateEnvironment::from_process()));
    services.instance_lock_path = [lock]() -> std::optional<std::string> {
        if (!lock) return std::nullopt;
        return lock->string();
    };
    services.hand_off = [](const std::string& lock_path, const OpenRequest& request) {
        return hand_off(lock_path, request);
    };
    services.start_stdin_capture = []() -> IoResult<std::string> {
        // The folder is looked up when the capture starts, not when the services are built.
        auto file = start_stdin_capture(unpacked_folder());
        if (!file) return io_fail(file.error());
        return file->string();
    };
    services.run_window = run_window_program;
    services.locale = locale_variables_from_environment();
    // An empty variable counts as unset, so no dump path is stored.
    if (const char* dump = std::getenv("QUORVEL_VIEW_DUMP"); dump && *dump) services.view_dump = std::filesystem::path(dump);
    return services;
}

}  // namespace quorvel
