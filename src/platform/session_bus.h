// The desktop session's D-Bus, reached only where one already runs. Asked for the session bus
// with no address to go by, libdbus launches a bus of its own (`dbus-launch --autolaunch` and a
// `dbus-daemon`) that outlives the program by hours; a window started outside a desktop session
// (over ssh, from a service) must leave no such processes behind, so everything here goes by
// the address the session gives or the socket it made, and answers none without either.
#pragma once

#include <optional>
#include <string>

struct DBusConnection;

namespace quorvel::platform {

// DBUS_SESSION_BUS_ADDRESS when it is set and not empty; else the session's socket
// `$XDG_RUNTIME_DIR/bus` when it exists, as an address; else none.
std::optional<std::string> session_bus_address();

// A private connection to that bus, registered on it; nullptr when there is no address or the
// bus cannot be reached. Never starts a bus. The caller closes and unrefs it.
DBusConnection* open_session_bus();

}  // namespace quorvel::platform
