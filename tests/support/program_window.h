// Fixtures of the window tests: `WindowTest` opens a window session on the test's display (the
// test binary runs under tests/app/run_under_xvfb.sh); `ProgramWindowTest` starts the real
// program there, drives it with real input events (xdotool) and reads back the rows its central
// view shows from the QUORVEL_VIEW_DUMP file. Test files named *_window_test.cpp under tests/app
// (and those beside the views that keep their tests/app names, QUORVEL_TESTS_KEEPING_FLAT_NAMES in
// CMakeLists.txt) run on a private display of their own.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/shell/window_session.h"
#include "support/run_tool.h"
#include "support/source_paths.h"
#include "support/wait.h"

namespace quorvel {

namespace fs = std::filesystem;

// The lines "PREFIX 1 of the file" to "PREFIX n of the file", each with its line break: a file
// whose every row says which one it is.
inline std::string numbered_lines(const std::string& prefix, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += prefix + " " + std::to_string(i) + " of the file\n";
    return text;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (run through tests/app/run_under_xvfb.sh)";
        auto opened = WindowSession::open(WindowOptions{});
        ASSERT_TRUE(opened.has_value()) << opened.error();
        session = std::move(*opened);
        dir = fs::path(::testing::TempDir()) / ("quorvel-window-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        session.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::unique_ptr<WindowSession> session;
    fs::path dir;
};

// The real program on the test's display, driven with real input events (xdotool), with the
// central view writing the rows it shows to a dump file that the test reads back.
class ProgramWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        session.reset();  // the program makes its own window
        if (!test::tool_available("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        shots = fs::path(QUORVEL_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
    }
    void TearDown() override {
        stop();
        WindowTest::TearDown();
    }

    // Starts the program with `files` as its arguments; `environment` is set in the child on top
    // of the test's own (the dump file is always set; QUORVEL_NO_STATE too unless `keep_state`,
    // which puts the data folder in data_dir() instead).
    void start(const std::vector<std::string>& files,
               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        dump = dir / "view.txt";
        pid = spawn(files, environment, dump, program_input, capture_stderr);
        ASSERT_GE(pid, 0);
        // Asked again until it answers: a window that goes away while the search reads it ends
        // the search with an X error instead of the wait (seen on a loaded machine).
        test::ToolRun found;
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
        do {
            found = test::run_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
            if (found.exit_code == 0 && !found.out.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < until && program_running());
        ASSERT_EQ(found.exit_code, 0) << "the program's window did not appear";
        window = found.out.substr(0, found.out.find('\n'));
        // Without a window manager there is nothing to activate; the focus is set directly.
        (void)test::run_tool({"xdotool", "windowfocus", "--sync", window});
    }
    // Forks and executes the program; the child's pid (negative when the fork failed).
    pid_t spawn(const std::vector<std::string>& files, const std::vector<std::pair<std::string, std::string>>& environment,
                const fs::path& dump_file, int input, bool errors_to_file) const {
        if (keep_state && question_answered) answer_update_question();
        const pid_t child = ::fork();
        if (child != 0) return child;
        if (keep_state) {
            ::unsetenv("QUORVEL_NO_STATE");
            ::setenv("APPDATA", data_dir().c_str(), 1);
        } else {
            ::setenv("QUORVEL_NO_STATE", "1", 1);
        }
        ::setenv("QUORVEL_VIEW_DUMP", dump_file.c_str(), 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        for (const std::string& name : removed_from_program) ::unsetenv(name.c_str());
        if (input >= 0 && ::dup2(input, STDIN_FILENO) < 0) ::_exit(126);
        if (errors_to_file) {
            const int errors = ::open(stderr_file().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (errors >= 0) ::dup2(errors, STDERR_FILENO);
        }
        std::vector<std::string> args{std::string(QUORVEL_BINARY_DIR) + "/quorvel"};
        args.insert(args.end(), files.begin(), files.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Ends the program the way a crash or the OOM killer does: nothing of it runs after this.
    void kill_hard() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    // SIGTERM is the window's close request; a program that asks about unsaved documents then
    // stays, so it is killed after a few seconds.
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        // Five seconds on a quiet machine: a program saving its state on the way out is not
        // cut short on a busy one.
        const bool ended = test::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const test::ToolRun run = test::run_tool(args);
        ASSERT_EQ(run.exit_code, 0) << args[1];
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    // Waits until the dump satisfies `pred` (at most `seconds` on a quiet machine, stretched by
    // test::patient) and returns it.
    template <class Pred>
    std::string wait_dump(Pred pred, const char* what, int seconds = 10) {
        std::string text;
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(seconds));
        for (;;) {
            std::ifstream in(dump);
            text.assign(std::istreambuf_iterator<char>(in), {});
            if (!text.empty() && pred(text)) return text;
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never seen: " << what << "\n" << text;
        return text;
    }
    // Waits until the field `id` holds the keyboard, so that keys typed next reach it.
    std::string wait_focus(const std::string& id, int seconds = 10) {
        return wait_dump([&](const std::string& t) { return t.find("\nfocus " + id + "\n") != std::string::npos; },
                         ("the keyboard in " + id).c_str(), seconds);
    }
    // Opens the command palette with its chord and waits until its query field holds the
    // keyboard: keys typed before that reach nothing. The dump once the field has it.
    std::string open_palette() {
        xdo({"key", "ctrl+shift+p"});
        wait_dump([](const std::string& t) { return t.find("\nitem palette/row/0 ") != std::string::npos; }, "the palette", 30);
        return wait_focus("palette/query", 30);
    }
    // The centre of the item named `id` in a dump ("item {id} {x} {y} {visible}"), or none.
    static std::optional<std::pair<int, int>> item_at(const std::string& dump_text, const std::string& id) {
        const std::string key = "\nitem " + id + " ";
        const auto at = dump_text.find(key);
        if (at == std::string::npos) return std::nullopt;
        int x = 0, y = 0;
        std::istringstream(dump_text.substr(at + key.size())) >> x >> y;
        return std::pair{x, y};
    }
    // The width of the item named `id` in a dump ("bounds {id} {x0} {y0} {x1} …"), or none.
    static std::optional<float> item_width(const std::string& dump_text, const std::string& id) {
        const std::string key = "\nbounds " + id + " ";
        const auto at = dump_text.find(key);
        if (at == std::string::npos) return std::nullopt;
        float x0 = 0, y0 = 0, x1 = 0;
        std::istringstream(dump_text.substr(at + key.size())) >> x0 >> y0 >> x1;
        return x1 - x0;
    }
    // The dump as the program last wrote it.
    std::string read_dump() const {
        std::ifstream in(dump);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The dump once it is the same over two looks a moment apart (a window fits itself to what
    // it shows over its first frames), or the last one read when it still changes after 20 s on
    // a quiet machine.
    std::string settled_dump(std::chrono::milliseconds moment = std::chrono::milliseconds(300)) const {
        std::string d = read_dump();
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(20));
        while (std::chrono::steady_clock::now() < until) {
            test::pause(moment);
            std::string again = read_dump();
            if (again == d) break;
            d = std::move(again);
        }
        return d;
    }
    // The text the item `id` showed in a dump ("text {id}\t{text}"), or none.
    static std::optional<std::string> text_of(const std::string& dump_text, const std::string& id) {
        const std::string key = "\ntext " + id + "\t";
        const auto at = dump_text.find(key);
        if (at == std::string::npos) return std::nullopt;
        const auto start = at + key.size();
        return dump_text.substr(start, dump_text.find('\n', start) - start);
    }
    // A dump predicate for wait_dump: the item `id` shows exactly `text`.
    static std::function<bool(const std::string&)> item_says(std::string id, std::string text) {
        return [id = std::move(id), text = std::move(text)](const std::string& d) { return text_of(d, id) == text; };
    }
    // Whether the dump has the item on screen (a window's first frame measures it off screen).
    static bool visible_item(const std::string& dump_text, const std::string& id) {
        const std::string key = "\nitem " + id + " ";
        const auto at = dump_text.find(key);
        if (at == std::string::npos) return false;
        int x = 0, y = 0, visible = 0;
        std::istringstream(dump_text.substr(at + key.size())) >> x >> y >> visible;
        return visible == 1;
    }
    // Puts the pointer on the named item once it is on screen and its place has held over two
    // dumps (a window places itself over its first frames), and lets it rest there as a person's
    // does: the toolkit sees the hover before any press.
    void point_item(const std::string& id, int seconds = 60) {
        const std::string d = wait_dump([&](const std::string& t) { return visible_item(t, id); }, id.c_str(), seconds);
        std::optional<std::pair<int, int>> at = item_at(d, id);
        ASSERT_TRUE(at) << id << "\n" << d;
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(6));
        while (std::chrono::steady_clock::now() < until) {
            test::pause(std::chrono::milliseconds(150));
            const auto again = item_at(read_dump(), id);
            if (!again || again == at) break;
            at = again;
        }
        xdo({"mousemove", "--window", window, std::to_string(at->first), std::to_string(at->second)});
        // The toolkit sees the pointer over the item in a frame before the click.
        test::pause(std::chrono::milliseconds(300));
    }
    // Clicks the named item with `button`, with `keys` held (xdotool's names).
    void click_item(const std::string& id, int button = 1, const std::string& keys = {}) {
        point_item(id);
        if (!keys.empty()) xdo({"keydown", keys});
        xdo({"click", std::to_string(button)});
        if (!keys.empty()) xdo({"keyup", keys});
    }
    // The same, pressed and released a moment apart so each lands in a frame of its own: a
    // button a panel redraws under the pointer can lose a press and release of one frame.
    void press_item(const std::string& id, int button = 1, const std::string& keys = {}) {
        point_item(id);
        if (!keys.empty()) xdo({"keydown", keys});
        xdo({"mousedown", std::to_string(button)});
        xdo({"mouseup", std::to_string(button)});
        if (!keys.empty()) xdo({"keyup", keys});
    }
    // The centre of the confirmation or error window's button `label` in a dump, or none.
    static std::optional<std::pair<int, int>> dialog_button_at(const std::string& dump_text, const std::string& label) {
        if (auto at = item_at(dump_text, "confirm/" + label)) return at;
        return item_at(dump_text, "error/" + label);
    }
    // Clicks the confirmation or error window's button whose English label is `label`. The
    // window sizes itself over its first frames, so the place is taken once two dumps a little
    // apart agree on it (a slow machine can leave the first frame's place in the dump a while).
    void click_dialog_button(const std::string& dump_text, const std::string& label) {
        std::optional<std::pair<int, int>> at = dialog_button_at(dump_text, label);
        ASSERT_TRUE(at) << "no button " << label << "\n" << dump_text;
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(6));
        while (std::chrono::steady_clock::now() < until) {
            test::pause(std::chrono::milliseconds(150));
            std::ifstream in(dump);
            const std::string now((std::istreambuf_iterator<char>(in)), {});
            const auto again = dialog_button_at(now, label);
            if (!again || again == at) break;
            at = again;
        }
        xdo({"mousemove", "--window", window, std::to_string(at->first), std::to_string(at->second)});
        // A person's pointer rests on the button before the press; the toolkit sees the hover first.
        test::pause(std::chrono::milliseconds(300));
        xdo({"click", "1"});
    }
    bool program_running() { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    // The exit code once the program has ended by itself (at most 10 s on a quiet machine), or -1.
    int wait_exit() {
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));
        do {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return -1;
    }
    void screenshot(const std::string& name) {
        if (!test::tool_available("import")) return;
        (void)test::run_tool({"import", "-window", window, (shots / (name + ".png")).string()});
    }
    // Where the program started by start() writes its standard error when `capture_stderr` is
    // on, and what it wrote.
    fs::path stderr_file() const { return dir / "stderr.txt"; }
    // The data folder (APPDATA) of a program started with `keep_state`.
    fs::path data_dir() const { return dir / "data"; }
    // A kept state (written by an earlier launch or by the test) gets the user's "Don't check"
    // to the question about automatic update checks, which a start with a state puts otherwise.
    void answer_update_question() const {
        const fs::path state = data_dir() / "Pendrasolve" / "state.txt";
        std::error_code error;
        if (fs::symlink_status(state, error).type() != fs::file_type::regular) return;  // a FIFO would block
        std::ifstream in(state);
        if (!in) return;
        std::string text, line;
        while (std::getline(in, line)) {
            if (!line.starts_with("update_asked=")) text += line + "\n";
        }
        in.close();
        std::ofstream(state, std::ios::trunc) << text << "update_asked=1\n";
    }
    std::string error_text() const {
        std::ifstream in(stderr_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs another launch of the program to its end (at most `limit` on a quiet machine), its
    // view dump going to second-view.txt: its exit code, or -1 when it ended by a signal or did
    // not end in time (it is killed then).
    int run_to_end(const std::vector<std::string>& files,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
        const pid_t child = spawn(files, environment, dir / "second-view.txt", -1, false);
        if (child < 0) return -1;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + test::patient(limit);
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The rows of a dump: (start, line number, text).
    struct Row {
        std::uint64_t start = 0;
        std::string number;
        std::string text;
    };
    static std::vector<Row> rows_of(const std::string& dump_text) {
        std::vector<Row> rows;
        std::istringstream in(dump_text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
            std::istringstream fields(line);
            Row r;
            std::string start, end;
            std::getline(fields, start, '\t');
            std::getline(fields, end, '\t');
            std::getline(fields, r.number, '\t');
            std::getline(fields, r.text);
            r.start = std::stoull(start);
            rows.push_back(r);
        }
        return rows;
    }
    static std::uint64_t field(const std::string& dump_text, const std::string& name) {
        auto at = dump_text.find("\n" + name + " ");
        if (at == std::string::npos) at = dump_text.find(" " + name + " ");
        return at == std::string::npos ? ~0ULL : std::stoull(dump_text.substr(at + name.size() + 2));
    }
    struct Layout {
        float left = 0, top = 0, char_width = 0, row_height = 0;
    };
    static Layout layout_of(const std::string& dump_text) {
        Layout l;
        const auto at = dump_text.find("layout ");
        if (at != std::string::npos) std::istringstream(dump_text.substr(at + 7)) >> l.left >> l.top >> l.char_width >> l.row_height;
        return l;
    }
    // Gives the program's window that size and waits until its panels are laid out for it.
    void resize_window(int width, int height) {
        // At the screen's corner: the window of the test display's whole size is then all on it.
        xdo({"windowmove", window, "0", "0"});
        xdo({"windowsize", window, std::to_string(width), std::to_string(height)});
        wait_dump(
            [&](const std::string& t) {
                std::istringstream lines(t);
                for (std::string line; std::getline(lines, line);) {
                    if (!line.starts_with("panel ")) continue;
                    std::istringstream fields(line.substr(6));
                    std::string id;
                    int x = 0, y = 0, w = 0, h = 0;
                    fields >> id >> x >> y >> w >> h;
                    if (x == 0 && w == width) return true;
                }
                return false;
            },
            "the panels laid out for the new size", 60);
        // A frame or two more: windows over the main one follow it in the frame after.
        test::pause(std::chrono::milliseconds(500));
    }
    // A table of a dozen columns ("column0" to "column11") and 40 rows of numbers, which a
    // small window cannot show whole.
    fs::path dozen_column_table() const {
        const fs::path csv = dir / "a-dozen-columns.csv";
        std::ofstream out(csv);
        for (int c = 0; c < 12; ++c) out << (c ? "," : "") << "column" << c;
        out << "\n";
        for (int r = 0; r < 40; ++r) {
            for (int c = 0; c < 12; ++c) out << (c ? "," : "") << r * c;
            out << "\n";
        }
        return csv;
    }
    // How many rows the text area has room for.
    static int rows_visible(const std::string& dump_text) {
        const auto at = dump_text.find("layout ");
        float skip = 0;
        int rows = 0;
        if (at != std::string::npos) std::istringstream(dump_text.substr(at + 7)) >> skip >> skip >> skip >> skip >> rows;
        return rows;
    }
    // Moves the pointer to a row and column of the text area.
    void point_at(const std::string& dump_text, int row, int column) {
        const Layout l = layout_of(dump_text);
        xdo({"mousemove", "--window", window, std::to_string(int(l.left + l.char_width * float(column) + 1)),
             std::to_string(int(l.top + l.row_height * (float(row) + 0.5f)))});
    }

    pid_t pid = -1;
    fs::path dump, shots;
    std::string window;
    bool keep_state = false;      // the program keeps its state (and journals) in data_dir()
    bool question_answered = true;  // a kept state has answered the update question
    int program_input = -1;       // when set, the standard input of the program start() runs
    bool capture_stderr = false;  // its standard error goes to stderr_file() instead of the test's
    std::vector<std::string> removed_from_program;  // variables of the test's environment the program starts without
};

}  // namespace quorvel
