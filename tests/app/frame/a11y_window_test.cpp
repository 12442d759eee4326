// Screen readers and the real program: on a private session bus with the desktop's own
// accessibility bus launcher and registry, a client built on the library screen readers use
// (tests/app/a11y_client.py) finds the application, reads the text view's visible rows, caret,
// description and bar in a 2 GiB log, and hears the announcements of a save and of an opened
// folder. Without an accessibility bus, or with a dead one, the window runs as before and says
// nothing about it.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/program_window.h"
#include "support/session_bus.h"
#include "support/source_paths.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using nlohmann::json;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

const std::string& client_script() {
    static const std::string path = std::string(QUORVEL_TEST_SUPPORT_DIR) + "/../app/a11y_client.py";
    return path;
}

// The node with attribute id `id` under `node`, depth first, or null.
const json* node_with_id(const json& node, const std::string& id) {
    if (!node.is_object()) return nullptr;
    if (node.value("id", "") == id) return &node;
    if (!node.contains("children")) return nullptr;
    for (const json& child : node["children"]) {
        if (const json* found = node_with_id(child, id)) return found;
    }
    return nullptr;
}

std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The character offset in `text` of the byte offset `at`.
std::size_t character_at(const std::string& text, std::size_t at) { return characters(text.substr(0, at)); }

class A11yWindowTest : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(kLauncher)) GTEST_SKIP() << "no accessibility bus launcher (Debian package at-spi2-core)";
        if (test::run_child({kPython, "-c", "import pyatspi"}, {}).exit_code != 0)
            GTEST_SKIP() << "no screen reader client library (Debian package python3-pyatspi)";
    }
    void TearDown() override {
        ProgramWindowTest::TearDown();
        listener_.reset();
        if (launcher_) launcher_->signal(SIGTERM);
        if (launcher_) (void)launcher_->wait_for(std::chrono::seconds(5));
        launcher_.reset();
        bus_.reset();
    }

    // A private session bus with the accessibility bus launcher on it, as a desktop session has.
    void start_accessibility_bus() {
        std::string error;
        bus_ = test::SessionBus::start(dir, error);
        ASSERT_TRUE(bus_) << error;
        test::ChildOptions options;
        options.environment = bus_environment();
        options.stderr_file = dir / "launcher.err";
        launcher_ = test::ChildProcess::start({kLauncher, "--launch-immediately"}, options);
        ASSERT_TRUE(launcher_);
        const bool up = test::wait_until(
            [&] {
                return test::run_child({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                        "org.a11y.Bus.GetAddress"},
                                       bus_environment())
                           .exit_code == 0;
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(up) << "the accessibility bus did not come up";
    }
    test::EnvironmentChanges bus_environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}, {"AT_SPI_BUS_ADDRESS", std::nullopt}};
    }
    std::vector<std::pair<std::string, std::string>> program_environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}, {"QUORVEL_INSTANCE_DIR", (dir / "instance").string()}};
    }

    // What the client reads of the program's window now (empty when it finds no application).
    json read_window() {
        const test::ChildRun run = test::run_child({kPython, client_script(), "dump", "Quorvel"}, bus_environment());
        if (run.exit_code != 0) return {};
        const json all = json::parse(run.out, nullptr, false);
        if (all.is_discarded() || !all.value("found", false) || all["windows"].empty()) return {};
        return all["windows"][0];
    }
    // Reads until `pred` holds of the window (at most `seconds`); the last reading.
    template <class Pred>
    json wait_window(Pred pred, const char* what, int seconds = 60) {
        json window;
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(seconds));
        do {
            window = read_window();
            if (!window.is_null() && pred(window)) return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "never read: " << what << "\n" << window.dump(1).substr(0, 4000);
        return window;
    }
    static json text_area(const json& window) {
        const json* found = node_with_id(window, "text-view");
        return found ? *found : json::object();
    }
    static std::string text_of_area(const json& window) { return text_area(window).value("text", ""); }

    // A client listening for `events`; what it heard goes to heard().
    void listen(const std::vector<std::string>& events) {
        std::vector<std::string> argv{kPython, client_script(), "listen", "240"};
        argv.insert(argv.end(), events.begin(), events.end());
        test::ChildOptions options;
        options.environment = bus_environment();
        options.stdout_file = dir / "events.txt";
        options.stderr_file = dir / "events.err";
        listener_ = test::ChildProcess::start(argv, options);
        ASSERT_TRUE(listener_);
        ASSERT_TRUE(test::wait_until([&] { return heard().find("ready\n") != std::string::npos; }, std::chrono::seconds(60)))
            << "the listening client did not start: " << heard();
    }
    std::string heard() const {
        std::ifstream in(dir / "events.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The announcements heard so far.
    std::vector<std::string> announcements() const {
        std::vector<std::string> out;
        std::istringstream in(heard());
        std::string line;
        while (std::getline(in, line)) {
            const json event = json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.is_object() && event.value("type", "") == "object:announcement")
                out.push_back(event.value("data", ""));
        }
        return out;
    }

    std::unique_ptr<test::SessionBus> bus_;
    std::optional<test::ChildProcess> launcher_;
    std::optional<test::ChildProcess> listener_;
};

TEST_F(A11yWindowTest, AClientReadsTheVisibleRowsCaretAndBarOfA2GiBLog) {
    // 2 GiB: numbered lines at the front, a hole, and a last line; sparse, so it is made at once.
    const fs::path huge = dir / "huge.log";
    {
        std::ofstream out(huge, std::ios::binary);
        for (int i = 1; i <= 1000; ++i) out << "head line " << i << "\n";
    }
    constexpr std::uint64_t kSize = 2ULL << 30;
    const std::string tail = "\nlast line of the huge file\n";
    fs::resize_file(huge, kSize - tail.size());
    std::ofstream(huge, std::ios::binary | std::ios::app) << tail;
    start_accessibility_bus();
    start({huge.string()}, program_environment());

    // The first page: the application by its name, its window, the text area with only the
    // rows on screen, the caret at 0 and the bar at the top.
    json w = wait_window([](const json& win) { return text_of_area(win).starts_with("head line 1\nhead line 2\n"); },
                         "the first page");
    json area = text_area(w);
    EXPECT_EQ(area.value("role", ""), "text");
    EXPECT_EQ(area.value("name", ""), "huge.log");
    EXPECT_EQ(area.value("description", ""), "Ln 1, Col 1");
    EXPECT_EQ(area.value("caret", -1), 0);
    const std::string first_page = area.value("text", "");
    EXPECT_LT(first_page.size(), 20'000u) << "only the visible rows, whatever the file's size";
    const auto states = area.value("states", std::vector<std::string>{});
    EXPECT_NE(std::find(states.begin(), states.end(), "multi line"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "focused"), states.end());
    // The runs: the children of the text area, the first one the first row with its break.
    ASSERT_TRUE(area.contains("children") && !area["children"].empty());
    EXPECT_EQ(area["children"][0].value("id", ""), "a11y-run-0-0");
    EXPECT_EQ(area["children"][0].value("role", ""), "static");
    EXPECT_EQ(area["children"][0].value("text", ""), "head line 1\n");
    const json* bar = node_with_id(w, "vbar");
    ASSERT_TRUE(bar) << w.dump(1).substr(0, 2000);
    EXPECT_EQ(bar->value("role", ""), "scroll bar");
    EXPECT_EQ(bar->value("value", -1.0), 0.0);
    EXPECT_EQ(bar->value("maximum", -1.0), 100.0);

    // Ctrl+End: the last rows, the caret after the last character, the bar at the bottom.
    xdo({"key", "ctrl+End"});
    w = wait_window(
        [](const json& win) {
            const json a = text_area(win);
            const std::string t = a.value("text", "");
            return t.find("last line of the huge file\n") != std::string::npos &&
                   a.value("caret", -1) == int(characters(t));
        },
        "the end of the file");
    area = text_area(w);
    // While the lines are still counted the line is an estimate and the column is not read.
    const std::string at_end = area.value("description", "");
    if (at_end.starts_with("Ln ~")) EXPECT_TRUE(at_end.ends_with(", Col ?")) << at_end;
    else EXPECT_EQ(at_end, "Ln 1003, Col 1");
    bar = node_with_id(w, "vbar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->value("value", -1.0), 100.0);

    // Ctrl+G to line 500: its row on screen, the caret at its start, its number described.
    xdo({"key", "ctrl+g"});
    wait_focus("goto/typing", 30);
    xdo({"type", "--delay", "40", "500"});
    wait_dump(item_says("goto/text", "500"), "typed", 30);
    // The field that holds the keyboard is the focused node, with what was typed into it.
    json field = wait_window(
        [](const json& win) {
            for (const json& node : win.value("children", json::array())) {
                const auto s = node.value("states", std::vector<std::string>{});
                if (node.value("role", "") == "entry" && std::find(s.begin(), s.end(), "focused") != s.end()) return true;
            }
            return false;
        },
        "the go-to field focused", 30);
    for (const json& node : field.value("children", json::array())) {
        if (node.value("role", "") == "entry") {
            EXPECT_EQ(node.value("text", ""), "500") << node.dump();
        }
        if (node.value("id", "") == "text-view") {
            const auto s = node.value("states", std::vector<std::string>{});
            EXPECT_EQ(std::find(s.begin(), s.end(), "focused"), s.end()) << "one focus at a time";
        }
    }
    xdo({"key", "Return"});
    w = wait_window([](const json& win) { return text_area(win).value("description", "") == "Ln 500, Col 1"; },
                    "the caret on line 500");
    area = text_area(w);
    std::string text = area.value("text", "");
    std::size_t at = text.find("head line 500\n");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(area.value("caret", -1), int(character_at(text, at)));
    bar = node_with_id(w, "vbar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->value("value", -1.0), 0.0) << "line 500 is within the first kilobytes of 2 GiB";

    // The description and the caret follow the caret's moves.
    xdo({"key", "Right"});
    xdo({"key", "Right"});
    xdo({"key", "Right"});
    w = wait_window([](const json& win) { return text_area(win).value("description", "") == "Ln 500, Col 4"; },
                    "Ln 500, Col 4");
    area = text_area(w);
    text = area.value("text", "");
    at = text.find("head line 500\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(area.value("caret", -1), int(character_at(text, at)) + 3);
    // What a screen reader speaks there: the caret's line with its break, and its word.
    const int start_500 = int(character_at(text, at));
    EXPECT_EQ(area["line_at_caret"], json::array({"head line 500\n", start_500, start_500 + 14})) << area["line_at_caret"];
    EXPECT_EQ(area["word_at_caret"], json::array({"head ", start_500, start_500 + 5})) << area["word_at_caret"];
    // A selection to the line's end: from the caret's place to the end of "head line 500".
    xdo({"key", "shift+End"});
    w = wait_window([](const json& win) { return text_area(win).contains("selection"); }, "the selection");
    area = text_area(w);
    text = area.value("text", "");
    at = text.find("head line 500\n");
    ASSERT_NE(at, std::string::npos);
    const int line_start = int(character_at(text, at));
    EXPECT_EQ(area["selection"], json::array({line_start + 3, line_start + 13})) << area.dump().substr(0, 300);
    EXPECT_EQ(area.value("caret", -1), line_start + 13);
    screenshot("a11y-huge-log-line-500");
}

TEST_F(A11yWindowTest, SavingAndOpeningAFolderAreAnnounced) {
    const fs::path notes = dir / "notes.txt";
    std::ofstream(notes) << "first\nsecond\n";
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    std::ofstream(logs / "a.log") << "a\n";
    start_accessibility_bus();
    capture_stderr = true;
    start({notes.string()}, program_environment());
    listen({"object:announcement", "object:text-caret-moved", "object:property-change:accessible-description"});
    // The status node is there, a polite live status.
    wait_window([](const json& win) { return text_of_area(win).starts_with("first\n"); }, "the file's text");

    // Typing moves the caret, which the client hears without asking.
    xdo({"key", "End"});
    xdo({"type", "!"});
    ASSERT_TRUE(test::wait_until([&] { return heard().find("\"Ln 1, Col 7\"") != std::string::npos; },
                                 std::chrono::seconds(60)))
        << heard();
    EXPECT_NE(heard().find("object:text-caret-moved"), std::string::npos) << heard();

    xdo({"key", "ctrl+s"});
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const std::string& a : announcements())
                if (a.starts_with("Saved ")) return true;
            return false;
        },
        std::chrono::seconds(60)))
        << heard();
    // The save shows "Saving…" over the text for a moment: the text area stays the same node, so
    // a client is not told of a caret move that did not happen.
    test::pause(std::chrono::milliseconds(500));
    int moves_after_the_mark = 0;
    {
        std::istringstream in(heard());
        std::string line;
        while (std::getline(in, line)) {
            const json event = json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.is_object() && event.value("type", "") == "object:text-caret-moved" &&
                event.value("detail1", -1) == 6)
                ++moves_after_the_mark;
        }
    }
    EXPECT_EQ(moves_after_the_mark, 1) << heard();
    std::ifstream saved(notes);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "first!\nsecond\n");
    const json w = read_window();
    const json* status = node_with_id(w, "quorvel-announcement");
    ASSERT_TRUE(status) << w.dump(1).substr(0, 2000);
    EXPECT_EQ(status->value("role", ""), "status bar");
    EXPECT_EQ(status->value("live", ""), "polite");
    EXPECT_TRUE(status->value("text", "").starts_with("Saved ")) << status->dump();

    // A folder handed to the running window by a second start.
    EXPECT_EQ(run_to_end({logs.string()}, program_environment(), std::chrono::milliseconds(60'000)), 0);
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const std::string& a : announcements())
                if (a.starts_with("Opened folder ") && a.find("logs") != std::string::npos) return true;
            return false;
        },
        std::chrono::seconds(60)))
        << heard();

    // The accessibility bus goes away under the running window: it goes on taking keys, and
    // says nothing of it.
    listener_.reset();
    launcher_->signal(SIGTERM);
    ASSERT_TRUE(launcher_->wait_for(std::chrono::seconds(30)));
    // A few seconds for the program to meet the bus gone before the keys come.
    test::pause(std::chrono::seconds(3));
    xdo({"key", "ctrl+Home"});
    xdo({"type", "#"});
    wait_dump([](const std::string& t) { return t.find("\t#first!") != std::string::npos; }, "typed after the bus went", 60);
    ASSERT_TRUE(program_running());
    EXPECT_EQ(error_text(), "");
}

// Without a bus, or with one that is gone, the window opens, takes keys and says nothing of it.
TEST_F(A11yWindowTest, WithoutAnAccessibilityBusTheWindowRunsAsBefore) {
    const fs::path notes = dir / "notes.txt";
    std::ofstream(notes) << numbered_lines("row", 300);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
    };
    const Case cases[] = {
        {"no bus address", {}},
        {"a dead accessibility bus", {{"AT_SPI_BUS_ADDRESS", "unix:path=" + (dir / "gone" / "bus").string()}}},
        {"a dead session bus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "gone" / "session").string()}}},
    };
    capture_stderr = true;
    // Unset here, so that the program inherits no address at all.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stderr_file());
        start({notes.string()}, c.environment);
        wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 notes.txt") && t.find("\trow 1 of the file") != std::string::npos; },
                  "the file shown", 60);
        xdo({"key", "ctrl+End"});
        wait_dump([](const std::string& t) { return t.find("\trow 300 of the file") != std::string::npos; }, "the end", 60);
        stop();
        const std::string errors = error_text();
        for (const char* word : {"ccessib", "AT-SPI", "atk", "dbus", "D-Bus"})
            EXPECT_EQ(errors.find(word), std::string::npos) << word << " in: " << errors;
    }
}

}  // namespace
}  // namespace quorvel
