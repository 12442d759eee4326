// The accessibility bridge with a screen reader that comes and goes, on a private session bus
// with the desktop's own accessibility bus launcher and registry and the client library screen
// readers use (tests/app/a11y_client.py): once the client has left, frames build no nodes again,
// however many new nodes the last frames published.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <string>

#include "platform/a11y_bridge.h"
#include "support/child_process.h"
#include "support/session_bus.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// A frame's nodes: a live status and a label whose id is new in each frame, as when rows,
// menus or messages come and go.
platform::A11yTree frame_nodes(int frame) {
    platform::A11yTree tree;
    tree.window_title = "bridge test";
    tree.window_width = 800;
    tree.window_height = 600;
    platform::A11yNode status;
    status.id = "status";
    status.role = platform::A11yRole::Status;
    status.polite = true;
    status.value = "frame " + std::to_string(frame);
    tree.add(std::move(status));
    platform::A11yNode label;
    label.id = "label-" + std::to_string(frame);
    label.role = platform::A11yRole::Label;
    label.label = "label " + std::to_string(frame);
    tree.add(std::move(label));
    return tree;
}

TEST(A11yBridgeTest, FramesBuildNoNodesOnceTheClientHasLeft) {
    if (!fs::exists(kLauncher)) GTEST_SKIP() << "no accessibility bus launcher (Debian package at-spi2-core)";
    if (test::run_child({kPython, "-c", "import pyatspi"}, {}).exit_code != 0)
        GTEST_SKIP() << "no screen reader client library (Debian package python3-pyatspi)";
    const test::ScratchDir dir("a11y-bridge");
    std::string error;
    std::unique_ptr<test::SessionBus> bus = test::SessionBus::start(dir.path(), error);
    ASSERT_TRUE(bus) << error;
    const test::EnvironmentChanges environment{{"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                                               {"AT_SPI_BUS_ADDRESS", std::nullopt}};
    test::ChildOptions launcher_options;
    launcher_options.environment = environment;
    std::optional<test::ChildProcess> launcher = test::ChildProcess::start({kLauncher, "--launch-immediately"}, launcher_options);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(test::wait_until(
        [&] {
            return test::run_child({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                    "org.a11y.Bus.GetAddress"},
                                   environment)
                       .exit_code == 0;
        },
        60s))
        << "the accessibility bus did not come up";
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    platform::A11yBridge& bridge = platform::A11yBridge::start("QuorvelBridgeTest", [] {});
    ASSERT_TRUE(test::wait_until([&] { return bridge.connected(); }, 60s)) << "the bridge did not reach the bus";
    int frame = 0;
    bridge.publish(frame_nodes(frame++));
    EXPECT_FALSE(bridge.listening()) << "nobody listens yet";

    // A screen reader listens and hears the frames' announcements.
    test::ChildOptions client_options;
    client_options.environment = environment;
    client_options.stdout_file = dir.path() / "events.txt";
    std::optional<test::ChildProcess> client = test::ChildProcess::start(
        {kPython, std::string(QUORVEL_TEST_SUPPORT_DIR) + "/../app/a11y_client.py", "listen", "120",
         "object:announcement", "object:text-changed"},
        client_options);
    ASSERT_TRUE(client);
    ASSERT_TRUE(test::wait_until([&] { return bridge.listening(); }, 60s)) << "the client did not start listening";
    ASSERT_TRUE(test::wait_until(
        [&] {
            bridge.publish(frame_nodes(frame++));
            std::this_thread::sleep_for(20ms);
            return test::read_file(dir.path() / "events.txt").find("object:announcement") != std::string::npos;
        },
        60s))
        << "the client heard nothing: " << test::read_file(dir.path() / "events.txt");

    // It leaves: the frames go on publishing new nodes until the bridge says nobody listens,
    // which it does once the client's last question is old enough (15 s), not never.
    client->signal(SIGTERM);
    (void)client->wait_for(5s);
    client.reset();
    const bool quiet = test::wait_until(
        [&] {
            bridge.publish(frame_nodes(frame++));
            std::this_thread::sleep_for(20ms);
            return !bridge.listening();
        },
        60s);
    EXPECT_TRUE(quiet) << "the bridge still wants nodes a minute after the client left";

    // Nodes published afterwards (a frame asked for by the window itself) are walked by the
    // toolkit bridge's own cache; that asks no question of a client's and wants no more frames.
    for (int i = 0; i < 20; ++i) {
        bridge.publish(frame_nodes(frame++));
        std::this_thread::sleep_for(20ms);
    }
    test::pause(200ms);
    EXPECT_FALSE(bridge.listening()) << "the bridge's own walk over new nodes counted as a client's question";

    if (launcher) launcher->signal(SIGTERM);
    if (launcher) (void)launcher->wait_for(5s);
}

}  // namespace
}  // namespace quorvel
