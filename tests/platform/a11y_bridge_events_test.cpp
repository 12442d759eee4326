// What a screen reader hears of the accessibility bridge, frame by frame, on a private session
// bus with the desktop's own accessibility bus launcher and registry and the client library
// screen readers use (tests/app/a11y_client.py): the focus before the caret it brings, a text
// area's changes once and as what changed (none when it only scrolled), its runs silent, a
// field's caret, box and typed character, a status's messages as notifications that come and
// go, and the keys a reader takes for itself.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/a11y_bridge.h"
#include "support/accessibility_bus.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/session_bus.h"
#include "support/source_paths.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::A11yNode;
using platform::A11yRole;
using platform::A11yTree;

constexpr const char* kPython = "/usr/bin/python3";

std::string client_script() { return std::string(QUORVEL_TEST_SUPPORT_DIR) + "/../app/a11y_client.py"; }

// A frame: the text area of `rows` (one run each) with the caret at `caret` (row, index), of
// document version `version`, focused unless a field is; the field when `field` is given; the
// status message `message` (numbered `number`) when not empty.
struct Frame {
    std::vector<std::string> rows;
    std::pair<std::size_t, std::size_t> caret{0, 0};
    std::uint64_t version = 1;
    std::optional<std::string> field;
    std::size_t field_caret = 0;
    std::string message;
    std::uint64_t number = 0;
};

A11yTree tree_of(const Frame& f) {
    A11yTree tree;
    tree.window_title = "events test";
    tree.window_width = 800;
    tree.window_height = 600;
    A11yNode area;
    area.id = "text-view";
    area.role = A11yRole::MultiLineText;
    area.label = "notes.txt";
    area.focused = !f.field;
    area.version = f.version;
    area.right = 700;
    area.bottom = 500;
    const std::size_t parent = tree.add(std::move(area));
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        A11yNode run;
        run.id = "a11y-run-" + std::to_string(i) + "-0";
        run.parent = parent;
        run.role = A11yRole::TextRun;
        run.value = f.rows[i];
        run.top = float(20 * i);
        run.bottom = float(20 * i + 20);
        const std::size_t at = tree.add(std::move(run));
        if (i == f.caret.first) {
            tree.nodes[parent].focus = platform::A11yRunPosition{at, f.caret.second};
            tree.nodes[parent].anchor = tree.nodes[parent].focus;
        }
    }
    if (f.field) {
        A11yNode field;
        field.id = "goto/typing";
        field.role = A11yRole::TextField;
        field.label = "goto";
        field.value = *f.field;
        field.caret = f.field_caret;
        field.focused = true;
        field.left = 100;
        field.top = 40;
        field.right = 400;
        field.bottom = 62;
        tree.add(std::move(field));
    }
    if (!f.message.empty()) {
        A11yNode status;
        status.id = "quorvel-announcement";
        status.role = A11yRole::Status;
        status.polite = true;
        status.value = f.message;
        status.message = f.number;
        status.top = 570;
        status.right = 800;
        status.bottom = 600;
        tree.add(std::move(status));
    }
    return tree;
}

class A11yBridgeEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::kAccessibilityBusLauncher)) GTEST_SKIP() << "no accessibility bus launcher (Debian package at-spi2-core)";
        if (test::run_child({kPython, "-c", "import pyatspi"}, {}).exit_code != 0)
            GTEST_SKIP() << "no screen reader client library (Debian package python3-pyatspi)";
        std::string error;
        bus_ = test::SessionBus::start(dir_.path(), error);
        ASSERT_TRUE(bus_) << error;
        // The accessibility bus's socket in a folder of its own: a launcher of another test would
        // otherwise take the same one.
        const fs::path runtime = dir_.path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        environment_ = {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                        {"AT_SPI_BUS_ADDRESS", std::nullopt},
                        {"XDG_RUNTIME_DIR", runtime.string()}};
        launcher_ = test::start_accessibility_bus(environment_, {}, error);
        ASSERT_TRUE(launcher_) << error;
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        bridge_ = &platform::A11yBridge::start("QuorvelEventsTest", [] {});
        ASSERT_TRUE(test::wait_until([&] { return bridge_->connected(); }, 60s)) << "the bridge did not reach the bus";
    }
    void TearDown() override {
        clients_.clear();
        if (launcher_) launcher_->signal(SIGTERM);
        if (launcher_) (void)launcher_->wait_for(5s);
    }

    // A client started with `args` after the script, whose output goes to `name`; started once it
    // says "ready".
    void start_client(const std::vector<std::string>& args, const std::string& name) {
        std::vector<std::string> argv{kPython, client_script()};
        argv.insert(argv.end(), args.begin(), args.end());
        test::ChildOptions options;
        options.environment = environment_;
        options.stdout_file = dir_.path() / name;
        clients_.push_back(*test::ChildProcess::start(argv, options));
        ASSERT_TRUE(test::wait_until([&] { return output(name).find("ready\n") != std::string::npos; }, 60s))
            << name << " did not start";
    }
    std::string output(const std::string& name) const { return test::read_file(dir_.path() / name); }
    std::vector<json> lines_of(const std::string& name) const {
        std::vector<json> out;
        std::istringstream in(output(name));
        std::string line;
        while (std::getline(in, line)) {
            json j = json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.is_object()) out.push_back(std::move(j));
        }
        return out;
    }
    // Publishes `f` until the events heard hold `pred` (the first trees may reach the client
    // before it listens).
    template <class Pred>
    bool publish_until(const Frame& f, Pred pred) {
        return test::wait_until(
            [&] {
                bridge_->publish(tree_of(f));
                std::this_thread::sleep_for(50ms);
                return pred(lines_of("events.txt"));
            },
            60s);
    }
    // The events heard from `from` on.
    std::vector<json> heard_since(std::size_t from) const {
        std::vector<json> all = lines_of("events.txt");
        return std::vector<json>(all.begin() + long(std::min(from, all.size())), all.end());
    }
    // Publishes `tree` with a marker (a status of its own with a new message) and returns the
    // events heard up to the marker's announcement, the marker's own left out: what the tree
    // made the client hear, nothing missed and nothing of later trees.
    std::vector<json> publish_and_hear(A11yTree tree) {
        const std::size_t from = lines_of("events.txt").size();
        const std::string mark = "mark " + std::to_string(++marks_);
        A11yNode marker;
        marker.id = "marker";
        marker.role = A11yRole::Status;
        marker.polite = true;
        marker.value = mark;
        marker.message = marks_;
        tree.add(std::move(marker));
        bridge_->publish(std::move(tree));
        const auto marked = [&](const std::vector<json>& events) {
            return std::any_of(events.begin(), events.end(), [&](const json& x) {
                return x.value("type", "") == "object:announcement" && x.value("data", "") == mark;
            });
        };
        EXPECT_TRUE(test::wait_until([&] { return marked(heard_since(from)); }, 60s)) << "the marker never came";
        std::vector<json> out;
        for (const json& x : heard_since(from)) {
            if (marked({x})) break;
            // The marker's notification, also once gone (its id no longer read), is the marker's.
            const bool of_marker = x.value("id", "").starts_with("marker") ||
                                   (x.value("role", "") == "notification" && x.value("id", "") != "quorvel-announcement-message");
            if (!of_marker) out.push_back(x);
        }
        return out;
    }
    std::vector<json> publish_and_hear(const Frame& f) { return publish_and_hear(tree_of(f)); }
    json window() const {
        const test::ChildRun run = test::run_child({kPython, client_script(), "dump", "QuorvelEventsTest"}, environment_);
        const json all = json::parse(run.out, nullptr, false);
        if (all.is_discarded() || !all.value("found", false) || all["windows"].empty()) return {};
        return all["windows"][0];
    }

    test::ScratchDir dir_{"a11y-events"};
    std::unique_ptr<test::SessionBus> bus_;
    test::EnvironmentChanges environment_;
    std::optional<test::ChildProcess> launcher_;
    std::vector<test::ChildProcess> clients_;
    platform::A11yBridge* bridge_ = nullptr;
    std::uint64_t marks_ = 0;
};

std::string describe(const std::vector<json>& events) {
    std::string out;
    for (const json& e : events) out += "  " + e.dump() + "\n";
    return out;
}

// The bridge is one per process: one test walks through every case in turn.
TEST_F(A11yBridgeEventsTest, AReaderHearsFocusFirstChangesOnceMessagesAsNotificationsAndKeepsItsKeys) {
    EXPECT_FALSE(bridge_->listens_for_keys());
    EXPECT_FALSE(bridge_->key_taken(platform::A11yKey{true, 0, 0xff8d, 104, "KP_Enter", 1000}))
        << "nobody listens for keys: the window keeps them";
    start_client({"listen", "240", "object:state-changed:focused", "object:state-changed:showing", "object:text-changed",
                  "object:text-caret-moved", "object:announcement"},
                 "events.txt");
    Frame f;
    f.rows = {"alpha\n", "beta\n", "gamma\n"};
    f.field = "4";
    f.field_caret = 1;
    ASSERT_TRUE(publish_until(f, [](const std::vector<json>& e) { return !e.empty(); }))
        << "the client heard nothing";

    // Typed into the field: one character inserted where it was typed, the caret after it.
    f.field = "40";
    f.field_caret = 2;
    std::vector<json> e = publish_and_hear(f);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].value("type", ""), "object:text-changed:insert") << describe(e);
    EXPECT_EQ(e[0].value("detail1", -1), 1);
    EXPECT_EQ(e[0].value("data", ""), "0");
    EXPECT_EQ(e[1].value("type", ""), "object:text-caret-moved");
    EXPECT_EQ(e[1].value("detail1", -1), 2);
    // The field's caret and its box as drawn.
    json w = window();
    bool field_seen = false;
    for (const json& node : w.value("children", json::array())) {
        if (node.value("role", "") != "entry") continue;
        field_seen = true;
        EXPECT_EQ(node.value("caret", -1), 2) << node.dump();
        EXPECT_EQ(node["extents"], json::array({100, 40, 300, 22})) << node.dump();
    }
    EXPECT_TRUE(field_seen) << w.dump(1).substr(0, 2000);

    // The field closes and the caret lands on another row while no node has the keyboard yet
    // (the window gives it back a frame or two later): the caret waits for the focus, which
    // comes first.
    f.field.reset();
    f.caret = {2, 0};
    A11yTree closing = tree_of(f);
    closing.nodes[0].focused = false;
    e = publish_and_hear(closing);
    EXPECT_TRUE(e.empty()) << "nothing of the text area before its focus: " << describe(e);
    e = publish_and_hear(std::move(closing));
    EXPECT_TRUE(e.empty()) << describe(e);
    e = publish_and_hear(f);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].value("type", ""), "object:state-changed:focused") << describe(e);
    EXPECT_EQ(e[0].value("id", ""), "text-view") << describe(e);
    EXPECT_EQ(e[0].value("detail1", -1), 1) << describe(e);
    EXPECT_EQ(e[1].value("type", ""), "object:text-caret-moved") << describe(e);
    EXPECT_EQ(e[1].value("id", ""), "text-view");
    EXPECT_EQ(e[1].value("detail1", -1), 11) << "the start of gamma";
    // The next frame the same: nothing more to tell.
    e = publish_and_hear(f);
    EXPECT_TRUE(e.empty()) << describe(e);

    // A character typed in the text (a new version): one insert, from the text area only.
    f.rows = {"alpha\n", "beta\n", "gXamma\n"};
    f.caret = {2, 2};
    f.version = 2;
    e = publish_and_hear(f);
    ASSERT_EQ(e.size(), 2u) << describe(e);
    EXPECT_EQ(e[0].value("type", ""), "object:text-changed:insert") << describe(e);
    EXPECT_EQ(e[0].value("id", ""), "text-view");
    EXPECT_EQ(e[0].value("detail1", -1), 12);
    EXPECT_EQ(e[0].value("data", ""), "X");
    EXPECT_EQ(e[1].value("type", ""), "object:text-caret-moved");
    EXPECT_EQ(e[1].value("detail1", -1), 13);

    // Scrolled by a row (the same version): the caret's move only, the text read as it is now.
    f.rows = {"beta\n", "gXamma\n", "delta\n"};
    f.caret = {2, 0};
    e = publish_and_hear(f);
    ASSERT_EQ(e.size(), 1u) << describe(e);
    EXPECT_EQ(e[0].value("type", ""), "object:text-caret-moved") << describe(e);
    EXPECT_EQ(e[0].value("detail1", -1), 12);
    w = window();
    bool area_seen = false;
    for (const json& node : w.value("children", json::array())) {
        if (node.value("id", "") != "text-view") continue;
        area_seen = true;
        EXPECT_EQ(node.value("text", ""), "beta\ngXamma\ndelta\n");
    }
    EXPECT_TRUE(area_seen);

    // A message shows a notification under the status; the same words again are a new one; the
    // message gone, its notification goes too.
    f.message = "Saved 9.38 KB in 0.00s.";
    f.number = 1;
    const auto shown = [](const std::vector<json>& events) {
        int n = 0;
        for (const json& x : events)
            n += x.value("type", "") == "object:state-changed:showing" && x.value("role", "") == "notification" &&
                 x.value("detail1", -1) == 1;
        return n;
    };
    e = publish_and_hear(f);
    EXPECT_EQ(shown(e), 1) << describe(e);
    EXPECT_TRUE(std::any_of(e.begin(), e.end(), [](const json& x) {
        return x.value("type", "") == "object:announcement" && x.value("data", "") == "Saved 9.38 KB in 0.00s.";
    })) << describe(e);
    w = window();
    std::string notification;
    for (const json& node : w.value("children", json::array())) {
        if (node.value("id", "") != "quorvel-announcement") continue;
        for (const json& child : node.value("children", json::array()))
            if (child.value("role", "") == "notification") notification = child.value("name", "");
    }
    EXPECT_EQ(notification, "Saved 9.38 KB in 0.00s.") << w.dump(1).substr(0, 3000);
    e = publish_and_hear(f);
    EXPECT_EQ(shown(e), 0) << "the same message in the next frame is not new: " << describe(e);
    f.number = 2;
    e = publish_and_hear(f);
    EXPECT_EQ(shown(e), 1) << describe(e);
    f.message.clear();
    (void)publish_and_hear(f);
    w = window();
    for (const json& node : w.value("children", json::array()))
        EXPECT_NE(node.value("id", ""), "quorvel-announcement") << "the message went: " << w.dump(1).substr(0, 3000);

    // A reader that listens for keys is given each key first and takes the ones it wants.
    start_client({"keys", "240", "KP_Enter"}, "keys.txt");
    ASSERT_TRUE(test::wait_until([&] { return bridge_->listens_for_keys(); }, 60s)) << "the key listener never came";
    EXPECT_TRUE(bridge_->key_taken(platform::A11yKey{true, 0, 0xff8d, 104, "KP_Enter", 1001}));
    EXPECT_TRUE(bridge_->key_taken(platform::A11yKey{false, 0, 0xff8d, 104, "KP_Enter", 1002}));
    EXPECT_FALSE(bridge_->key_taken(platform::A11yKey{true, 0, 'a', 38, "a", 1003}));
    const std::vector<json> keys = lines_of("keys.txt");
    ASSERT_EQ(keys.size(), 3u) << output("keys.txt");
    EXPECT_EQ(keys[0].value("name", ""), "KP_Enter");
    EXPECT_TRUE(keys[0].value("press", false));
    EXPECT_EQ(keys[0].value("keycode", 0), 104);
    EXPECT_EQ(keys[0].value("keysym", 0), 0xff8d);
    EXPECT_FALSE(keys[1].value("press", true));
    EXPECT_EQ(keys[2].value("name", ""), "a");
    EXPECT_EQ(keys[2].value("time", 0), 1003);
}

}  // namespace
}  // namespace quorvel
