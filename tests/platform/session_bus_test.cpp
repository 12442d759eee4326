// The session bus is used only where the session has one: with no address and no socket in the
// runtime folder, the notifications and the theme watch start no bus of their own (libdbus would
// fork `dbus-launch --autolaunch`, which leaves a `dbus-daemon` running after the window ends);
// with the session's socket in the runtime folder and no address, both reach it.
#include "platform/session_bus.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>

#include "platform/desktop_theme.h"
#include "platform/notify.h"
#include "support/scratch_dir.h"
#include "support/session_bus.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Every fork of this process, from any thread: libdbus forks to launch a bus.
std::atomic<int> forks{0};
void count_fork() { ++forks; }

// No bus address and a runtime folder without a socket, as outside a desktop session; a display
// is named, which is what lets libdbus try to launch a bus.
struct NoSession {
    // Short, as /run/user/N is: a socket path longer than 107 bytes cannot be connected to.
    fs::path runtime;
    NoSession() {
        char name[] = "/tmp/qbusXXXXXX";
        runtime = ::mkdtemp(name);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("DISPLAY", ":77", 1);
    }
    ~NoSession() {
        std::error_code error;
        fs::remove_all(runtime, error);
    }
};

TEST(SessionBus, WithoutOneNoBusIsStarted) {
    static const bool registered = ::pthread_atfork(count_fork, nullptr, nullptr) == 0;
    ASSERT_TRUE(registered);
    NoSession session;
    EXPECT_EQ(platform::session_bus_address(), std::nullopt);
    const int before = forks.load();
    EXPECT_EQ(platform::open_session_bus(), nullptr);
    EXPECT_FALSE(platform::show_notification("Pendrasolve: a.log", "ERROR", false));
    const auto watch = platform::ColourSchemeWatch::start({});
    ASSERT_TRUE(test::wait_until([&] { return watch->settled(); }));
    EXPECT_EQ(watch->scheme(), std::nullopt);
    EXPECT_EQ(forks.load(), before) << "a bus process was started";
}

TEST(SessionBus, TheSocketInTheRuntimeFolderIsReachedWithoutAnAddress) {
    test::ScratchDir dir("session-bus");
    std::string error;
    const auto bus = test::SessionBus::start(dir.path(), error);
    ASSERT_TRUE(bus) << error;
    auto listener = test::NotificationListener::start(bus->address(), error);
    ASSERT_TRUE(listener) << error;
    NoSession session;
    const std::string socket = bus->address().substr(std::string_view("unix:path=").size());
    fs::create_symlink(socket, session.runtime / "bus");
    ASSERT_TRUE(platform::session_bus_address().has_value());
    EXPECT_NE(platform::session_bus_address()->find("/bus"), std::string::npos);
    EXPECT_TRUE(platform::show_notification("Pendrasolve: a.log", "ERROR", false));
    EXPECT_EQ(listener->received().size(), 1u);
}

}  // namespace
}  // namespace quorvel
