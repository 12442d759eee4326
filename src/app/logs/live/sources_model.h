// Log sources: the logs of containers (docker, podman), of Kubernetes pods (kubectl) and of the
// systemd journal (systemctl, journalctl), read on this computer or on a server over ssh. This
// file holds what needs no process: where commands run (the place typed by the user), the exact
// argument lists of the listing and reading commands, the readers of their output, the rows the
// window lists, the source a row names, and the title and file name of the tab that shows it.
//
// Every value that comes from a listing (a container id, a pod, a namespace, a context, a unit)
// goes to the outside program as one argument of its own, never through a local shell; a value
// that starts with "-" (it would be read as an option) or holds a control character is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/window_states.h"
#include "platform/child_process.h"

namespace quorvel {

// A server reached over ssh: "server" or "user@server", and the port when one was given.
struct LogPlace {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const LogPlace&) const = default;
};

// What a typed place means: this computer (none), a server, or nothing usable.
struct ParsedPlace {
    bool valid = false;
    std::optional<LogPlace> place;
};
ParsedPlace parse_log_place(std::string_view text);
// The part of the host after its last "@" (the whole host without one).
std::string_view place_label(const LogPlace& place);

inline constexpr std::string_view kBadPlace = "Not a server address: user@server, server or user@server:2222.";

// One outside program and its arguments, in order.
struct ProgramLine {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const ProgramLine&) const = default;
};

// The process that runs `line` at `place`: the program itself here; at a server, ssh with its
// fixed options, the port, the host, and one remote command line of the program and every
// argument in single quotes. Standard input is the null device, both outputs are pipes.
platform::ProcessCommand log_place_command(const std::optional<LogPlace>& place, const ProgramLine& line);
// The name failure messages use: the program here, "ssh" at a server.
std::string message_name(const std::optional<LogPlace>& place, const ProgramLine& line);

// The listing commands.
std::vector<std::string> container_list_args();
std::vector<std::string> kubectl_contexts_args();
std::vector<std::string> kubectl_current_context_args();
std::vector<std::string> kubectl_pods_args(const std::optional<std::string>& context, bool all_namespaces);
std::vector<std::string> systemctl_list_args();

struct ContainerRow {
    std::string id, name, image, state, status;
    bool operator==(const ContainerRow&) const = default;
};
struct PodRow {
    std::string namespace_name;
    std::string name;
    std::string status;
    std::vector<std::string> containers;
    std::vector<std::string> init_containers;
    std::uint32_t ready = 0;
    std::uint32_t total = 0;
    std::uint32_t restarts = 0;
    bool operator==(const PodRow&) const = default;
};
struct ServiceRow {
    std::string unit, active, sub, description;
    bool operator==(const ServiceRow&) const = default;
};

std::optional<ContainerRow> parse_container_line(std::string_view line);
std::optional<ServiceRow> parse_service_line(std::string_view line);
// The pods of `kubectl get pods -o json`; the JSON reader's message (with its line and column)
// when the output is not JSON.
std::expected<std::vector<PodRow>, std::string> parse_pod_list(std::string_view json);
// The trimmed, non-empty lines.
std::vector<std::string> parse_context_names(std::string_view text);
// Lines ended by a line feed, a carriage return before it dropped; a last line without one too.
std::vector<std::string_view> output_lines(std::string_view text);

// One finished (or running) listing.
struct LogListing {
    std::vector<ContainerRow> containers;
    std::vector<PodRow> pods;
    std::vector<ServiceRow> services;
    std::vector<std::string> contexts;
    std::optional<std::string> error;
    std::optional<std::string> current_context;
    bool running = false;
    bool namespace_only = false;
};

// What a listing is made from.
struct LogListingRequest {
    LogSourceKind kind = LogSourceKind::Docker;
    ContainerTool tool = ContainerTool::Docker;
    std::optional<LogPlace> place;
    std::optional<std::string> context;
};

std::string_view tool_program(ContainerTool tool);

// The keys of the two fixed journal rows: a NUL byte first, so that no unit can equal them.
inline constexpr std::string_view kJournalKey{"\0journal", 8};
inline constexpr std::string_view kKernelKey{"\0kernel", 7};

enum class RowTint : std::uint8_t { Normal = 0, Dimmed = 1, Alarming = 2 };
struct SourceRow {
    std::string key;
    std::string text;
    RowTint tint = RowTint::Normal;
};

// What the window chose besides the kind: the rows and the source depend on them.
struct SourceChoice {
    LogSourceKind kind = LogSourceKind::Docker;
    ContainerTool tool = ContainerTool::Docker;
    std::optional<std::string> context;
    std::optional<std::string> namespace_choice;
    std::optional<std::string> selected;
    std::optional<std::string> container_choice;
    std::optional<std::string> container_for;
    bool previous = false;
};

// The header line of a kind's rows, and the rows (texts padded in characters, never cut).
std::string source_header(LogSourceKind kind);
std::vector<SourceRow> log_source_rows(const LogListing& listing, const SourceChoice& choice);
// The rows whose text, lower-cased, holds the filter lower-cased (ASCII letters).
std::vector<SourceRow> filter_source_rows(std::vector<SourceRow> rows, std::string_view filter);
std::string pod_key(const PodRow& pod);

// The source a selected row names.
struct LogSource {
    struct Container {
        ContainerTool tool = ContainerTool::Docker;
        std::string id;
        std::string name;
    };
    struct Pod {
        std::string namespace_name;
        std::string pod;
        std::optional<std::string> context;
        std::optional<std::string> container;  // none: all containers
        bool previous = false;
    };
    struct Journal {
        std::optional<std::string> unit;
        bool kernel = false;
    };
    std::variant<Container, Pod, Journal> value;
};

// The pod's container as chosen: none (all) for a pod with fewer than two containers counting
// its init containers; the window's choice for that pod; else its first container.
std::optional<std::string> current_container_choice(const SourceChoice& choice, const PodRow& pod);
std::optional<LogSource> selected_log_source(const SourceChoice& choice, const LogListing& listing);

// The command that prints the log: the last `n` lines or minutes, or everything.
ProgramLine log_read_command(const LogSource& source, FirstRead range, std::uint32_t n, bool follow, bool timestamps);
// Refuses a source whose names would be read as options or hold control characters; the text
// for the window otherwise.
std::optional<std::string> unsafe_source_value(const LogSource& source);
std::string log_source_title(const LogSource& source, const std::optional<LogPlace>& place);
std::string log_source_file_name(const LogSource& source);

// The words shown for a command line: the program and its arguments joined by spaces.
std::string command_words(const ProgramLine& line);

}  // namespace quorvel
