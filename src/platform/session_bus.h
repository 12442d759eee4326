// The desktop session's D-Bus, reached only where one already runs. Asked for the session bus
// with no address to go by, libdbus launches a bus of its own (`dbus-launch --autolaunch` and a
// `dbus-daemon`) that outlives the program by hours; a window started outside a desktop session
// (over ssh, from a service) must leave no such processes behind, so everything here goes by
// the address the session gives or the socket it made, and answers none without either. The
// libraries the window uses (the toolkit asks for the session bus as it starts) are kept from
// launching one too: without a session bus the process's own environment names one that can
// never be reached, and the programs it starts get the environment as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct DBusConnection;

namespace quorvel::platform {

// DBUS_SESSION_BUS_ADDRESS when it is set and not empty (and not the unreachable one below);
// else the session's socket `$XDG_RUNTIME_DIR/bus` when it is one and ours, as libdbus takes it,
// as an address; else none.
std::optional<std::string> session_bus_address();

// Without a session bus (no address, no socket of ours in the runtime folder), sets
// DBUS_SESSION_BUS_ADDRESS to an address where no bus can ever be, so that a library asking for
// the session bus fails at once instead of launching one. Call it first in main(), before any
// thread starts (it changes the environment). Answers whether it set the address.
bool keep_libraries_from_launching_a_bus();

// The environment for a program this process starts: its own, without the address that
// keep_libraries_from_launching_a_bus() set (the child finds the session as this process found
// it). Points into the process's environment, ends with a null pointer.
std::vector<char*> environment_for_children();

// A private connection to that bus, registered on it; nullptr when there is no address or the
// bus cannot be reached. Never starts a bus. The caller closes and unrefs it.
DBusConnection* open_session_bus();

}  // namespace quorvel::platform
