// A private session D-Bus for tests: a `dbus-daemon` on a socket in a scratch folder, and a
// listener that owns the desktop notification service on it and records every Notify call (its
// arrival time, title, body and hints), answering with increasing ids. The listener can also
// send the click of a notification (the ActionInvoked signal with "default"). A stand-in of the
// desktop's settings portal answers the appearance's colour scheme and sends its changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

struct DBusConnection;
struct DBusMessage;

namespace quorvel::test {

class SessionBus {
public:
    // Starts the daemon; none (and the reason in `error`) when it cannot start or no socket
    // appears.
    static std::unique_ptr<SessionBus> start(const std::filesystem::path& scratch, std::string& error);
    ~SessionBus();
    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    SessionBus() = default;
    std::string address_;
    std::filesystem::path socket_dir_;
    std::optional<ChildProcess> daemon_;
};

struct ReceivedNotification {
    std::chrono::steady_clock::time_point at;
    std::string app_name;
    std::uint32_t replaces = 0;
    std::string title;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // string and boolean hints ("true"/"false")
    std::uint32_t id = 0;
};

class NotificationListener {
public:
    // Connects to the bus and owns org.freedesktop.Notifications; none when that fails.
    static std::unique_ptr<NotificationListener> start(const std::string& address, std::string& error);
    ~NotificationListener();
    std::vector<ReceivedNotification> received() const;
    // Sends the click on notification `id` (ActionInvoked, "default") from the listener's thread,
    // within its next 50 ms.
    void click(std::uint32_t id);

private:
    NotificationListener() = default;
    void serve();
    void send_clicks();
    DBusConnection* connection_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<ReceivedNotification> received_;
    std::vector<std::uint32_t> clicks_;  // to send, in order
    std::uint32_t next_id_ = 1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The settings portal of a desktop (org.freedesktop.portal.Desktop, interface
// org.freedesktop.portal.Settings) with one setting, org.freedesktop.appearance color-scheme.
class SettingsPortal {
public:
    // `read_one`: answers ReadOne with (v: u), as current portals do; without it only the older
    // Read, with (v: v: u), and ReadOne is an unknown method. `answer_delay`: how long each
    // answer waits (a slow portal).
    struct Options {
        std::uint32_t colour_scheme = 0;
        bool read_one = true;
        std::chrono::milliseconds answer_delay{0};
    };
    static std::unique_ptr<SettingsPortal> start(const std::string& address, Options options, std::string& error);
    ~SettingsPortal();
    // Changes the setting and sends SettingChanged, from the portal's thread within 50 ms.
    void set_colour_scheme(std::uint32_t value);
    // Sends SettingChanged for another setting, whose value is a u as well.
    void change_other(std::string name_space, std::string key, std::uint32_t value);
    // How many reads of the setting were answered.
    int reads() const;

private:
    SettingsPortal() = default;
    void serve();
    void answer(DBusMessage* call);
    struct Change {
        std::string name_space, key;
        std::uint32_t value = 0;
    };
    DBusConnection* connection_ = nullptr;
    Options options_;
    mutable std::mutex mutex_;
    std::vector<Change> changes_;  // to send, in order
    int reads_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quorvel::test
