#include "platform/session_bus.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>

namespace quorvel::platform {

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::exists(socket, error)) return std::nullopt;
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

}  // namespace quorvel::platform
