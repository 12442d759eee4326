// The session bus is used only where the session has one: with no address and no socket in the
// runtime folder, the notifications and the theme watch start no bus of their own (libdbus would
// fork `dbus-launch --autolaunch`, which leaves a `dbus-daemon` running after the window ends);
// with the session's socket in the runtime folder and no address, both reach it; and without one
// the libraries the window uses are kept from launching one.
#include "platform/session_bus.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The window's libraries ask libdbus for the session bus themselves. Without a bus the program
// first points the session address at a place no bus can be: libdbus then fails at once instead of
// launching one, our own connections see no bus, and the programs it starts see the environment
// as it was. With a bus (an address, or the session's socket in the runtime folder) nothing is
// changed; a runtime folder's "bus" that is no socket is none, as libdbus takes it.
TEST(SessionBus, WithoutOneTheLibrariesAreKeptFromLaunchingOne) {
    static const bool registered = ::pthread_atfork(count_fork, nullptr, nullptr) == 0;
    ASSERT_TRUE(registered);
    const auto child_entries = [] {
        const std::vector<char*> environment = platform::environment_for_children();
        EXPECT_EQ(environment.back(), nullptr);
        std::vector<std::string> entries;
        for (char* const* e = environment.data(); *e; ++e) entries.emplace_back(*e);
        return entries;
    };
    const auto address_in_children = [&]() -> std::optional<std::string> {
        for (const std::string& e : child_entries())
            if (e.starts_with("DBUS_SESSION_BUS_ADDRESS=")) return e.substr(e.find('=') + 1);
        return std::nullopt;
    };
    {
        NoSession session;
        ASSERT_TRUE(platform::keep_libraries_from_launching_a_bus());
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
        EXPECT_EQ(platform::session_bus_address(), std::nullopt);
        EXPECT_EQ(address_in_children(), std::nullopt) << "a child gets the environment as it was";
        EXPECT_GT(child_entries().size(), 2u);
        const int before = forks.load();
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);  // as the toolkit asks
        EXPECT_EQ(bus, nullptr);
        EXPECT_TRUE(dbus_error_is_set(&error));
        dbus_error_free(&error);
        EXPECT_EQ(forks.load(), before) << "libdbus launched a bus";
        EXPECT_EQ(platform::open_session_bus(), nullptr);
    }
    {
        NoSession session;
        std::ofstream(session.runtime / "bus") << "not a socket";
        EXPECT_EQ(platform::session_bus_address(), std::nullopt);
        EXPECT_TRUE(platform::keep_libraries_from_launching_a_bus());
    }
    {
        NoSession session;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
        EXPECT_FALSE(platform::keep_libraries_from_launching_a_bus());
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
        EXPECT_EQ(address_in_children(), "unix:path=/run/user/1000/bus");
    }
    test::ScratchDir dir("session-bus-kept");
    std::string error;
    const auto bus = test::SessionBus::start(dir.path(), error);
    ASSERT_TRUE(bus) << error;
    NoSession session;
    fs::create_symlink(bus->address().substr(std::string_view("unix:path=").size()), session.runtime / "bus");
    EXPECT_FALSE(platform::keep_libraries_from_launching_a_bus());
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

}  // namespace
}  // namespace quorvel
