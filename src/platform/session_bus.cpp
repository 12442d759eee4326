#include "platform/session_bus.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace quorvel::platform {

namespace {

// A socket under /dev/null, which is no folder: connecting fails at once, on every system, and
// libdbus takes it as an address it knows (it would launch a bus for an address it did not).
constexpr std::string_view kUnreachableEntry = "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus";
constexpr std::string_view kUnreachableAddress = kUnreachableEntry.substr(kUnreachableEntry.find('=') + 1);

}  // namespace

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        if (address == kUnreachableAddress) return std::nullopt;
        return std::string(address);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    // What libdbus itself takes for the session's bus: a socket (or a link to one) owned by this
    // user. Anything else there sends it on to launching a bus.
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return std::nullopt;
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return std::nullopt;
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

DBusConnection* open_session_bus() {
    const std::optional<std::string> address = session_bus_address();
    if (!address) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* conn = dbus_connection_open_private(address->c_str(), &error);
    if (conn && !dbus_bus_register(conn, &error)) {
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
        conn = nullptr;
    }
    dbus_error_free(&error);
    return conn;
}

bool keep_libraries_from_launching_a_bus() {
    if (session_bus_address()) return false;
    const std::string entry(kUnreachableEntry);
    const std::size_t equals = entry.find('=');
    return ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1) == 0;
}

std::vector<char*> environment_for_children() {
    std::vector<char*> entries;
    for (char** e = environ; e && *e; ++e) {
        if (*e != kUnreachableEntry) entries.push_back(*e);
    }
    entries.push_back(nullptr);
    return entries;
}

}  // namespace quorvel::platform
