#include "platform/notify.h"

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/session_bus.h"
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
// Kept to the end of the process, past static destruction: the thread `notify-icon` is never
// joined and may still use them while the program exits.
Handlers& handlers() {
    static Handlers* h = new Handlers;
    return *h;
}

// The bus connection belongs to the thread `notify-icon` alone. libdbus gives no turn to a
// caller that waits for a reply while another thread of the same connection loops in its read
// and dispatch: the window's thread was held there for a minute. So the callers hand their
// notifications to that thread and wait for its answer.
// The thread connects when it starts; without a bus, or when the bus goes away, it refuses what
// waits and ends, and the next notification starts it again.
struct Request {
    enum class Kind { Show, Withdraw };
    Kind kind = Kind::Show;
    std::string title;
    std::string body;
    bool sound = false;
    std::uint32_t id = 0;       // Withdraw: the notification to take back
    std::optional<bool> shown;  // Show: the answer, once the server took or refused it
    bool abandoned = false;     // the caller stopped waiting: the notification is not sent late
};

struct Bus {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Request>> requests;
    bool running = false;  // the thread runs and takes requests
    int wake_fd = -1;      // the running thread's wake-up, written under the mutex
    std::atomic<std::uint32_t> last_id{0};
};
Bus& bus() {  // kept past static destruction, as the handlers are
    static Bus* b = new Bus;
    return *b;
}

// Longer than a call may take, so that a caller gives up only on a thread that hangs.
constexpr auto kAnswerWait = std::chrono::milliseconds(kCallTimeoutMs + 3000);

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

// A private connection to the session bus that hears the clicks; null when there is none.
DBusConnection* connect_bus() {
    DBusConnection* made = open_session_bus();
    if (!made) return nullptr;
    dbus_connection_set_exit_on_disconnect(made, false);
    dbus_bus_add_match(made, "type='signal',interface='org.freedesktop.Notifications',member='ActionInvoked'", nullptr);
    dbus_connection_add_filter(made, on_signal, nullptr, nullptr);
    return made;
}

void drop_connection(DBusConnection*& conn) {
    if (!conn) return;
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
    conn = nullptr;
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

bool send_notification(DBusConnection* conn, const std::string& title, const std::string& body, bool sound) {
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

void send_close(DBusConnection* conn, std::uint32_t id) {
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "CloseNotification");
    if (!call) return;
    const dbus_uint32_t which = id;
    dbus_message_append_args(call, DBUS_TYPE_UINT32, &which, DBUS_TYPE_INVALID);
    dbus_connection_send(conn, call, nullptr);
    dbus_connection_flush(conn);
    dbus_message_unref(call);
}

// The body of `notify-icon`: sends what the callers hand it, then reads the bus and runs the
// click handler, until the bus is gone.
void serve_bus(int wake_fd) {
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    Bus& b = bus();
    DBusConnection* conn = connect_bus();
    int bus_fd = -1;
    if (conn && !dbus_connection_get_unix_fd(conn, &bus_fd)) drop_connection(conn);
    for (;;) {
        std::deque<std::shared_ptr<Request>> work;
        {
            std::lock_guard lock(b.mutex);
            if (!conn) {
                for (const auto& request : b.requests) request->shown = false;
                b.requests.clear();
                b.running = false;
                b.wake_fd = -1;
                ::close(wake_fd);
                b.answered.notify_all();
                return;
            }
            work.swap(b.requests);
        }
        for (const auto& request : work) {
            if (request->kind == Request::Kind::Withdraw) {
                send_close(conn, request->id);
                continue;
            }
            {
                std::lock_guard lock(b.mutex);
                if (request->abandoned) continue;
            }
            const bool shown = send_notification(conn, request->title, request->body, request->sound);
            {
                std::lock_guard lock(b.mutex);
                request->shown = shown;
            }
            b.answered.notify_all();
        }
        // Clicks that came while a call waited for its answer are queued already.
        while (dbus_connection_dispatch(conn) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (!dbus_connection_get_is_connected(conn)) {
            drop_connection(conn);
            continue;
        }
        {
            std::lock_guard lock(b.mutex);
            if (!b.requests.empty()) continue;
        }
        pollfd fds[2] = {{bus_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;  // a signal: look again
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_fd, &count, sizeof count);
        }
        if (fds[0].revents != 0 && !dbus_connection_read_write(conn, 0)) drop_connection(conn);
    }
}

// Hands a request to the thread, starting it when none runs; false when no thread can start.
bool post(Bus& b, const std::shared_ptr<Request>& request) {
    if (!b.running) {
        const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd < 0) return false;
        if (!try_spawn_worker(thread_names::notify_icon, [wake_fd] { serve_bus(wake_fd); })) {
            ::close(wake_fd);
            return false;
        }
        b.running = true;
        b.wake_fd = wake_fd;
    }
    b.requests.push_back(request);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(b.wake_fd, &one, sizeof one);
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
    auto request = std::make_shared<Request>();
    request->title = cut_to_utf16_units(title, kNotificationTitleUnits);
    request->body = cut_to_utf16_units(body, kNotificationBodyUnits);
    request->sound = sound;
    Bus& b = bus();
    std::unique_lock lock(b.mutex);
    if (!post(b, request)) return false;
    if (!b.answered.wait_for(lock, kAnswerWait, [&] { return request->shown.has_value(); })) {
        request->abandoned = true;
        return false;
    }
    return *request->shown;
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
    const std::uint32_t id = bus().last_id.exchange(0);
    if (id == 0) return;
    auto request = std::make_shared<Request>();
    request->kind = Request::Kind::Withdraw;
    request->id = id;
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    post(b, request);
}

}  // namespace quorvel::platform
