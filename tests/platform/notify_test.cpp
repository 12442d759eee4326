// Desktop notifications over a session D-Bus that the test starts, with a listener that owns
// the notification service: what arrives (texts cut at character boundaries, the sound hints,
// one balloon replacing the last), the click that comes back, notifications shown while the
// click thread waits, no bus at all, and capture mode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/notify.h"
#include "support/scratch_dir.h"
#include "support/session_bus.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using platform::Notification;

// A private session bus named by DBUS_SESSION_BUS_ADDRESS, with the listener on it; no
// listener (and the reason in `error`) when either cannot start.
struct ListenedBus {
    test::ScratchDir dir{"notify"};
    std::string error;
    std::unique_ptr<test::SessionBus> bus = test::SessionBus::start(dir.path(), error);
    std::unique_ptr<test::NotificationListener> listener;
    ListenedBus() {
        if (bus) listener = test::NotificationListener::start(bus->address(), error);
        if (listener) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    }
};

TEST(NotifyTest, TextsAreCutInUtf16UnitsAtCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t units;
        std::string expected;
    };
    const std::string emoji = "\U0001F600";  // two UTF-16 units
    const Case cases[] = {
        {"short text stays", "ERROR boom", 63, "ERROR boom"},
        {"80 characters to 63", std::string(80, 'a'), 63, std::string(63, 'a')},
        {"300 to 255", std::string(300, 'b'), 255, std::string(255, 'b')},
        {"a pair that does not fit is left out whole", std::string(62, 'a') + emoji, 63, std::string(62, 'a')},
        {"a pair that fits stays", std::string(61, 'a') + emoji, 63, std::string(61, 'a') + emoji},
        {"two-byte characters count once", std::string(70, 'x').replace(0, 2, "\u00e9"), 3, "\u00e9xx"},
        {"broken UTF-8 becomes U+FFFD", "a\xFF" "b", 63, "a\uFFFD" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::cut_to_utf16_units(c.text, c.units), c.expected);
    }
}

TEST(NotifyTest, WithoutASessionBusNothingIsShown) {
    test::ScratchDir dir("notify");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    EXPECT_FALSE(platform::show_notification("Pendrasolve: a.log", "ERROR", true));
}

TEST(NotifyTest, NotificationsReachTheServiceAndItsClickComesBack) {
    ListenedBus session;
    ASSERT_TRUE(session.listener) << session.error;
    test::NotificationListener* listener = session.listener.get();

    std::atomic<int> clicks{0};
    platform::set_notification_click_handler([&] { ++clicks; });
    platform::set_notification_click_handler([] { ADD_FAILURE() << "a second handler replaced the first"; });

    ASSERT_TRUE(platform::show_notification("Pendrasolve: alerts.log", "ERROR boom\n(+1 more lines)", true));
    ASSERT_TRUE(platform::show_notification(std::string(80, 't'), std::string(300, 'b'), false));
    const auto got = listener->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].app_name, "Pendrasolve");
    EXPECT_EQ(got[0].title, "Pendrasolve: alerts.log");
    EXPECT_EQ(got[0].body, "ERROR boom\n(+1 more lines)");
    EXPECT_EQ(got[0].actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(got[0].hints, (std::map<std::string, std::string>{{"sound-name", "dialog-warning"}}));
    EXPECT_EQ(got[1].title, std::string(63, 't'));
    EXPECT_EQ(got[1].body, std::string(255, 'b'));
    EXPECT_EQ(got[1].hints, (std::map<std::string, std::string>{{"suppress-sound", "true"}}));
    // One balloon at a time: the second replaces the first.
    EXPECT_EQ(got[1].replaces, got[0].id);

    // A click on another program's notification is not ours; one on ours runs the handler.
    listener->click(got[1].id + 100);
    listener->click(got[1].id);
    EXPECT_TRUE(test::wait_until([&] { return clicks.load() >= 1; }));
    listener->click(got[1].id);
    EXPECT_TRUE(test::wait_until([&] { return clicks.load() >= 2; }));
    EXPECT_EQ(clicks.load(), 2);
}

// The thread that receives the clicks waits on the bus between them. A notification shown at
// any moment of that wait is answered at once, and the clicks in between are not lost.
TEST(NotifyTest, NotificationsShownWhileTheClickThreadWaitsAreAnsweredPromptly) {
    ListenedBus session;
    ASSERT_TRUE(session.listener) << session.error;
    test::NotificationListener* listener = session.listener.get();

    std::atomic<int> clicks{0};
    platform::set_notification_click_handler([&] { ++clicks; });
    constexpr int kShown = 14;
    for (int i = 0; i < kShown; ++i) {
        // Steps of 90 ms land on every part of the thread's wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(90 * i));
        const auto before = std::chrono::steady_clock::now();
        ASSERT_TRUE(platform::show_notification("Pendrasolve: alerts.log", "ERROR " + std::to_string(i), false)) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3)) << "notification " << i;
        const auto got = listener->received();
        ASSERT_EQ(got.size(), std::size_t(i + 1));
        if (i % 3 == 0) {
            const int expected = clicks.load() + 1;
            listener->click(got.back().id);
            EXPECT_TRUE(test::wait_until([&] { return clicks.load() >= expected; })) << "click " << i;
        }
    }
    EXPECT_EQ(listener->received().back().body, "ERROR " + std::to_string(kShown - 1));
}

TEST(NotifyTest, CaptureRecordsNotificationsAndBeepsInsteadOfShowingThem) {
    EXPECT_TRUE(platform::captured_notifications().empty());
    int rings = 0;
    platform::set_beep_sound([&] { ++rings; });
    platform::beep();
    EXPECT_EQ(rings, 1);

    platform::capture_notifications();
    EXPECT_TRUE(platform::show_notification("Pendrasolve: alerts.log", "ERROR boom", true));
    platform::beep();
    EXPECT_EQ(platform::captured_notifications(),
              (std::vector<Notification>{{"Pendrasolve: alerts.log", "ERROR boom", true}, {"", "", true}}));
    EXPECT_EQ(rings, 1);
    platform::capture_notifications();
    EXPECT_TRUE(platform::captured_notifications().empty());
}

}  // namespace
}  // namespace quorvel
