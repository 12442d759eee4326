// The screen reader Debian ships, in use: the real reader on a private session bus with the
// desktop's accessibility bus launcher beside the real program, what it speaks read from its
// debug log (tests/app/screen_reader.py starts it with that log written line by line). A plain
// GTK editor on the same file and keys (tests/app/gtk_text_window.py) shows that the harness
// hears what a reader says of a window that works: the cases it can pass run on both.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "support/accessibility_bus.h"
#include "support/child_process.h"
#include "support/program_window.h"
#include "support/session_bus.h"
#include "support/source_paths.h"
#include "support/wait.h"

namespace quorvel {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kReader = "/usr/bin/orca";

std::string app_script(const char* name) { return std::string(QUORVEL_TEST_SUPPORT_DIR) + "/../app/" + name; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the reader spoke, in order, from its debug log: each "SPEECH OUTPUT: '...'" (an utterance
// may span lines).
std::vector<std::string> utterances_of(const std::string& log) {
    static const std::regex spoken(R"(SPEECH OUTPUT: '([^]*?)'(?: voice=\w+)? ?(?:\{|\[\{|\n|$))");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), spoken); it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[1].str();
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
        out.push_back(std::move(text));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) out += "  [" + lines[i] + "]\n";
    return out;
}

enum class Program { Quorvel, GtkEditor };

class ScreenReaderTest : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(kReader)) GTEST_SKIP() << "no screen reader (Debian package orca)";
        ASSERT_TRUE(fs::exists(test::kAccessibilityBusLauncher)) << "the screen reader needs the accessibility bus (at-spi2-core)";
    }
    void TearDown() override {
        // What the reader heard and said, kept beside the screenshots when a case failed.
        if (HasFailure() && !log_.empty() && fs::exists(log_)) {
            std::error_code ignored;
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            fs::copy_file(log_, shots / ("reader-" + std::regex_replace(name, std::regex("/"), "-") + ".log"),
                          fs::copy_options::overwrite_existing, ignored);
        }
        gtk_.reset();
        ProgramWindowTest::TearDown();
        reader_.reset();
        if (launcher_) launcher_->signal(SIGTERM);
        if (launcher_) (void)launcher_->wait_for(std::chrono::seconds(5));
        launcher_.reset();
        bus_.reset();
    }

    // A desktop session's part a reader needs: a session bus, the accessibility bus, a speech
    // server with its silent output, and the reader, which has said that it is on.
    void start_reader() {
        std::string error;
        bus_ = test::SessionBus::start(dir, error);
        ASSERT_TRUE(bus_) << error;
        const fs::path home = dir / "home", config = dir / "config", runtime = dir / "runtime";
        fs::create_directories(home);
        fs::create_directories(config / "speech-dispatcher");
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        std::ofstream(config / "speech-dispatcher" / "speechd.conf")
            << "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n";
        environment_ = {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                        {"AT_SPI_BUS_ADDRESS", std::nullopt},
                        {"HOME", home.string()},
                        {"XDG_CONFIG_HOME", config.string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_RUNTIME_DIR", runtime.string()},
                        {"NO_AT_BRIDGE", std::nullopt}};
        launcher_ = test::start_accessibility_bus(environment_, dir / "launcher.err", error);
        ASSERT_TRUE(launcher_) << error;
        test::ChildOptions options;
        options.environment = environment_;
        log_ = dir / "reader.log";
        options.stdout_file = dir / "reader.out";
        options.stderr_file = dir / "reader.err";
        reader_ = test::ChildProcess::start({kPython, app_script("screen_reader.py"), log_.string()}, options);
        ASSERT_TRUE(reader_);
        ASSERT_TRUE(test::wait_until([&] { return !reader_->running() || said("Screen reader on."); },
                                     std::chrono::seconds(90)))
            << "the reader did not start: " << read_file(dir / "reader.out") << read_file(dir / "reader.err");
        ASSERT_TRUE(reader_->running()) << read_file(dir / "reader.out") << read_file(dir / "reader.err");
    }

    // The program on `file`, its window holding the keyboard.
    void start_program(Program program, const fs::path& file) {
        program_ = program;
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& [name, value] : environment_) {
            if (value) env.emplace_back(name, *value);
        }
        if (program == Program::Quorvel) {
            env.emplace_back("QUORVEL_INSTANCE_DIR", (dir / "instance").string());
            start({file.string()}, env);
            return;
        }
        test::ChildOptions options;
        options.environment = environment_;
        options.stderr_file = dir / "gtk.err";
        gtk_ = test::ChildProcess::start({kPython, app_script("gtk_text_window.py"), file.string()}, options);
        ASSERT_TRUE(gtk_);
        test::ToolRun found;
        ASSERT_TRUE(test::wait_until(
            [&] {
                found = test::run_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(gtk_->pid())});
                return found.exit_code == 0 && !found.out.empty();
            },
            std::chrono::seconds(60)))
            << "the GTK window did not appear: " << read_file(dir / "gtk.err");
        window = found.out.substr(0, found.out.find('\n'));
        (void)test::run_tool({"xdotool", "windowfocus", "--sync", window});
    }

    std::vector<std::string> spoken() const { return utterances_of(read_file(log_)); }
    // Whether the reader said something holding `part` (or, `whole`, just that) after `from`.
    bool said(const std::string& part, std::size_t from = 0, bool whole = false) const {
        const std::vector<std::string> all = spoken();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (whole ? all[i] == part : all[i].find(part) != std::string::npos) return true;
        }
        return false;
    }
    void wait_said(const std::string& part, std::size_t from, const char* when, bool whole = false) {
        const bool heard = test::wait_until([&] { return said(part, from, whole); }, std::chrono::seconds(60));
        EXPECT_TRUE(heard) << when << ": never said \"" << part << "\"; said:\n" << joined(spoken(), from);
    }
    std::size_t mark() const { return spoken().size(); }
    // The key events the reader was given.
    std::size_t keys_heard() const {
        const std::string log = read_file(log_);
        std::size_t n = 0;
        for (std::size_t at = log.find("KEYBOARD_EVENT:"); at != std::string::npos; at = log.find("KEYBOARD_EVENT:", at + 1)) ++n;
        return n;
    }

    test::EnvironmentChanges environment_;
    fs::path log_;
    Program program_ = Program::Quorvel;
    std::unique_ptr<test::SessionBus> bus_;
    std::optional<test::ChildProcess> launcher_;
    std::optional<test::ChildProcess> reader_;
    std::optional<test::ChildProcess> gtk_;
};

class ReaderOnBothPrograms : public ScreenReaderTest, public ::testing::WithParamInterface<Program> {};

// What every editor gives a reader: the keys, the line the caret moved to, and the reader's own
// commands kept out of the text.
TEST_P(ReaderOnBothPrograms, KeysReachTheReaderWhoseCommandsLeaveTheFileAlone) {
    const fs::path file = dir / "notes.txt";
    const std::string text = numbered_lines("line", 60);
    std::ofstream(file) << text;
    start_reader();
    start_program(GetParam(), file);
    // What a user waits for: the reader says where the keyboard is, the file's first line.
    wait_said("line 1 of the file", 0, "the window took the keyboard");

    std::size_t from = mark();
    const std::size_t keys_before = keys_heard();
    xdo({"key", "Down"});
    wait_said("line 2 of the file", from, "Down");
    EXPECT_GT(keys_heard(), keys_before) << "the reader was given no key";

    // Where am I, the title, the status bar, say all: the reader's, not the document's.
    from = mark();
    xdo({"key", "KP_Enter"});
    wait_said("line 2 of the file", from, "where am I (KP_Enter)");
    xdo({"key", "Insert+KP_Enter"});
    xdo({"key", "Insert+KP_Enter", "Insert+KP_Enter"});
    xdo({"key", "KP_Add"});
    // A mark typed at the start and the file saved: nothing else went into it.
    xdo({"key", "ctrl+Home"});
    xdo({"type", "#"});
    xdo({"key", "ctrl+s"});
    ASSERT_TRUE(test::wait_until([&] { return read_file(file).starts_with("#"); }, std::chrono::seconds(60)))
        << "never saved";
    EXPECT_EQ(read_file(file), "#" + text);
}

INSTANTIATE_TEST_SUITE_P(Programs, ReaderOnBothPrograms, ::testing::Values(Program::Quorvel, Program::GtkEditor),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param == Program::Quorvel ? "Quorvel" : "GtkEditor");
                         });

// What a reader says in this window: the characters typed into a field, the status's messages
// (a save, Find All's count) and the line Go to line reached.
TEST_F(ScreenReaderTest, TheReaderEchoesFieldsAndSpeaksMessagesAndTheLineReached) {
    const fs::path file = dir / "notes.txt";
    std::ofstream(file) << numbered_lines("line", 300);
    start_reader();
    start_program(Program::Quorvel, file);
    wait_said("line 1 of the file", 0, "the window took the keyboard");

    // Ctrl+G, 40, Enter: the reader reads line 40.
    std::size_t from = mark();
    xdo({"key", "ctrl+g"});
    wait_focus("goto/typing", 30);
    xdo({"type", "40"});
    xdo({"key", "Return"});
    wait_said("line 40 of the file", from, "Go to line 40");

    // Typed into the find field: each character is echoed on its own.
    xdo({"key", "ctrl+f"});
    wait_focus("search/field", 30);
    from = mark();
    xdo({"type", "qz"});
    wait_said("q", from, "q typed in the find field", true);
    wait_said("z", from, "z typed in the find field", true);
    xdo({"key", "ctrl+a"});
    xdo({"type", "of the"});
    wait_dump(item_says("search/field", "of the"), "the pattern typed", 30);

    // Find All from the palette: its count is spoken.
    from = mark();
    open_palette();
    xdo({"type", "Find all"});
    wait_dump([](const std::string& t) { return t.find("Find all") != std::string::npos; }, "the command listed", 30);
    xdo({"key", "Return"});
    wait_said("300 matches", from, "Find All");

    // An edit saved: the save is spoken.
    xdo({"key", "Escape"});
    xdo({"key", "ctrl+End"});
    xdo({"type", "!"});
    from = mark();
    xdo({"key", "ctrl+s"});
    wait_said("Saved ", from, "Ctrl+S");
    const std::string saved = read_file(file);
    EXPECT_TRUE(saved.ends_with("!")) << "saved, ending: " << saved.substr(saved.size() - std::min<std::size_t>(saved.size(), 40))
                                      << "\n" << read_dump();
    screenshot("a11y-reader");
}

// A table's header cells under the reader's review: the line of their names at the window's top,
// each one by name and role, their columns' selection sent as the reader hears it (once a
// change), and where am I naming the grid, which holds the keyboard, also after the status's
// message is gone.
TEST_F(ScreenReaderTest, TheReaderReviewsATablesHeaderCellsAndHearsTheirSelection) {
    const fs::path file = dir / "people.csv";
    {
        std::ofstream out(file);
        out << "id,name,city\n";
        for (int i = 1; i <= 30; ++i) out << i << ",person" << i << ",town" << i << "\n";
    }
    start_reader();
    start_program(Program::Quorvel, file);
    wait_dump([](const std::string& t) { return t.find("text table/row/0\t") != std::string::npos; }, "the grid", 30);
    wait_said("people.csv.", 0, "the grid took the keyboard", true);

    std::size_t from = mark();
    xdo({"key", "Insert+KP_Home"});
    wait_said("id name city", from, "review the top line", true);
    from = mark();
    xdo({"key", "KP_Right"});
    wait_said("name", from, "review the next item", true);
    from = mark();
    xdo({"key", "Insert+KP_Begin"});
    wait_said("name column header.", from, "review the item's object", true);

    // Its column selected and the selection cleared: one event each, as the reader heard them.
    const auto heard = [&](const std::string& detail) {
        const std::string log = read_file(log_);
        const std::string event = "object:state-changed:selected for [column header | name] in [application | Quorvel] (" + detail;
        std::size_t n = 0;
        for (std::size_t at = log.find(event); at != std::string::npos; at = log.find(event, at + 1)) ++n;
        return n;
    };
    press_item("table/head/1");
    EXPECT_TRUE(test::wait_until([&] { return heard("1,") == 1; }, std::chrono::seconds(60))) << "no selection heard";
    xdo({"key", "Escape"});
    EXPECT_TRUE(test::wait_until([&] { return heard("0,") == 1; }, std::chrono::seconds(60))) << "no clearing heard";
    EXPECT_EQ(heard("1,"), 1u);

    // Where am I: the grid, not the status bar nor nothing once its message went.
    from = mark();
    xdo({"key", "KP_Enter"});
    wait_said("people.csv.", from, "where am I (KP_Enter)", true);
    EXPECT_TRUE(program_running());
}

}  // namespace
}  // namespace quorvel
