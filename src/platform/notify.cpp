#include "platform/notify.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "jobs.h"
#include "jobs/thread_names.h"
#include "utf8.h"

namespace quorvel::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that does not answer within this time did not take the notification.
constexpr int kCallTimeoutMs = 5000;

struct Capture {
    std::mutex mutex;
    std::optional<std::vector<Notification>> list;
};
Capture& capture() {
    static Capture c;
    return c;
}

struct Handlers {
    std::mutex mutex;
    std::function<void()> click;
    std::function<void()> bell;
};
Handlers& handlers() {
    static Handlers h;
    return h;
}

// The bus connection, made on first use and kept for the process. A failed connection is
// tried again by the next notification.
struct Bus {
    std::mutex mutex;
    DBusConnection* connection = nullptr;
    std::atomic<std::uint32_t> last_id{0};
};
Bus& bus() {
    static Bus b;
    return b;
}

DBusHandlerResult on_signal(DBusConnection*, DBusMessage* message, void*) {
    if (!dbus_message_is_signal(message, kInterface, "ActionInvoked")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    dbus_uint32_t id = 0;
    const char* action = nullptr;
    DBusError error;
    dbus_error_init(&error);
    const bool read =
        dbus_message_get_args(message, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    if (!read || id == 0 || id != bus().last_id.load()) return DBUS_HANDLER_RESULT_HANDLED;
    std::function<void()> click;
    {
        std::lock_guard lock(handlers().mutex);
        click = handlers().click;
    }
    if (click) click();
    return DBUS_HANDLER_RESULT_HANDLED;
}

// The connection, connecting first when needed; null when there is no session bus.
DBusConnection* connection() {
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    if (b.connection) return b.connection;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* made = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!made) return nullptr;
    dbus_connection_set_exit_on_disconnect(made, false);
    dbus_bus_add_match(made, "type='signal',interface='org.freedesktop.Notifications',member='ActionInvoked'", nullptr);
    dbus_connection_add_filter(made, on_signal, nullptr, nullptr);
    if (!try_spawn_worker(thread_names::notify_icon, [made] {
            // Reads and dispatches the server's signals for the rest of the process.
            while (dbus_connection_read_write_dispatch(made, 1000)) {
            }
        })) {
        dbus_connection_close(made);
        dbus_connection_unref(made);
        return nullptr;
    }
    b.connection = made;
    return made;
}

void append_hint(DBusMessageIter& hints, const char* key, int type, const char* signature, const void* value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&hints, &entry);
}

bool send_notification(const std::string& title, const std::string& body, bool sound) {
    DBusConnection* conn = connection();
    if (!conn) return false;
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!call) return false;
    const char* app_name = "Pendrasolve";
    // One balloon at a time, as a tray icon has: a new announcement replaces the last.
    const dbus_uint32_t replaces = bus().last_id.load();
    const char* icon = "";
    const char* title_text = title.c_str();
    const char* body_text = body.c_str();
    const dbus_int32_t expire = -1;
    DBusMessageIter args, actions, hints;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app_name);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title_text);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body_text);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    const char* action_key = "default";
    const char* action_label = "Open";
    dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &action_key);
    dbus_message_iter_append_basic(&actions, DBUS_TYPE_STRING, &action_label);
    dbus_message_iter_close_container(&args, &actions);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    if (sound) {
        const char* sound_name = "dialog-warning";
        append_hint(hints, "sound-name", DBUS_TYPE_STRING, "s", &sound_name);
    } else {
        const dbus_bool_t quiet = true;
        append_hint(hints, "suppress-sound", DBUS_TYPE_BOOLEAN, "b", &quiet);
    }
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire);

    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    const bool refused = dbus_error_is_set(&error);
    dbus_error_free(&error);
    if (!reply || refused) {
        if (reply) dbus_message_unref(reply);
        return false;
    }
    dbus_uint32_t id = 0;
    dbus_error_init(&error);
    if (dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) bus().last_id.store(id);
    dbus_error_free(&error);
    dbus_message_unref(reply);
    return true;
}

}  // namespace

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        const std::size_t width = c > 0xFFFF ? 2 : 1;
        if (used + width > units) break;
        used += width;
        utf8::append(out, c);
    }
    return out;
}

bool show_notification(std::string_view title, std::string_view body, bool sound) {
    {
        std::lock_guard lock(capture().mutex);
        if (capture().list) {
            capture().list->push_back({std::string(title), std::string(body), sound});
            return true;
        }
    }
    return send_notification(cut_to_utf16_units(title, kNotificationTitleUnits),
                             cut_to_utf16_units(body, kNotificationBodyUnits), sound);
}

void beep() {
    {
        std::lock_guard lock(capture().mutex);
        if (capture().list) {
            capture().list->push_back({"", "", true});
            return;
        }
    }
    std::function<void()> bell;
    {
        std::lock_guard lock(handlers().mutex);
        bell = handlers().bell;
    }
    if (bell) bell();
}

void set_beep_sound(std::function<void()> bell) {
    std::lock_guard lock(handlers().mutex);
    handlers().bell = std::move(bell);
}

void capture_notifications() {
    std::lock_guard lock(capture().mutex);
    capture().list.emplace();
}

std::vector<Notification> captured_notifications() {
    std::lock_guard lock(capture().mutex);
    return capture().list.value_or(std::vector<Notification>{});
}

void set_notification_click_handler(std::function<void()> handler) {
    std::lock_guard lock(handlers().mutex);
    if (!handlers().click) handlers().click = std::move(handler);
}

void withdraw_notification() {
    const dbus_uint32_t id = bus().last_id.exchange(0);
    if (id == 0) return;
    DBusConnection* conn = connection();
    if (!conn) return;
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "CloseNotification");
    if (!call) return;
    dbus_message_append_args(call, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    dbus_connection_send(conn, call, nullptr);
    dbus_connection_flush(conn);
    dbus_message_unref(call);
}

}  // namespace quorvel::platform
