/*
 * Runs a dbus-daemon for a test and puts two services on it, one for notifications and one for the
 * settings portal. SessionBus comes first, since its address is what both services connect to.
 * Each service opens a private connection, claims its well-known name and then hands the
 * connection to its own thread, which polls in steps of up to 50 ms. Test threads touch just the
 * mutex-guarded queues and records; the service thread drains the queues into signals and fills
 * the records from incoming calls. Destroying a service joins its thread before closing the
 * connection.
 */
#include "support/session_bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <dbus/dbus.h>

#include <stdlib.h>

#include <fstream>
#include <string_view>

#include "support/wait.h"

namespace quorvel::test {

namespace fs = std::filesystem;

namespace {

// Probes by connecting and hanging up at once, so the daemon sees a short-lived client for each
// successful probe.
bool socket_accepts(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; as the struct was zeroed, the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return taken;
}

}  // namespace

// Every failure returns null after setting error, and the half-built bus cleans up through its
// destructor.
std::unique_ptr<SessionBus> SessionBus::start(const fs::path& scratch, std::string& error) {
    std::unique_ptr<SessionBus> bus(new SessionBus);
    // A socket path must stay within 108 bytes: the socket gets a short folder of its own.
    char folder[] = "/tmp/qbus-XXXXXX";
    if (!::mkdtemp(folder)) {
        error = "no folder for the bus socket";
        return nullptr;
    }
    // Stored before the remaining steps that can fail, so the destructor removes the folder on
    // those returns too.
    bus->socket_dir_ = folder;
    const fs::path socket = bus->socket_dir_ / "bus";
    const fs::path config = scratch / "session-bus.conf";
    // A session bus of our own that listens only on this socket.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << socket.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    // The stream above is a temporary that closes at the end of its statement, so the
    // configuration is fully on disk before the daemon reads it.
    ChildOptions options;
    options.stderr_file = scratch / "session-bus.err";
    // With --nofork the daemon stays in the process started here, so running() watches the daemon
    // itself and not a parent that exits early.
    bus->daemon_ = ChildProcess::start({"dbus-daemon", "--nofork", "--config-file=" + config.string()}, options);
    if (!bus->daemon_) {
        error = "dbus-daemon could not be started";
        return nullptr;
    }
    // The socket file appears when the daemon binds it, a moment before it listens: wait until a
    // connection is taken, or a client that comes in that moment is refused.
    if (!wait_until([&] { return socket_accepts(socket) || !bus->daemon_->running(); }) || !socket_accepts(socket)) {
        // The wait also ends when the daemon exits, for instance over a bad configuration, so it
        // need not run its full time; the second probe then decides.
        error = "dbus-daemon made no socket";
        return nullptr;
    }
    bus->address_ = "unix:path=" + socket.string();
    return bus;
}

// The daemon goes before its socket folder. The path is empty when mkdtemp failed, and then there
// is nothing to remove.
SessionBus::~SessionBus() {
    daemon_.reset();
    std::error_code ec;
    if (!socket_dir_.empty()) fs::remove_all(socket_dir_, ec);
}

namespace {

// Steps into the variant and renders its single value as text. Types other than string and boolean
// become "?", so a byte hint of 2 is recorded as "?" and its number is lost.
std::string variant_text(DBusMessageIter& variant) {
    DBusMessageIter value;
    dbus_message_iter_recurse(&variant, &value);
    const int type = dbus_message_iter_get_arg_type(&value);
    if (type == DBUS_TYPE_STRING) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&value, &s);
        return s;
    }
    if (type == DBUS_TYPE_BOOLEAN) {
        // libdbus writes a boolean as a 32-bit dbus_bool_t; a one-byte C++ bool would be overrun.
        dbus_bool_t b = false;
        dbus_message_iter_get_basic(&value, &b);
        return b ? "true" : "false";
    }
    return "?";
}

}  // namespace

// The thread starts as the last step, so the failure paths have no thread to stop. Once the
// connection is stored, the destructor closes it if the name cannot be had.
std::unique_ptr<NotificationListener> NotificationListener::start(const std::string& address, std::string& error) {
    // Makes libdbus set up its locks, as connections are used from several threads in one process.
    dbus_threads_init_default();
    std::unique_ptr<NotificationListener> listener(new NotificationListener);
    DBusError e;
    dbus_error_init(&e);
    // A private connection is not shared with other users of the same address in this process. Its
    // owner must close it before dropping the last reference.
    listener->connection_ = dbus_connection_open_private(address.c_str(), &e);
    if (listener->connection_ && !dbus_bus_register(listener->connection_, &e)) {
        dbus_connection_close(listener->connection_);
        dbus_connection_unref(listener->connection_);
        listener->connection_ = nullptr;
    }
    if (!listener->connection_) {
        error = e.message ? e.message : "no connection";
        dbus_error_free(&e);
        return nullptr;
    }
    // Registering on a bus turns on exit-on-disconnect, which would end the whole test process
    // when the daemon stops.
    dbus_connection_set_exit_on_disconnect(listener->connection_, false);
    const int owned = dbus_bus_request_name(listener->connection_, "org.freedesktop.Notifications",
                                            DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
    if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // A name that is already owned comes back as a reply code and not as a DBusError, so
        // e.message is null then and the fixed text is used.
        error = e.message ? e.message : "the notification service name is taken";
        dbus_error_free(&e);
        return nullptr;
    }
    // The raw pointer stays valid because the destructor joins the thread before the members go
    // away.
    listener->thread_ = std::thread([l = listener.get()] { l->serve(); });
    return listener;
}

// Joining can take until the current 50 ms poll ends. The connection is closed after that, since
// serve() uses it without a lock.
NotificationListener::~NotificationListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

// Each pass waits up to 50 ms for traffic, sends queued clicks and then empties the incoming
// queue. Reading does not dispatch, so messages are popped by hand; a lost connection makes the
// read return false and ends the loop.
void NotificationListener::serve() {
    // Only this thread uses the connection: libdbus can keep another thread that sends on it
    // waiting for a long time while this one reads.
    while (!stop_ && dbus_connection_read_write(connection_, 50)) {
        send_clicks();
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            if (dbus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify")) {
                ReceivedNotification n;
                n.at = std::chrono::steady_clock::now();
                // Notify's arguments are walked strictly in order: application name, replaced id,
                // icon, title, body, actions, hints. The timeout that follows is left unread.
                // Strings obtained here belong to the message, so each is copied before the
                // message is released.
                DBusMessageIter args;
                dbus_message_iter_init(message, &args);
                const char* s = nullptr;
                dbus_message_iter_get_basic(&args, &s);
                n.app_name = s;
                dbus_message_iter_next(&args);
                dbus_message_iter_get_basic(&args, &n.replaces);
                dbus_message_iter_next(&args);  // icon
                dbus_message_iter_next(&args);
                dbus_message_iter_get_basic(&args, &s);
                n.title = s;
                dbus_message_iter_next(&args);
                dbus_message_iter_get_basic(&args, &s);
                n.body = s;
                dbus_message_iter_next(&args);
                DBusMessageIter list;
                dbus_message_iter_recurse(&args, &list);
                // Actions are a flat list of key and label in turn, so two actions give four
                // entries. Past the last element the type is no longer a string, which ends the
                // loop.
                while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
                    dbus_message_iter_get_basic(&list, &s);
                    n.actions.emplace_back(s);
                    dbus_message_iter_next(&list);
                }
                dbus_message_iter_next(&args);
                dbus_message_iter_recurse(&args, &list);
                while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_DICT_ENTRY) {
                    DBusMessageIter entry;
                    dbus_message_iter_recurse(&list, &entry);
                    dbus_message_iter_get_basic(&entry, &s);
                    const std::string key = s;
                    dbus_message_iter_next(&entry);
                    // The entry iterator has moved from the key to the variant by now. A repeated
                    // key keeps its last value.
                    n.hints[key] = variant_text(entry);
                    dbus_message_iter_next(&list);
                }
                DBusMessage* reply = dbus_message_new_method_return(message);
                {
                    std::lock_guard lock(mutex_);
                    // Each call gets a fresh id, even one that replaces another: with replaces at
                    // 1 and next_id_ at 3, the answer is 3. Taking the id and storing the record
                    // under one lock keeps received() in id order. The record can be visible to a
                    // test before the caller has its reply.
                    n.id = next_id_++;
                    received_.push_back(n);
                }
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &n.id, DBUS_TYPE_INVALID);
                dbus_connection_send(connection_, reply, nullptr);
                dbus_message_unref(reply);
            } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                // CloseNotification and the rest: an empty answer.
                DBusMessage* reply = dbus_message_new_method_return(message);
                dbus_connection_send(connection_, reply, nullptr);
                dbus_message_unref(reply);
            }
            // A popped message belongs to this loop. Signals and other messages that are not calls
            // are dropped here unanswered.
            dbus_message_unref(message);
        }
    }
}

std::vector<ReceivedNotification> NotificationListener::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Just queues the id, without checking that such a notification exists; the connection is left to
// the serving thread.
void NotificationListener::click(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    clicks_.push_back(id);
}

void NotificationListener::send_clicks() {
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the queue in one step and frees the lock before sending, so click()
        // does not wait on the bus.
        ids.swap(clicks_);
    }
    for (std::uint32_t id : ids) {
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        // libdbus takes the address of a char pointer for a string argument, hence the named
        // variable.
        const char* action = "default";
        dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_message_unref(signal);
    }
    // Pushes the signals out now instead of leaving them for a later pass.
    if (!ids.empty()) dbus_connection_flush(connection_);
}

// Follows the same order as NotificationListener::start: connect, register, claim the name, start
// the thread. The options are stored before the thread exists, so it sees them without a lock.
std::unique_ptr<SettingsPortal> SettingsPortal::start(const std::string& address, Options options, std::string& error) {
    dbus_threads_init_default();
    std::unique_ptr<SettingsPortal> portal(new SettingsPortal);
    portal->options_ = options;
    DBusError e;
    dbus_error_init(&e);
    portal->connection_ = dbus_connection_open_private(address.c_str(), &e);
    if (portal->connection_ && !dbus_bus_register(portal->connection_, &e)) {
        dbus_connection_close(portal->connection_);
        dbus_connection_unref(portal->connection_);
        portal->connection_ = nullptr;
    }
    if (!portal->connection_) {
        error = e.message ? e.message : "no connection";
        dbus_error_free(&e);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(portal->connection_, false);
    const int owned = dbus_bus_request_name(portal->connection_, "org.freedesktop.portal.Desktop",
                                            DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
    if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        error = e.message ? e.message : "the portal's name is taken";
        dbus_error_free(&e);
        return nullptr;
    }
    portal->thread_ = std::thread([p = portal.get()] { p->serve(); });
    return portal;
}

SettingsPortal::~SettingsPortal() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (connection_) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

// The stored value changes at once, the signal follows on the next pass. Setting 1 and then 2
// between two passes sends two signals, 1 and 2, while a read in between already answers 2. An
// unchanged value is signalled as well.
void SettingsPortal::set_colour_scheme(std::uint32_t value) {
    std::lock_guard lock(mutex_);
    options_.colour_scheme = value;
    changes_.push_back({"org.freedesktop.appearance", "color-scheme", value});
}

// Queues the signal alone: the stored colour scheme stays as it is, and reads of other settings
// still get NotFound.
void SettingsPortal::change_other(std::string name_space, std::string key, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    changes_.push_back({std::move(name_space), std::move(key), value});
}

int SettingsPortal::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

// Runs on the serving thread and sends exactly one reply per call. The method is judged first,
// then the setting's name, so an unsupported method is reported as unknown whatever its arguments
// are.
void SettingsPortal::answer(DBusMessage* call) {
    const bool read_one = dbus_message_is_method_call(call, "org.freedesktop.portal.Settings", "ReadOne");
    const bool read = dbus_message_is_method_call(call, "org.freedesktop.portal.Settings", "Read");
    const char* name_space = nullptr;
    const char* key = nullptr;
    DBusError e;
    dbus_error_init(&e);
    const bool named =
        dbus_message_get_args(call, &e, DBUS_TYPE_STRING, &name_space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    dbus_error_free(&e);
    DBusMessage* reply = nullptr;
    // Read is served with either option value; ReadOne depends on it. This field needs no lock
    // because it does not change after start.
    if ((read_one && !options_.read_one) || (!read_one && !read)) {
        reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    } else if (!named || std::string_view(name_space) != "org.freedesktop.appearance" ||
               std::string_view(key) != "color-scheme") {
        reply = dbus_message_new_error(call, "org.freedesktop.portal.Error.NotFound", "no such setting");
    } else {
        // Sleeps without the lock, so tests can still change the setting or ask for reads(). The
        // value is taken afterwards, so a change made during the delay is in the answer. The delay
        // also holds back queued signals, which this same thread sends.
        if (options_.answer_delay.count() > 0) std::this_thread::sleep_for(options_.answer_delay);
        std::uint32_t value = 0;
        {
            std::lock_guard lock(mutex_);
            value = options_.colour_scheme;
            // Counted before the reply goes out, so a client that has its answer finds it in
            // reads(). Calls answered with an error are not counted.
            ++reads_;
        }
        reply = dbus_message_new_method_return(call);
        DBusMessageIter args, outer, inner;
        dbus_message_iter_init_append(reply, &args);
        if (read_one) {
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "u", &outer);
            dbus_message_iter_append_basic(&outer, DBUS_TYPE_UINT32, &value);
            dbus_message_iter_close_container(&args, &outer);
        } else {
            // Read wraps the number in two variants. The inner one must be closed before the
            // outer, or the message is malformed.
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "v", &outer);
            dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
            dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &value);
            dbus_message_iter_close_container(&outer, &inner);
            dbus_message_iter_close_container(&args, &outer);
        }
    }
    dbus_connection_send(connection_, reply, nullptr);
    dbus_message_unref(reply);
}

// Queued changes go out before waiting calls are answered. A change made after the swap waits for
// the next pass, though a call answered in this pass can already return its value.
void SettingsPortal::serve() {
    while (!stop_ && dbus_connection_read_write(connection_, 50)) {
        std::vector<Change> changes;
        {
            std::lock_guard lock(mutex_);
            changes.swap(changes_);
        }
        for (const Change& c : changes) {
            DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/portal/desktop",
                                                          "org.freedesktop.portal.Settings", "SettingChanged");
            DBusMessageIter args, value;
            dbus_message_iter_init_append(signal, &args);
            // The appends need the address of a char pointer; the text is copied into the message,
            // so it need not outlive this pass.
            const char* name_space = c.name_space.c_str();
            const char* key = c.key.c_str();
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name_space);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "u", &value);
            dbus_message_iter_append_basic(&value, DBUS_TYPE_UINT32, &c.value);
            dbus_message_iter_close_container(&args, &value);
            dbus_connection_send(connection_, signal, nullptr);
            dbus_message_unref(signal);
        }
        if (!changes.empty()) dbus_connection_flush(connection_);
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            // Signals from the bus itself, such as NameAcquired, also arrive here and are released
            // without an answer.
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(message);
            dbus_message_unref(message);
        }
    }
}

}  // namespace quorvel::test
