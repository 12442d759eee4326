#include "platform/desktop_theme.h"

#include <dbus/dbus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/session_bus.h"

namespace quorvel::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// A portal that does not answer in this time is taken as none; only the reader's thread waits.
constexpr int kCallTimeoutMs = 5000;
// Nothing known yet.
constexpr int kUnknown = -1;

// The value under any number of variants, as the portal's versions nest it: ReadOne gives (v),
// the older Read gives (v) holding a v.
std::optional<ColourScheme> scheme_in(DBusMessageIter* iter) {
    for (int depth = 0; depth < 4; ++depth) {
        const int type = dbus_message_iter_get_arg_type(iter);
        if (type == DBUS_TYPE_VARIANT) {
            DBusMessageIter inner;
            dbus_message_iter_recurse(iter, &inner);
            *iter = inner;
            continue;
        }
        std::uint32_t value = 0;
        if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value = v;
        } else if (type == DBUS_TYPE_INT32) {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            if (v < 0) return std::nullopt;
            value = std::uint32_t(v);
        } else {
            return std::nullopt;
        }
        // Values the portal may add later mean no preference that we know of.
        if (value == 1) return ColourScheme::Dark;
        if (value == 2) return ColourScheme::Light;
        return ColourScheme::NoPreference;
    }
    return std::nullopt;
}

// Asks the portal for the setting with `method` (ReadOne or Read); none when it gives no answer.
std::optional<ColourScheme> read_setting(DBusConnection* conn, const char* method) {
    DBusMessage* call = dbus_message_new_method_call(kPortal, kPath, kSettings, method);
    if (!call) return std::nullopt;
    const char* name_space = kNamespace;
    const char* key = kKey;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name_space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn, call, kCallTimeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply) return std::nullopt;
    DBusMessageIter args;
    std::optional<ColourScheme> scheme;
    if (dbus_message_iter_init(reply, &args)) scheme = scheme_in(&args);
    dbus_message_unref(reply);
    return scheme;
}

}  // namespace

struct ColourSchemeWatch::State {
    std::atomic<int> scheme{kUnknown};
    std::function<void()> on_change;
    int wake_fd = -1;  // written by the watch's destructor to stop the reader

    std::atomic<bool> settled{false};

    void publish(ColourScheme value) {
        if (scheme.exchange(int(value)) != int(value) && settled.load() && on_change) on_change();
    }
    // The first read is over, answered or not.
    void settle(std::optional<ColourScheme> value) {
        if (value) scheme.store(int(*value));
        settled.store(true);
        if (on_change) on_change();
    }
    ~State() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
};

struct ColourSchemeWatch::Reader {
    std::optional<ScopedWorker> worker;
};

namespace {

DBusHandlerResult on_signal(DBusConnection*, DBusMessage* message, void* data) {
    if (!dbus_message_is_signal(message, kSettings, "SettingChanged")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessageIter args;
    const char* name_space = nullptr;
    const char* key = nullptr;
    if (!dbus_message_iter_init(message, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
        return DBUS_HANDLER_RESULT_HANDLED;
    dbus_message_iter_get_basic(&args, &name_space);
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
        return DBUS_HANDLER_RESULT_HANDLED;
    dbus_message_iter_get_basic(&args, &key);
    if (std::string_view(name_space) != kNamespace || std::string_view(key) != kKey || !dbus_message_iter_next(&args))
        return DBUS_HANDLER_RESULT_HANDLED;
    if (const std::optional<ColourScheme> scheme = scheme_in(&args))
        static_cast<ColourSchemeWatch::State*>(data)->publish(*scheme);
    return DBUS_HANDLER_RESULT_HANDLED;
}


// The body of `desktop-theme`: one read of the setting, then its changes, until the bus goes or
// the watch stops.
void follow_setting(ColourSchemeWatch::State& state) {
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    // The address the environment names now (libdbus keeps the first it read for the life of the
    // process), never a bus started for us.
    DBusConnection* conn = open_session_bus();
    if (!conn) {
        state.settle(std::nullopt);
        return;
    }
    dbus_connection_set_exit_on_disconnect(conn, false);
    // Listening first, so that a change made while the first answer travels is not missed.
    dbus_bus_add_match(conn,
                       "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                       "arg0='org.freedesktop.appearance',arg1='color-scheme'",
                       nullptr);
    dbus_connection_add_filter(conn, on_signal, &state, nullptr);
    std::optional<ColourScheme> scheme = read_setting(conn, "ReadOne");
    if (!scheme) scheme = read_setting(conn, "Read");
    state.settle(scheme);
    int bus_fd = -1;
    if (dbus_connection_get_unix_fd(conn, &bus_fd)) {
        for (;;) {
            // Signals that came while the first answer was awaited are queued already.
            while (dbus_connection_dispatch(conn) == DBUS_DISPATCH_DATA_REMAINS) {
            }
            if (!dbus_connection_get_is_connected(conn)) break;
            pollfd fds[2] = {{bus_fd, POLLIN, 0}, {state.wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;  // a signal: look again
            if (fds[1].revents != 0) break;
            if (fds[0].revents != 0 && !dbus_connection_read_write(conn, 0)) break;
        }
    }
    dbus_connection_close(conn);
    dbus_connection_unref(conn);
}

}  // namespace

std::unique_ptr<ColourSchemeWatch> ColourSchemeWatch::start(std::function<void()> on_change) {
    std::unique_ptr<ColourSchemeWatch> watch(new ColourSchemeWatch);
    watch->state_ = std::make_shared<State>();
    watch->state_->on_change = std::move(on_change);
    watch->state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->state_->wake_fd < 0) return watch;
    watch->reader_.reset(new Reader{
        try_spawn_scoped_worker(thread_names::desktop_theme, [state = watch->state_] { follow_setting(*state); })});
    return watch;
}

ColourSchemeWatch::~ColourSchemeWatch() {
    if (state_ && state_->wake_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(state_->wake_fd, &one, sizeof one);
    }
    reader_.reset();  // joins the reader
}

bool ColourSchemeWatch::settled() const { return state_->settled.load(); }

std::optional<ColourScheme> ColourSchemeWatch::scheme() const {
    const int value = state_->scheme.load();
    if (value == kUnknown) return std::nullopt;
    return ColourScheme(value);
}

namespace {

struct ProcessWatch {
    std::once_flag started;
    std::atomic<ColourSchemeWatch*> watch{nullptr};  // never destroyed: its reader waits on the bus
};
ProcessWatch& process_watch() {
    static ProcessWatch* w = new ProcessWatch;
    return *w;
}

}  // namespace

void watch_colour_scheme(std::function<void()> on_change) {
    ProcessWatch& w = process_watch();
    std::call_once(w.started, [&] { w.watch.store(ColourSchemeWatch::start(std::move(on_change)).release()); });
}

bool system_colour_scheme_settled() {
    const ColourSchemeWatch* watch = process_watch().watch.load();
    return watch && watch->settled();
}

std::optional<ColourScheme> system_colour_scheme() {
    const ColourSchemeWatch* watch = process_watch().watch.load();
    return watch ? watch->scheme() : std::nullopt;
}

}  // namespace quorvel::platform
